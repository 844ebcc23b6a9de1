// The machinery of the dispatchers' keyword tables: a command's request and context, a row
// (keyword, W, J, field description, operation), a table whose rows' field descriptions are
// parsed once, and the calling of a book operation with a row's fields as its arguments.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/numbers.h"
#include "common/text.h"
#include "server/http/http_request.h"

namespace qirn {

class BookService;
class MainWindow;

// What a command reads of its request: known before its book is taken.
struct CommandRequest {
  BookService& service;
  const std::vector<HttpField>& fields;
  std::string remote_ip;
  std::string group;         // GPName
  std::string book_name;     // DBName (the group's fixed book for the inventory's member_code2)
  std::string group_folder;  // the group's folder for the dispatcher's kind of book
  std::string book_file;     // "<group folder>\<DBName>.wdb" (".jdb" for an inventory book)
  std::string proc;          // the keyword as sent

  // The request's group, book and keyword (GPName, DBName, Proc); the folder and the book file
  // are the dispatcher's to find.
  static CommandRequest Of(BookService& service, std::string_view remote_ip,
                           const std::vector<HttpField>& fields);

  MainWindow& window() const;
  // The first value of a field ("" when missing).
  std::string Field(std::string_view name) const;
  // Every value of a field, each followed by CR LF (a repeated field such as txt).
  std::string Values(std::string_view name) const;
};

// How a table reads a number argument: the accounting commands take its text as sent (" 5"
// reads 0), the inventory commands trim it first.
enum class NumberText { kAsSent, kTrimmed };

// What one command sees: its request and the book it runs on (taken: InUse set).
template <class Book, NumberText kNumbers>
struct BookContext : CommandRequest {
  using BookType = Book;
  static constexpr NumberText kNumberText = kNumbers;

  BookContext(CommandRequest&& request, Book& book, int slot, std::vector<std::string> args)
      : CommandRequest(std::move(request)), book(book), slot(slot), args(std::move(args)) {}

  Book& book;
  int slot = -1;
  std::vector<std::string> args;  // the row's fields, read in order
  // The command's book is gone: the dispatcher frees its slot once the command has ended
  // (until then the slot stays bound and taken, so that nobody opens the file meanwhile).
  bool free_slot = false;

  // Sets the book's Writing flag (the commands that decide it themselves).
  void MarkWriting() { book.Writing.store(true); }
};

// One row of a keyword table. A row without an operation is not wired yet and behaves as an
// unknown keyword.
template <class Context>
struct CommandRow {
  std::string_view keyword;
  bool writes;     // W: Writing is set before the operation runs
  bool journaled;  // J: the operation writes its journal record
  // The fields in the operation's order, ", " between them:
  // - a field name: its first value; "<name> as an integer", "as a number", "as a flag": the
  //   same, converted by the operation's argument type;
  // - "txt" or "<name> (all values)": every value, each followed by CR LF; "txt (first
  //   value)"; "txt with every byte 7 replaced by \"+\"";
  // - "<name> as a file name": its first value, which must be a safe name; "<name> as a new
  //   book name": the same, a name a book may be made under (one the book lists show);
  // - a quoted path such as "<group folder>\<apzfile>.apz" ("<group folder>" and "<data root>"
  //   are those folders; any other "<name>" a field's first value, which must be a safe name,
  //   and a name a book may be made under when it names a book file: "<book>.wdb");
  // - values the dispatcher supplies: "group folder", "DBName" or "book name", "book file",
  //   "template root" (the inventory's bill templates), "bill-template folder" (the template
  //   folder of the field Bill_Mode), "backups kept"; 'the constant "1"', "an empty seventh
  //   text", "an empty prefix" (an empty text);
  // - "none"; "see above": the operation reads its fields and sets Writing itself.
  std::string_view fields;
  std::string (*run)(Context&);
};

// A row's field description that leaves Writing to the operation.
inline constexpr std::string_view kFieldsSeeAbove = "see above";

// The keywords and parsed field descriptions of a table's rows, by row number.
class CommandIndex {
 public:
  CommandIndex();
  ~CommandIndex();
  CommandIndex(const CommandIndex&) = delete;
  CommandIndex& operator=(const CommandIndex&) = delete;

  // Adds the next row: its keyword (ASCII case ignored; the first row of a keyword wins) and
  // its field description, parsed here once. `keyword` must outlive the index.
  void Add(std::string_view keyword, std::string_view fields);
  // The row number of a keyword; -1 when none.
  int Find(std::string_view keyword) const;
  // Reads a row's fields from the request, in order. False when a field that becomes part of
  // a path is no safe name, or the bill-template folder of the request is none (the command
  // is then not run).
  bool ReadFields(size_t row, const CommandRequest& request, std::vector<std::string>& args) const;

  struct Field;  // one value a row reads

 private:
  std::vector<std::vector<Field>> fields_;
  std::unordered_map<std::string_view, int, FoldHash, FoldEqual> rows_;
};

// A keyword table: its rows and their index, made once (the tables are static data).
template <class Context>
class CommandTable {
 public:
  using Row = CommandRow<Context>;

  explicit CommandTable(std::span<const Row> rows) : rows_(rows) {
    for (const Row& row : rows_) index_.Add(row.keyword, row.fields);
  }

  std::span<const Row> rows() const { return rows_; }
  // The row of a keyword (ASCII case ignored); nullptr when none.
  const Row* Find(std::string_view keyword) const {
    const int i = index_.Find(keyword);
    return i < 0 ? nullptr : &rows_[static_cast<size_t>(i)];
  }
  // Reads a row of this table's fields from the request (see CommandIndex::ReadFields).
  bool ReadFields(const Row& row, const CommandRequest& request,
                  std::vector<std::string>& args) const {
    return index_.ReadFields(static_cast<size_t>(&row - rows_.data()), request, args);
  }

 private:
  std::span<const Row> rows_;
  CommandIndex index_;
};

// The template folder of a bill mode: the template root for an empty mode, else the root
// followed by "_" and the mode; "" for a mode that is not a number.
std::string BillSrcPath(const MainWindow& window, std::string_view mode);

// ---- Calling an operation with a row's fields -----------------------------------------------

namespace command_ops {

// An operation's argument from its field's text, by the argument's type and the table's rule.
template <NumberText kNumbers, class A>
std::remove_cvref_t<A> ArgFromText(const std::string& text) {
  using D = std::remove_cvref_t<A>;
  if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
    return D(text);
  } else if constexpr (std::is_same_v<D, bool>) {
    return IsFlagOne(text);
  } else if constexpr (kNumbers == NumberText::kTrimmed && std::is_arithmetic_v<D>) {
    return ArgFromText<NumberText::kAsSent, A>(Trim(text));
  } else if constexpr (std::is_integral_v<D>) {
    return static_cast<D>(ToInt(text));
  } else if constexpr (std::is_floating_point_v<D>) {
    return static_cast<D>(ToFloat(text));
  } else {
    static_assert(sizeof(D) == 0, "unsupported argument type");
  }
}

// The reply of an operation's result: a text as it stands, a truth as "OK" or "NO", a number
// as its digits.
template <class R>
std::string ReplyOf(R&& r) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<D, std::string>) {
    return std::forward<R>(r);
  } else if constexpr (std::is_same_v<D, bool>) {
    return OkNoText(r);
  } else {
    return IntText(static_cast<int64_t>(r));
  }
}

// The arguments an operation takes after its book: a member of the book, or a function of a
// subsystem above the book that takes the book first.
template <class T>
struct OperationOf;
template <class R, class B, class... A>
struct OperationOf<R (B::*)(A...)> {
  using Args = std::tuple<A...>;
};
template <class R, class B, class... A>
struct OperationOf<R (B::*)(A...) const> {
  using Args = std::tuple<A...>;
};
template <class R, class B, class... A>
struct OperationOf<R (*)(B&, A...)> {
  using Args = std::tuple<A...>;
};

template <auto Op, class Context, class... A, size_t... I>
std::string Invoke(Context& c, std::tuple<A...>*, std::index_sequence<I...>) {
  if (c.args.size() != sizeof...(A)) {
    throw std::logic_error("command " + c.proc + ": field count differs from its operation");
  }
  constexpr NumberText kRule = Context::kNumberText;
  using R = std::invoke_result_t<decltype(Op), typename Context::BookType&, A...>;
  if constexpr (std::is_void_v<R>) {
    std::invoke(Op, c.book, ArgFromText<kRule, A>(c.args[I])...);
    return "";
  } else {
    return ReplyOf(std::invoke(Op, c.book, ArgFromText<kRule, A>(c.args[I])...));
  }
}

// The book's operation Op with the row's fields as its arguments, in order.
template <auto Op, class Context>
std::string Call(Context& c) {
  using Args = typename OperationOf<decltype(Op)>::Args;
  return Invoke<Op>(c, static_cast<Args*>(nullptr),
                    std::make_index_sequence<std::tuple_size_v<Args>>{});
}

// An operation of a subsystem above the book (a function taking the book first), called so.
template <auto Op, class Context>
std::string CallOn(Context& c) {
  return Call<Op>(c);
}

}  // namespace command_ops
}  // namespace qirn
