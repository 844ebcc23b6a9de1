// URL coding between UTF-8 and GBK, the HTML heads, resources by name and the proxy list.
#include "common/url_coding.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/host_query.h"
#include "common/resources.h"
#include "test_support.h"

namespace qirn {
namespace {

TEST(UrlEncodeUtf8, KeepsDelimitersAndEncodesRunsInLowerCaseHex) {
  // The expected output is the UTF-8 form of each input, percent-encoded in lower-case hex.
  const struct {
    const char* in;  // UTF-8, converted to GBK first
    const char* out;
  } cases[] = {
      {"现金=100", "%e7%8e%b0%e9%87%91=100"},
      {"R=OK", "R=OK"},
      {"a\tb\r\nc d\"#$&'*+,-./:;=?", "a\tb\r\nc d\"#$&'*+,-./:;=?"},
      {"50%", "50%25"},
      {"x!()@_y<>[]", "x!()@_y%3c%3e%5b%5d"},
      {"临时密码为:123456", "%e4%b8%b4%e6%97%b6%e5%af%86%e7%a0%81%e4%b8%ba:123456"},
      {"", ""},
  };
  // Tabs, line ends, spaces and most ASCII punctuation pass through; "%" becomes "%25", and "<>[]"
  // are encoded too.
  for (const auto& c : cases) EXPECT_EQ(UrlEncodeUtf8(G(c.in)), c.out) << c.in;
}

// A long reply is encoded a stretch at a time (and, handed over whole, let go behind the
// encoding): the bytes are those of the whole text's encoding, whatever falls at a cut.
TEST(UrlEncodeUtf8, ALongTextEncodedInStretchesIsTheWholeTextsEncoding) {
  // The unit mixes double-byte characters, a tab, a backslash, "=", CRLF and a lone byte above
  // 127, so a cut can fall on any kind of byte.
  const std::string unit = G("凭证") + "\t" + G("誠") + "\\=" + "\r\n" + "ab" + '\xB0' + ":";
  std::vector<std::string> texts;
  // Each text is grown past three times 2^16 and 2^18 bytes.
  for (size_t n : {size_t{1} << 16, size_t{1} << 18}) {
    std::string text;
    while (text.size() < 3 * n) text += unit;
    texts.push_back(text);
  }
  texts.push_back(std::string(3 << 20, 'x') + "=" + G("中"));  // one run past a stretch
  texts.push_back(std::string(3 << 20, '\xD6'));                // lead bytes without a delimiter
  for (const std::string& text : texts) {
    const std::string whole = UrlEncodeUtf8(text);
    // The view form and the moved-string form must both match the plain encoding byte for byte.
    EXPECT_TRUE(UrlEncodeUtf8Reply(std::string_view(text)) == whole) << text.size();
    std::string handed = text;
    // The moved-from string is not read afterwards.
    EXPECT_TRUE(UrlEncodeUtf8Reply(std::move(handed)) == whole) << text.size();
  }
}

TEST(UrlDecodeUtf8, DecodesToGbkAndNamesTheBrokenEscape) {
  // "+" decodes to a space, hex escapes are read in either case, and a "%" not followed by hex
  // stays as written.
  EXPECT_EQ(UrlDecodeUtf8("a+b%E7%8E%b0%%x"), G("a b现%x"));
  EXPECT_EQ(UrlDecodeUtf8(""), "");
  // An escape cut off at the end throws UrlDecodeError carrying the offset of its "%", here 2.
  try {
    UrlDecodeUtf8("ab%e");
    FAIL() << "no error for a cut escape";
  } catch (const UrlDecodeError& e) {
    EXPECT_EQ(e.position(), 2u);
  }
  // "%zz" stays as written, "+" becomes a space, and in "%%41" only the second "%" starts an
  // escape, giving "%A".
  EXPECT_EQ(UrlDecodeBytes("a+%41%zz%%41"), "a A%zz%A");
  // A query value keeps its bytes: what it encodes decodes back whole.
  const std::string value = G("甲 & b=1#x") + "\x95\x5c";
  // Only letters, digits and "-._~" stay; the rest, space included, become lower-case escapes.
  EXPECT_EQ(UrlEncodeBytes("A-z._~09&=# "), "A-z._~09%26%3d%23%20");
  // Encoding then decoding returns every byte of the value.
  EXPECT_EQ(UrlDecodeBytes(UrlEncodeBytes(value)), value);
  EXPECT_EQ(Utf8ToWide("a现"), u"a现");
}

TEST(HtmlHeads, AreByteExact) {
  // The heads are compared byte for byte, CRLF, charset and each file's "?t=" query included.
  const std::string start =
      "<html><head>\r\n"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"/>\r\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, "
      "maximum-scale=4.0, minimum-scale=1.0, user-scalable=1\"/>\r\n"
      "<title>" + G("标题") + "</title>\r\n";
  EXPECT_EQ(HtmlHead(G("标题")), start + "</head><body>\r\n");
  // The Wx head adds one stylesheet and one script to the shared start; the dialog head adds two
  // more scripts after those.
  EXPECT_EQ(HtmlHeadWx(G("标题")), start +
                                       "<link rel=\"stylesheet\" href=\"wx_css.css?t=3\" />\r\n"
                                       "<script src=\"wx_js.js?t=9\"></script>\r\n"
                                       "</head><body>\r\n");
  EXPECT_EQ(HtmlHeadWxDlg(G("标题")), start +
                                          "<link rel=\"stylesheet\" href=\"wx_css.css?t=3\" />\r\n"
                                          "<script src=\"wx_js.js?t=9\"></script>\r\n"
                                          "<script src=\"wx_dlg_info.js?t=2\"></script>\r\n"
                                          "<script src=\"wx_jquery.js?t=1\"></script>\r\n"
                                          "</head><body>\r\n");
  EXPECT_EQ(HtmlFoot(), "</body></html>");
}

TEST(Resources, FoundByNameInAnyCaseAndMissingReadsEmpty) {
  TempDir t;
  std::string folder = JoinPath(t.path(), "resources");
  ASSERT_TRUE(ForceDirectories(folder));
  ASSERT_TRUE(WriteWholeFile(JoinPath(folder, "D_Seed"), "a\nb\r\nc"));
  ASSERT_TRUE(WriteWholeFile(JoinPath(folder, "Logo.PNG"), std::string("\x89PNG\0x", 6)));
  SetResourceFolder(folder);

  // Line ends become CRLF, with one after the last line.
  EXPECT_EQ(LoadResText("d_SEED"), "a\r\nb\r\nc\r\n");
  std::string bytes;
  EXPECT_TRUE(LoadResStream("logo", bytes));  // the name without its extension
  EXPECT_EQ(bytes, std::string("\x89PNG\0x", 6));
  std::string copy = JoinPath(t.path(), "out.png");
  // The copy holds the resource's bytes; a missing resource writes no file.
  EXPECT_TRUE(SaveResToFile("LOGO.png", copy));
  EXPECT_EQ(ReadWholeFile(copy), bytes);

  EXPECT_EQ(LoadResText("nosuch"), "");
  EXPECT_FALSE(LoadResStream("nosuch", bytes));
  EXPECT_FALSE(SaveResToFile("nosuch", JoinPath(t.path(), "x")));
  EXPECT_FALSE(FileExists(JoinPath(t.path(), "x")));
  // Placed only where missing, whole, with no working copy left beside it.
  const std::string placed = JoinPath(t.path(), "placed.png");
  // The file is written only when missing; an existing one is kept and the call still reports
  // true.
  EXPECT_TRUE(PlaceResFile("logo", placed));
  EXPECT_EQ(ReadWholeFile(placed), std::string("\x89PNG\0x", 6));
  WriteWholeFile(placed, "kept");
  EXPECT_TRUE(PlaceResFile("logo", placed));
  EXPECT_EQ(ReadWholeFile(placed), "kept");
  EXPECT_FALSE(PlaceResFile("nosuch", JoinPath(t.path(), "y")));
  for (const DirEntry& e : ListDir(t.path())) EXPECT_EQ(e.name.find(".part"), std::string::npos);
  EXPECT_EQ(LoadResText("..\\resources\\D_Seed"), "");  // a name never leaves the folder
  // An empty folder sends later reads back to the built-in resources.
  SetResourceFolder("");
}

TEST(Resources, BuiltIntoTheProgramAndReadAfterTheResourceFolder) {
  SetResourceFolder("");
  // With no folder set, the built-in resources answer.
  EXPECT_NE(LoadResText("D_SUBJECT_S").find("V=1001\t"), std::string::npos);
  const std::vector<std::string> bills = ResourceSetNames("Bill_Src");
  EXPECT_NE(std::find(bills.begin(), bills.end(), G("销售出库单.txt")), bills.end());
  std::string bytes;
  EXPECT_TRUE(LoadResSetBytes("bill_src", G("销售出库单"), bytes));
  EXPECT_NE(bytes.find("Design="), std::string::npos);
  // A member name with a path part is refused.
  EXPECT_FALSE(LoadResSetBytes("bill_src", "..\\wmd_s.wmd", bytes));
  EXPECT_TRUE(ResourceSetNames("nosuch").empty());

  // A file in the resource folder stands for the built-in one; a set there for the whole set.
  TempDir t;
  // "d_subject_s.txt" stands for "D_SUBJECT_S": names match without their extension and in any
  // case.
  ASSERT_TRUE(WriteWholeFile(JoinPath(t.path(), "d_subject_s.txt"), "V=9\r\n"));
  ASSERT_TRUE(ForceDirectories(JoinPath(t.path(), "bill_src")));
  ASSERT_TRUE(WriteWholeFile(JoinPath(t.path(), "bill_src\\mine.txt"), "m"));
  SetResourceFolder(t.path());
  EXPECT_EQ(LoadResText("d_subject_s"), "V=9\r\n");
  EXPECT_NE(LoadResText("wmd_s"), "");  // not in the folder: the program's own
  // A set folder replaces the built-in set wholly: only "mine.txt" is listed.
  EXPECT_EQ(ResourceSetNames("bill_src"), std::vector<std::string>{"mine.txt"});
  EXPECT_TRUE(LoadResSetBytes("bill_src", "MINE.txt", bytes));
  EXPECT_EQ(bytes, "m");
  SetResourceFolder("");
}

TEST(SystemProxy, ReadsTheSchemesEntryOrTheSingleHost) {
  // "scheme=host:port" entries joined by ";" give the scheme's own entry; a single "host:port"
  // serves any scheme; a host without a port gives empty host and port 0.
  const struct {
    const char* list;
    const char* scheme;
    const char* host;
    int port;
  } cases[] = {
      {"http=h1:8080;https=h2:8443", "http", "h1", 8080},
      {"http=h1:8080;https=h2:8443", "https", "h2", 8443},
      {"proxy:3128", "ftp", "proxy", 3128},
      {"proxyonly", "http", "", 0},
  };
  for (const auto& c : cases) {
    ProxySetting p = ParseProxyList(c.list, c.scheme);
    EXPECT_EQ(p.host, c.host) << c.list << " " << c.scheme;
    EXPECT_EQ(p.port, c.port) << c.list << " " << c.scheme;
  }
  EXPECT_LE(ComputerName().size(), 15u);
}

// The environment's proxy as the programs that read it write it, and "no_proxy".
TEST(SystemProxy, ReadsTheEnvironmentsAddressAndItsExceptions) {
  const struct {
    const char* value;
    const char* host;
    int port;
  } cases[] = {
      {"http://user:pw@proxy.lan:3128/", "proxy.lan", 3128},
      {"proxy.lan:8080", "proxy.lan", 8080},
      {"http://[::1]:3128", "::1", 3128},
      {"http://proxy.lan", "", 0},
      {"http://proxy.lan:99999", "", 0},
  };
  for (const auto& c : cases) {
    ::setenv("HTTP_PROXY", c.value, 1);
    const ProxySetting p = GetSystemProxy("http");
    EXPECT_EQ(p.host, c.host) << c.value;
    EXPECT_EQ(p.port, c.port) << c.value;
  }
  ::setenv("http_proxy", "lower.lan:1", 1);  // the lower-case name first
  EXPECT_EQ(GetSystemProxy("http").host, "lower.lan");
  ::setenv("no_proxy", "localhost, .corp.lan,Other.COM", 1);
  for (const char* host : {"localhost", "a.corp.lan", "corp.lan", "other.com", "x.other.com"})
    EXPECT_EQ(ProxyForHost("http", host).port, 0) << host;
  // Port 1 comes from "lower.lan:1", still set in http_proxy.
  for (const char* host : {"notcorp.lan", "other.com.cn", "example.org"})
    EXPECT_EQ(ProxyForHost("http", host).port, 1) << host;
  // Clearing reports true the first time and false once nothing is left, and the proxy then reads
  // empty.
  EXPECT_TRUE(ClearSystemProxy());
  EXPECT_EQ(GetSystemProxy("http").port, 0);
  EXPECT_FALSE(ClearSystemProxy());
  ::unsetenv("no_proxy");
}

}  // namespace
}  // namespace qirn
