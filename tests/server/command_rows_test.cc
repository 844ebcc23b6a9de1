// The keyword tables' machinery: what each phrase of a field description reads from a request,
// the refusal of unsafe names and template folders, each table's own reading of numbers, and
// the inventory table's keywords.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/disk.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/command_table.h"
#include "server/dispatch/jxc_command_table.h"
#include "server/window/main_window.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

// Request fills in a fixed group "g", group folder "G:\g" and book file "G:\g\b.jdb", so the
// expected paths in the tests can be written out literally.
struct Fixture {
  TempDir dir;
  MainWindow window{LoopbackOptions(dir.path())};
  BookService books{window, 2};

  CommandRequest Request(const std::vector<HttpField>& fields) {
    return {.service = books,
            .fields = fields,
            .remote_ip = "127.0.0.1",
            .group = "g",
            .book_name = "b",
            .group_folder = "G:\\g",
            .book_file = "G:\\g\\b.jdb",
            .proc = "x"};
  }
};

// "a (all values)" collects both "a"=1 and "A"=2, so an all-values phrase matches field names
// without regard to case. Every value is ended by CRLF. "\a" is byte 7, so the replacing phrase
// turns it into "+". Bill_Mode "2" makes the bill-template folder the template root with "_2"
// appended.
TEST(CommandRows, EachPhraseOfAFieldDescriptionReadsItsValue) {
  Fixture f;
  const std::string root = f.window.bill_src_folder();
  const struct {
    const char* fields;
    std::vector<std::string> args;
  } cases[] = {
      {"none", {}},
      {"see above", {}},
      {"a, missing", {"1", ""}},
      {"txt, a (all values)", {"x\r\n\a\r\n", "1\r\n2\r\n"}},
      {"txt (first value)", {"x"}},
      {"txt with every byte 7 replaced by \"+\"", {"x\r\n+\r\n"}},
      // The text as sent: the operation's argument type converts it.
      {"n as an integer, n as a number, one as a flag", {" 7", " 7", "1"}},
      {"name as a file name", {"ok"}},
      {"\"<group folder>\\<name>.apz\"", {"G:\\g\\ok.apz"}},
      {"\"<data root>\\x\"", {f.window.data_root() + "\\x"}},
      {"group folder, DBName, book name, book file", {"G:\\g", "b", "b", "G:\\g\\b.jdb"}},
      {"template root, bill-template folder", {root, root + "_2"}},
      {"backups kept, the constant \"1\", an empty prefix, an empty seventh text",
       {"10", "1", "", ""}},
  };
  std::vector<JxcCommand> rows;
  for (const auto& c : cases) rows.push_back({"k", false, false, c.fields, nullptr});
  const std::vector<HttpField> fields = {{"a", "1"}, {"A", "2"},       {"txt", "x"},
                                         {"txt", "\a"}, {"n", " 7"},    {"one", "1"},
                                         {"name", "ok"}, {"Bill_Mode", "2"}};
  const CommandRequest q = f.Request(fields);
  const CommandTable<JxcContext> table(rows);
  for (size_t i = 0; i < rows.size(); ++i) {
    // Each args vector starts out holding "stale", so an equal result shows that ReadFields
    // replaces what it is given rather than appending to it.
    std::vector<std::string> args = {"stale"};
    EXPECT_TRUE(table.ReadFields(rows[i], q, args)) << cases[i].fields;
    EXPECT_EQ(args, cases[i].args) << cases[i].fields;
  }
}

TEST(CommandRows, UnsafeNamesAndUnknownTemplateModesAreNotRead) {
  Fixture f;
  const JxcCommand rows[] = {
      {"file", false, false, "name as a file name", nullptr},
      {"path", false, false, "\"<group folder>\\<name>.apz\"", nullptr},
      {"mode", false, false, "bill-template folder", nullptr},
  };
  const CommandTable<JxcContext> table(rows);
  // "..\x" is refused both as a file name and inside a path. "2x" is not a whole number, so no
  // bill-template folder is made from it. ReadFields returns false for every row.
  const std::vector<HttpField> unsafe = {{"name", "..\\x"}, {"Bill_Mode", "2x"}};
  const CommandRequest q = f.Request(unsafe);
  for (const JxcCommand& row : rows) {
    std::vector<std::string> args;
    EXPECT_FALSE(table.ReadFields(row, q, args)) << row.keyword;
  }
}

// The accounting table parses " 5" and "2.5 " to zero. The inventory table trims spaces and CRLF
// before parsing. In both tables only the exact text "1" reads as true, so " 1" is false. Text
// arguments pass through unchanged.
TEST(CommandRows, EachTableReadsNumbersByItsOwnRule) {
  using command_ops::ArgFromText;
  // The accounting commands take a number's text as sent, the inventory commands trim it.
  EXPECT_EQ((ArgFromText<CommandContext::kNumberText, int>(" 5")), 0);
  EXPECT_EQ((ArgFromText<CommandContext::kNumberText, double>("2.5 ")), 0.0);
  EXPECT_EQ((ArgFromText<JxcContext::kNumberText, int>(" 5\r\n")), 5);
  EXPECT_EQ((ArgFromText<JxcContext::kNumberText, double>(" 2.5")), 2.5);
  for (const char* text : {"1", " 1", "0", "x"}) {
    const bool flag = std::string(text) == "1";
    EXPECT_EQ((ArgFromText<CommandContext::kNumberText, bool>(text)), flag) << text;
    EXPECT_EQ((ArgFromText<JxcContext::kNumberText, bool>(text)), flag) << text;
    EXPECT_EQ((ArgFromText<JxcContext::kNumberText, std::string>(text)), text);
  }
}

// Keywords are upper-cased before insertion, so two keywords that differ only in case fail the
// insert. Find returns the same row for the upper-cased key and for the lower-case "rec_from_bg",
// so lookup ignores case. "delete_book" is not in this table.
TEST(CommandRows, TheInventoryTableHoldsEachKeywordOnce) {
  std::set<std::string> keys;
  for (const JxcCommand& row : JxcCommandTable().rows()) {
    std::string k(row.keyword);
    for (char& ch : k) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(keys.insert(k).second) << row.keyword;
    EXPECT_EQ(JxcCommandTable().Find(k), &row) << row.keyword;
  }
  EXPECT_EQ(JxcCommandTable().Find("rec_from_bg")->run, &jxc_inline::RecFromBg);
  EXPECT_EQ(JxcCommandTable().Find("delete_book"), nullptr);
}

}  // namespace
}  // namespace qirn
