// The pages' reader of a typed number (wx_typed_num in wx_js.js, run by node) against the
// server's own (ReadTypedAmount): a text is read as the same number by both, or refused by both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "common/resources.h"
#include "test_support.h"
#include "tests/node_script.h"

namespace qirn {
namespace {

TEST(TypedNumberCheck, PageAndServerReadTheSameNumber) {
  if (!HaveNode()) GTEST_SKIP() << kNoNode;
  const char* const typed[] = {
      "1200",     "1,200",    "1 200",    "37,100.50", "１２００．５", "１，２００", "１　２００",
      "+5",       "-50",      "－５０",   ".5",        "5.",           "007",        " 12 ",
      "",         "1,234,567", "1,5",     "1 5",       "12OO",         "0x10",       "0b1",
      "Infinity", "1e3",      "1e999",    "5元",       "1,2000",       "1200,000",   "1,200 300",
      "-",        "+",        ".",        "1.2.3",     "壹佰",         ",100",       "1.000,5",
      "1,200.5,0", "--5",     "+-5",      "1_000",     "1\t200",      "12,00",      "1.2,3",
      "1 200,300", "1,200 300 400", "1 200 300", "1\t200 300", "１，２００　３００", "1,200,300",
  };
  std::string script;
  ASSERT_TRUE(LoadResBytes("wx_js.js", script));
  // What the page would send for each text, one a line; "null" where it refuses the text.
  std::string run = "var document = {}, window = globalThis;\n" + GbkToUtf8(script) + "\nfor (const t of [";
  for (const char* t : typed) run += std::string("\"") + t + "\",";
  run += "]) console.log(String(wx_typed_num(t)));\n";
  TempDir dir;
  const std::string file = JoinPath(dir.path(), "check.js");
  ASSERT_TRUE(WriteWholeFile(file, run));
  const std::string said = RunNode(DiskPath(file));
  size_t at = 0;
  for (const char* t : typed) {
    const size_t end = said.find('\n', at);
    ASSERT_NE(end, std::string::npos) << said;
    const std::string page = said.substr(at, end - at);
    at = end + 1;
    double amount = -1;
    if (!ReadTypedAmount(G(t), amount)) {
      EXPECT_EQ(page, "null") << t;
      continue;
    }
    ASSERT_NE(page, "null") << t;
    EXPECT_EQ(page.empty() ? 0 : std::strtod(page.c_str(), nullptr), amount) << t;
  }
  EXPECT_EQ(at, said.size()) << said;
}

}  // namespace
}  // namespace qirn
