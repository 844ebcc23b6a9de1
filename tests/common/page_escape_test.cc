// The page escapers against a JavaScript engine: values put into a page sent in code page 936,
// decoded as a browser decodes it and run by node, come back as the same text, whatever bytes
// they hold: every character whose second byte is an ASCII mark, and every lead byte standing
// alone before a quote, an apostrophe, a backslash, "<" or a line break.
#include "common/page_escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cp936.h"
#include "common/disk.h"
#include "node_script.h"
#include "test_support.h"

namespace qirn {
namespace {

// Every text the table tries.
std::vector<std::string> Values() {
  std::vector<std::string> out;
  const char kMarks[] = {'\\', '|', '[', ']', '{', '}', '`'};
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    const char l = static_cast<char>(lead);
    for (char mark : kMarks) {
      out.push_back(std::string{l, mark});
      out.push_back(std::string{'a', l, mark, '"', 'b'});
      out.push_back(std::string{l, mark, '\'', ')', ';', 'x', '\\'});
    }
    for (char after : {'"', '\'', '\\', '<', '\n', '\r'}) {
      out.push_back(std::string{'a', l, after, 'b'});
      out.push_back(std::string{l, after, ')', ';', '/', '/'});
    }
    out.push_back(std::string{'a', l});  // at the very end, before the closing quote
  }
  for (const char* s : {"", "plain", "</script><script>alert(1)</script>", "&quot;&amp;&#39;",
                        "a\r\nb\tc\x01\x7f", "\x80", "\"'\\", "-->"})
    out.push_back(s);
  out.push_back(G("誠錦運 甲") + "\x81");
  // (0xFF alone is left out here: node's decoder reads it as U+F8F5 where browsers show
  // U+FFFD, as the escapers write it.)
  return out;
}

// The checker: decodes the page as a browser decodes code page 936, takes its one script
// block and its onclick attributes as the HTML parser would, runs them, and compares every
// value with the browser's own reading of the raw bytes.
constexpr char kChecker[] = R"JS(
const fs = require('fs');
const dir = process.argv[2] || __dirname;
const gbk = new TextDecoder('gbk');
const page = gbk.decode(fs.readFileSync(dir + '/page.htm'));
const raw = fs.readFileSync(dir + '/raw.txt', 'latin1').split('\n').filter(l => l.length);
const want = raw.map(h => gbk.decode(Buffer.from(h.slice(1), 'hex')));
const problems = [];
const open = '<script type="text/javascript">';
const start = page.indexOf(open), end = page.indexOf('</script>');
if (page.split('</script>').length !== 2) problems.push('the script block was closed early');
const S = [], Q = [], I = [], H = [], A = [];
new Function('S', 'Q', 'I', page.slice(start + open.length, end))(S, Q, I);
// Attribute values as the HTML parser reads them: up to the next quote, entities decoded.
const entity = s => s.replace(/&(amp|lt|gt|quot|#39|#xfffd);/g, (m, e) =>
    ({amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'", '#xfffd': '\ufffd'})[e]);
for (const m of page.slice(end).matchAll(/<div onclick="([^"]*)">([^<]*)<\/div>/g)) {
  new Function('f', entity(m[1]))(v => A.push(v));
  H.push(entity(m[2]));
}
// What the page sets as innerHTML is read as HTML.
const lists = {S, Q, I: I.map(entity), H, A};
for (const [name, list] of Object.entries(lists)) {
  if (list.length !== want.length) problems.push(name + ': ' + list.length + ' values');
  for (let i = 0; i < want.length && i < list.length; ++i)
    if (list[i] !== want[i]) problems.push(name + ' ' + raw[i] + ': ' + JSON.stringify(list[i]) +
                                           ' for ' + JSON.stringify(want[i]));
}
console.log(problems.length ? problems.slice(0, 20).join('\n') : 'same ' + want.length);
)JS";

TEST(PageEscapes, ValuesRunInAPageComeBackAsTheSameText) {
  if (!HaveNode()) GTEST_SKIP() << kNoNode;
  const std::vector<std::string> values = Values();
  std::string page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                     "charset=gb2312\"/></head><body>\r\n<script type=\"text/javascript\">\r\n";
  std::string raw;
  for (const std::string& v : values) {
    page += "S.push(\"" + ScriptStringText(v) + "\");\r\n";
    page += "Q.push('" + ScriptStringText(v) + "');\r\n";
    page += "I.push(\"" + ScriptHtmlText(v) + "\");\r\n";
    raw += "x" + Hex(v) + "\n";
  }
  page += "</script>\r\n";
  // The same values in the HTML itself: as a script argument in an attribute, and as text.
  for (const std::string& v : values)
    page += "<div onclick=\"f('" + HtmlScriptArg(v) + "')\">" + HtmlEscape(v) + "</div>\r\n";
  page += "</body></html>";
  TempDir t;
  ASSERT_TRUE(WriteWholeFile(JoinPath(t.path(), "page.htm"), page));
  ASSERT_TRUE(WriteWholeFile(JoinPath(t.path(), "raw.txt"), raw));
  ASSERT_TRUE(WriteWholeFile(JoinPath(t.path(), "check.js"), kChecker));
  EXPECT_EQ(RunNode(t.path() + "/check.js"), "same " + std::to_string(values.size()) + "\n");
}

TEST(PageEscapes, OutputForms) {
  const struct { std::string in, script, html; } cases[] = {
      {"a\"b'c", "a\\x22b\\x27c", "a&quot;b&#39;c"},
      {"</script>&", "\\x3c/script\\x3e\\x26", "&lt;/script&gt;&amp;"},
      {"\r\n\t\\", "\\x0d\\x0a\t\\x5c", "\r\n\t\\"},
      // A whole character is copied; a lead byte alone is what a browser shows for it.
      {G("誠") + "\"", G("誠") + "\\x22", G("誠") + "&quot;"},
      {"\x81\"", "\\ufffd\\x22", "&#xfffd;&quot;"},
      {"\x81\x5c\x81", "\x81\x5c\\ufffd", "\x81\x5c&#xfffd;"},
      {"\x80\xff", "\x80\\ufffd", "\x80&#xfffd;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScriptStringText(c.in), c.script) << Hex(c.in);
    EXPECT_EQ(HtmlEscape(c.in), c.html) << Hex(c.in);
  }
}

// A character reference of a character beyond ASCII (how text in code page 936 keeps an emoji)
// stays a reference; every other "&" is escaped.
TEST(PageEscapes, CharacterReferencesKeptWhereAsked) {
  const struct { std::string in, html; } cases[] = {
      {"&#128512;", "&#128512;"},
      {G("好") + "&#128512;&#8364;", G("好") + "&#128512;&#8364;"},
      {"&#65;&#0;&#55357;&#1114112;", "&amp;#65;&amp;#0;&amp;#55357;&amp;#1114112;"},
      {"&#x1F600; &#128512 &#;&#12345678901;", "&amp;#x1F600; &amp;#128512 &amp;#;&amp;#12345678901;"},
      {"<&#128512;>", "&lt;&#128512;&gt;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HtmlEscapeKeepingCharRefs(c.in), c.html) << c.in;
    EXPECT_EQ(HtmlEscape(c.in).find("&#128512;"), std::string::npos) << c.in;
  }
}

}  // namespace
}  // namespace qirn
