// The bills of the tag-line client ("/Send_Bill"): vouchers and cashier entries built from a
// bill form's fields and stored in the open book. A bill is checked whole before anything is
// stored, and stored while the book is held and marked as being written.
#include <optional>

#include "accountbook/base_data.h"
#include "accountbook/stored_numbers.h"
#include "accountbook/voucher_text.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "ledgers/cashier_journal.h"
#include "server/pages/page_books.h"
#include "server/pages/tagline_pages.h"
#include "server/window/main_window.h"
#include "tablestore/book_log.h"

namespace qirn {
namespace {

using Fields = std::vector<HttpField>;

const std::string kNoAccountBook = G("找不到对应的数据库");
const std::string kNoAccount = G("找不到对应的帐户");
const std::string kNoMemo = G("没有摘要");
const std::string kUnbalanced = G("借贷不平衡");
const std::string kIncomplete = G("数据不全");
const std::string kNoReceiptSubject = G("没有收款科目");
const std::string kNoPaymentSubject = G("没有付款科目");
const std::string kNoPeriod = G("期间为空");
const std::string kAuto = G("自动");

// The fields the bill carries as values, and the client's own fields no saver keeps.
bool IsValueField(std::string_view name) {
  for (const char* n : {"DBName", "Username", "Period", "Userpower"}) {
    if (IsSameText(name, n)) return true;
  }
  return false;
}
bool IsClientField(std::string_view name) {
  for (const char* n : {"DATA_WP", "CODE", "TelNo", "Key", "Item"}) {
    if (IsSameText(name, n)) return true;
  }
  return false;
}

// The bill's fields with its Mode: a bill without one (or with an empty one) gets "Mode=Add"
// after its first Username field, or first of all when it has none, so that every voucher
// gets its number, type and maker.
Fields WithMode(const Fields& f) {
  Fields out;
  for (const HttpField& field : f) {
    if (IsSameText(field.name, "Mode") && !field.value.empty()) return f;
  }
  bool placed = false;
  for (const HttpField& field : f) {
    if (IsSameText(field.name, "Mode")) continue;
    out.push_back(field);
    if (!placed && IsSameText(field.name, "Username")) {
      out.push_back({"Mode", "Add"});
      placed = true;
    }
  }
  if (!placed) out.insert(out.begin(), HttpField{"Mode", "Add"});
  return out;
}

// The columns of a bill's "DF" line.
struct Columns {
  int kmno = -1, j = -1, d = -1, mem = -1;
  explicit Columns(std::string_view header)
      : kmno(TabFieldIndex(header, "i_kmno")),
        j(TabFieldIndex(header, "i_j")),
        d(TabFieldIndex(header, "i_d")),
        mem(TabFieldIndex(header, "i_mem")) {}
};

// What the voucher savers build: the voucher text and what its rows add up to.
struct VoucherBill {
  TextList lines;
  double debit = 0, credit = 0;
  std::string memo;          // the last (general) or first (receipt, payment) non-empty memo
  std::string head_subject;  // receipt and payment: the "MV=i_kmno" subject
  int df_line = -1;          // where the "DF" line went
  int type_line = -1;        // where the "MV=i_type" line went
  std::string refusal;       // the first amount or quantity that is no number, with its row
};

// Reads the bill's lines into the voucher text. `type` is the voucher type of the Mode's head
// lines; `sf` marks a receipt or payment voucher (first memo, i_j and i_d columns completed,
// the head subject taken out of the text). The amounts are read by the number fields of the
// book's voucher lines.
VoucherBill BuildVoucher(const Fields& f, const std::string& type, bool sf, TBaseDB* db) {
  VoucherBill v;
  const std::string user = FieldValue(f, "Username");
  Columns cols("");
  NumberColumns numbers;  // the "DF" line's columns that hold numbers
  int rows = 0;
  for (const HttpField& field : f) {
    const std::string& name = field.name;
    if (IsSameText(name, "DF")) {
      std::string header = field.value;
      if (sf) {
        for (const char* needed : {"i_j", "i_d"}) {
          if (TabFieldIndex(header, needed) < 0) header += std::string("\t") + needed;
        }
      }
      cols = Columns(header);
      numbers = NumberColumns(db, "Pz", SplitRow(header));
      v.df_line = static_cast<int>(v.lines.size());
      v.lines.push_back("DF=" + header);
    } else if (IsSameText(name, "DV")) {
      std::string row = field.value;
      // Amounts and quantities as typed are summed and stored as the numbers they read.
      std::string refusal = ReadVoucherLineNumbers(numbers, row, ++rows);
      if (!refusal.empty() && v.refusal.empty()) v.refusal = std::move(refusal);
      if (cols.kmno >= 0)
        row = SetTabField(row, cols.kmno, StrBefore("-", TabField(row, cols.kmno)));
      const std::string memo = TabField(row, cols.mem);
      if (!memo.empty() && (!sf || v.memo.empty())) v.memo = memo;
      v.debit += ToFloat(TabField(row, cols.j));
      v.credit += ToFloat(TabField(row, cols.d));
      v.lines.push_back("DV=" + row);
    } else if (IsValueField(name) || IsClientField(name)) {
      continue;
    } else if (IsSameText(name, "Mode")) {
      v.lines.push_back("Mode=" + field.value);
      v.lines.push_back("MV=i_pzh=" + kAuto);
      v.type_line = static_cast<int>(v.lines.size());
      v.lines.push_back("MV=i_type=" + type);
      v.lines.push_back("MV=i_make=" + user);
    } else if (sf && IsSameText(name, "MV") && IsSameText(LineName(field.value), "i_kmno")) {
      v.head_subject = StrBefore("-", LineValue(field.value));
    } else {
      v.lines.push_back(name + "=" + field.value);
    }
  }
  v.debit = Round2(v.debit);
  v.credit = Round2(v.credit);
  return v;
}

// Stores the voucher text in the held book as a voucher of the type its head names, so that
// its head and lines agree and it takes the next number of its own type; "R=OK" or "R=NO", or
// the save's refusal with its reason ("R=<reason>", a date that is no day) as it stands.
std::string StoreVoucher(HeldFinBook& b, const std::string& type, const std::string& period,
                         const TextList& lines) {
  b->Writing.store(true);
  const std::string answer = b->SavePZ(type, period, JoinLines(lines));
  if (answer.rfind("R=", 0) == 0) return answer;
  return "R=" + StrBefore("=", answer);
}

// The book of a bill and its period, or the voucher savers' refusal. Text that lost characters
// on its way to code page 936 (each would be stored as "?") is refused once the book is found.
std::optional<std::string> VoucherBook(BookService& s, const Fields& f, HeldFinBook& b) {
  const std::string group = FieldValue(f, "GPName"), book = FieldValue(f, "DBName");
  b = HeldFinBook::IfOpen(s, group, book);
  if (!b) return kNoDatabase;
  if (FieldValue(f, "Period").empty()) return kNoPeriod;
  if (AnyFieldLost(f)) return TextLostReply();
  return std::nullopt;
}

std::string SaveVoucherBill(BookService& s, const Fields& fields) {
  const Fields f = WithMode(fields);
  HeldFinBook b;
  if (auto refused = VoucherBook(s, f, b)) return *refused;
  const VoucherBill v = BuildVoucher(f, "0", false, b->BookFile.get());
  if (!v.refusal.empty()) return v.refusal;
  if (v.memo.empty()) return kNoMemo;
  if (v.debit != v.credit) return kUnbalanced;
  return StoreVoucher(b, "0", FieldValue(f, "Period"), v.lines);
}

std::string SaveVoucherSFBill(BookService& s, bool receipt, const Fields& fields) {
  const Fields f = WithMode(fields);
  HeldFinBook b;
  if (auto refused = VoucherBook(s, f, b)) return *refused;
  VoucherBill v = BuildVoucher(f, receipt ? "1" : "2", true, b->BookFile.get());
  if (!v.refusal.empty()) return v.refusal;
  if (v.df_line < 0 || v.df_line + 1 >= static_cast<int>(v.lines.size())) return kIncomplete;
  // The balancing row: the cash or bank subject takes the other side of the rows' total.
  const Columns cols(v.lines[static_cast<size_t>(v.df_line)].substr(3));
  std::string row;
  if (cols.mem >= 0) row = SetTabField(row, cols.mem, v.memo);
  if (cols.kmno >= 0) row = SetTabField(row, cols.kmno, v.head_subject);
  row = receipt ? SetTabField(row, cols.j, FloatText(v.credit))
                : SetTabField(row, cols.d, FloatText(v.debit));
  v.lines.insert(v.lines.begin() + v.df_line + 1, "DV=" + row);
  if (v.type_line > v.df_line) ++v.type_line;
  if (v.memo.empty()) return kNoMemo;
  if (v.head_subject.empty()) return receipt ? kNoReceiptSubject : kNoPaymentSubject;
  const bool one_type = GetValueOf("OnePZ", SplitLines(b->ReadBookCreateInfo())) == "1";
  const std::string type = one_type ? "0" : receipt ? "1" : "2";
  if (v.type_line >= 0)
    v.lines[static_cast<size_t>(v.type_line)] = std::string("MV=i_type=").append(type);
  return StoreVoucher(b, type, FieldValue(f, "Period"), v.lines);
}

// Cashier entries: one per row, each the head lines and the row's fields. Every account and
// the book are found before the first entry is stored; the entries of one bill are stored as
// one change of the book.
std::string SaveCashierBill(BookService& s, const Fields& f) {
  MainWindow& w = s.window();
  const std::string group = FieldValue(f, "GPName");
  HeldFinBook b;
  bool looked_up = false;
  std::string period;
  TextList head, columns, entries;
  auto no_book = [&] {
    w.Addmsg(kNoAccountBook);
    return kNoAccountBook;
  };
  for (const HttpField& field : f) {
    const std::string& name = field.name;
    if (IsSameText(name, "DbName")) {
      b = HeldFinBook();  // a second book line lets the first book go before it takes one
      b = HeldFinBook::IfOpen(s, group, field.value);
      looked_up = true;
      if (!b) return no_book();
    } else if (IsSameText(name, "Period")) {
      period = field.value;
    } else if (IsSameText(name, "Username")) {
      head.push_back("i_make=" + field.value);
    } else if (IsSameText(name, "MV")) {
      const std::string key(LineName(field.value)), value(LineValue(field.value));
      if (!IsSameText(key, "i_type")) {
        head.push_back(key + "=" + value);
        continue;
      }
      if (!b) return kNoAccountBook;
      const std::string full = b->GetSubjectFullName(StrBefore("-", value));
      if (full.empty()) return kNoAccount;
      head.push_back("i_type=" + full);
    } else if (IsSameText(name, "DF")) {
      SplitStr("\t", field.value, columns);
    } else if (IsSameText(name, "DV")) {
      std::string entry = JoinLines(head);
      for (size_t i = 0; i < columns.size(); ++i) {
        entry += columns[i] + "=" + TabField(field.value, static_cast<int>(i)) + "\r\n";
      }
      entries.push_back(std::move(entry));
    }
  }
  // A bill that names no open book, or no period, stores nothing: it is not answered "R=OK".
  if (!looked_up || !b) return no_book();
  if (period.empty()) return kNoPeriod;
  if (AnyFieldLost(f)) return TextLostReply();
  b->Writing.store(true);
  CommandScope scope(*b->BookFile);
  for (const std::string& entry : entries) {
    const std::string number = CN_Insert(*b, period, entry);
    if (number.empty() || number.rfind("R=", 0) == 0) {
      scope.Rollback();                         // a bill refused leaves none of its entries
      return number.empty() ? "R=NO" : number;  // a refusal with its reason as it stands
    }
  }
  scope.Commit();
  return "R=OK";
}

}  // namespace

std::string SaveSentBill(BookService& s, std::string_view, const std::vector<HttpField>& f) {
  const std::string type = FieldValue(f, "BillType");
  if (type == G("收款凭证")) return SaveVoucherSFBill(s, true, f);
  if (type == G("付款凭证")) return SaveVoucherSFBill(s, false, f);
  if (type == G("记帐凭证")) return SaveVoucherBill(s, f);
  if (type == G("出纳收款") || type == G("出纳付款")) return SaveCashierBill(s, f);
  return "";
}

}  // namespace qirn
