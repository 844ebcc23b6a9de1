// The pages' check of text the book cannot hold (wx_js.js, run by node) against the server's own
// conversion: a character the page lets through is one the conversion keeps, and the reverse;
// the width the page counts is the byte length the book stores.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/resources.h"
#include "test_support.h"
#include "tests/node_script.h"

namespace qirn {
namespace {

std::string Utf8Of(uint32_t cp) {
  std::string s;
  if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
  }
  s += static_cast<char>(0x80 | (cp & 0x3F));
  return s;
}

TEST(BookTextCheck, PageAndConversionAgreeOnEveryCharacter) {
  if (!HaveNode()) GTEST_SKIP() << kNoNode;
  std::string script;
  ASSERT_TRUE(LoadResBytes("wx_js.js", script));
  const size_t from = script.find("var wx_gbk_chars = null;");
  ASSERT_NE(from, std::string::npos);
  // The code points (hex, one a line) the page says the book cannot hold, then the byte widths
  // it counts for a few texts.
  const std::string run = GbkToUtf8(script.substr(from)) + R"JS(
const out = [];
for (let c = 0x80; c <= 0x10ffff; c += c > 0xffff ? 0x10000 : 1) {
  if (c >= 0xd800 && c <= 0xdfff) continue;
  if (wx_book_text("x", String.fromCodePoint(c), 0)) out.push(c.toString(16));
}
console.log(out.join("\n"));
for (const t of ["", "ab", "\u6c49\u5b57ab", "\u20ac\u00b7\u2014x"])
  console.log("width " + (wx_book_text("x", t, 4) ? ">4" : "<=4"));
)JS";
  TempDir dir;
  const std::string file = JoinPath(dir.path(), "check.js");
  ASSERT_TRUE(WriteWholeFile(file, run));
  const std::string said = RunNode(DiskPath(file));
  std::string want;
  // Every character of the BMP, then the first of each plane beyond it.
  for (uint32_t c = 0x80; c <= 0x10FFFF; c += c > 0xFFFF ? 0x10000 : 1) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    bool lost = false;
    Utf8ToGbk(Utf8Of(c), lost);
    if (lost) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%x\n", c);
      want += hex;
    }
  }
  for (const char* t : {"", "ab", "汉字ab", "€·—x"}) {
    bool lost = false;
    want += std::string("width ") + (Utf8ToGbk(t, lost).size() > 4 ? ">4" : "<=4") + "\n";
  }
  EXPECT_EQ(said, want);
}

}  // namespace
}  // namespace qirn
