// The keyword tables' machinery: a row's field description parsed once into the values it
// reads, and their reading from a request. Names that become parts of paths must be safe.
#include "server/dispatch/command_rows.h"

#include "common/disk.h"
#include "server/dispatch/book_pool.h"
#include "server/window/main_window.h"

namespace qirn {

CommandRequest CommandRequest::Of(BookService& service, std::string_view remote_ip,
                                  const std::vector<HttpField>& fields) {
  return {.service = service,
          .fields = fields,
          .remote_ip = std::string(remote_ip),
          .group = FieldValue(fields, "GPName"),
          .book_name = FieldValue(fields, "DBName"),
          .group_folder = {},
          .book_file = {},
          .proc = FieldValue(fields, "Proc")};
}

MainWindow& CommandRequest::window() const { return service.window(); }

std::string CommandRequest::Field(std::string_view name) const { return FieldValue(fields, name); }

std::string CommandRequest::Values(std::string_view name) const { return FieldLines(fields, name); }

std::string BillSrcPath(const MainWindow& window, std::string_view mode) {
  if (mode.empty()) return window.bill_src_folder();
  if (!IsDigits(mode)) return "";
  return window.bill_src_folder() + "_" + std::string(mode);
}

// One value a row reads, parsed from its field description.
struct CommandIndex::Field {
  enum Kind {
    kFirstValue,          // the field's first value (also "as an integer", "as a flag", ...)
    kAllValues,           // "<name> (all values)", "txt"
    kFileName,            // "<name> as a file name": the first value, a safe name
    kNewBookName,         // "<name> as a new book name": the first value, a name to make a book
    kPath,                // a quoted path pattern
    kGroupFolder,         // "group folder"
    kBookName,            // "DBName", "book name"
    kBookFile,            // "book file"
    kTemplateRoot,        // "template root"
    kBillTemplateFolder,  // "bill-template folder"
    kBackupsKept,         // "backups kept"
    kTxtPlus,             // txt with every byte 7 replaced by "+"
    kConstant,            // 'the constant "1"', "an empty seventh text", "an empty prefix"
  };
  Kind kind;
  std::string text;  // the field, the path pattern or the constant
};

namespace {

using Field = CommandIndex::Field;

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// One item of a field description.
Field ParseField(const std::string& item) {
  // The phrases that stand for a value of their own.
  static const struct {
    std::string_view phrase;
    Field::Kind kind;
    std::string_view text;
  } kPhrases[] = {
      {"group folder", Field::kGroupFolder, ""},
      {"DBName", Field::kBookName, ""},
      {"book name", Field::kBookName, ""},
      {"book file", Field::kBookFile, ""},
      {"template root", Field::kTemplateRoot, ""},
      {"bill-template folder", Field::kBillTemplateFolder, ""},
      {"backups kept", Field::kBackupsKept, ""},
      {"txt", Field::kAllValues, "txt"},
      {"txt (first value)", Field::kFirstValue, "txt"},
      {"txt with every byte 7 replaced by \"+\"", Field::kTxtPlus, "txt"},
      {"the constant \"1\"", Field::kConstant, "1"},
      {"an empty seventh text", Field::kConstant, ""},
      {"an empty prefix", Field::kConstant, ""},
  };
  // The endings that say how a named field is read.
  static const struct {
    std::string_view ending;
    Field::Kind kind;
  } kEndings[] = {
      {" (all values)", Field::kAllValues},   {" as a file name", Field::kFileName},
      {" as a new book name", Field::kNewBookName},
      {" as an integer", Field::kFirstValue}, {" as a number", Field::kFirstValue},
      {" as a flag", Field::kFirstValue},
  };

  if (item.size() >= 2 && item.front() == '"' && item.back() == '"') {
    return {Field::kPath, item.substr(1, item.size() - 2)};
  }
  for (const auto& p : kPhrases) {
    if (item == p.phrase) return {p.kind, std::string(p.text)};
  }
  for (const auto& e : kEndings) {
    if (EndsWith(item, e.ending)) return {e.kind, item.substr(0, item.size() - e.ending.size())};
  }
  return {Field::kFirstValue, item};
}

std::vector<Field> ParseFields(std::string_view description) {
  std::vector<Field> fields;
  if (description == "none" || description == kFieldsSeeAbove) return fields;
  for (const std::string& item : SplitStr(",", description)) fields.push_back(ParseField(item));
  return fields;
}

// A quoted path of a table: "<group folder>" and "<data root>" become those folders, any
// other "<name>" the field's first value, which must be a safe name, and one a book may be
// made under where it names a book file ("<book>.wdb", "<book>.jdb").
bool ExpandPath(std::string_view pattern, const CommandRequest& c, std::string& out) {
  out.clear();
  size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] != '<') {
      out += pattern[i++];
      continue;
    }
    size_t end = pattern.find('>', i);
    if (end == std::string_view::npos) return false;
    std::string_view name = pattern.substr(i + 1, end - i - 1);
    if (name == "group folder") {
      out += c.group_folder;
    } else if (name == "data root") {
      out += c.window().data_root();
    } else {
      std::string value = c.Field(name);
      const std::string_view after = pattern.substr(end + 1, 4);
      const bool book = after == ".wdb" || after == ".jdb";
      if (!(book ? IsSafeNewBookName(value) : IsSafeName(value))) return false;
      out += value;
    }
    i = end + 1;
  }
  return true;
}

}  // namespace

CommandIndex::CommandIndex() = default;
CommandIndex::~CommandIndex() = default;

void CommandIndex::Add(std::string_view keyword, std::string_view fields) {
  rows_.emplace(keyword, static_cast<int>(fields_.size()));
  fields_.push_back(ParseFields(fields));
}

int CommandIndex::Find(std::string_view keyword) const {
  auto it = rows_.find(keyword);
  return it == rows_.end() ? -1 : it->second;
}

bool CommandIndex::ReadFields(size_t row, const CommandRequest& c,
                              std::vector<std::string>& args) const {
  args.clear();
  for (const Field& field : fields_.at(row)) {
    switch (field.kind) {
      case Field::kFirstValue:
        args.push_back(c.Field(field.text));
        break;
      case Field::kAllValues:
        args.push_back(c.Values(field.text));
        break;
      case Field::kFileName:
        args.push_back(c.Field(field.text));
        if (!IsSafeName(args.back())) return false;
        break;
      case Field::kNewBookName:
        args.push_back(c.Field(field.text));
        if (!IsSafeNewBookName(args.back())) return false;
        break;
      case Field::kPath: {
        std::string path;
        if (!ExpandPath(field.text, c, path)) return false;
        args.push_back(std::move(path));
        break;
      }
      case Field::kGroupFolder:
        args.push_back(c.group_folder);
        break;
      case Field::kBookName:
        args.push_back(c.book_name);
        break;
      case Field::kBookFile:
        args.push_back(c.book_file);
        break;
      case Field::kTemplateRoot:
        args.push_back(c.window().bill_src_folder());
        break;
      case Field::kBillTemplateFolder: {
        std::string folder = BillSrcPath(c.window(), c.Field("Bill_Mode"));
        if (folder.empty()) return false;
        args.push_back(std::move(folder));
        break;
      }
      case Field::kBackupsKept:
        args.push_back(std::to_string(MainWindow::kBackupsKept));
        break;
      case Field::kTxtPlus:
        args.push_back(ReplaceChar(c.Values(field.text), '\x07', '+'));
        break;
      case Field::kConstant:
        args.push_back(field.text);
        break;
    }
  }
  return true;
}

}  // namespace qirn
