// The office page helpers: the small tables and sums, free names in a real folder, text files
// shown as escaped pages, square JPEG icons, and the escaping of stored texts for pages.
#include <gtest/gtest.h>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/jpeg_image.h"
#include "common/workbook.h"
#include "office/page_helpers.h"
#include "test_support.h"

namespace qirn {
namespace {

// Dates compare by their numbers, not their text, so the unpadded "2024-1-1" starts a range
// holding "2024-01-31". An empty end puts every date outside, and both ends count as inside, as
// the one-day range of the fourth row shows.
TEST(OfficeHelpers, DatesTimesSumsAndFileKinds) {
  const struct {
    const char* start;
    const char* date;
    const char* end;
    bool in;
  } ranges[] = {
      {"2024-1-1", "2024-01-31", "2024-2-1", true},
      {"2024-1-1", "2024-01-31", "", false},
      {"2024-02-01", "2024-1-31", "2024-12-31", false},
      {"2024-03-07", "2024-03-07", "2024-03-07", true},
  };
  for (const auto& c : ranges) {
    EXPECT_EQ(DateInRange(c.start, c.date, c.end), c.in) << c.start << " " << c.date;
  }
  // The second time is subtracted from the first: 12:03 is 723 minutes and 08:07 is 487, so 723 -
  // 487 = 236.
  EXPECT_EQ(MinutesBetween("12:03", "08:07"), 236);
  // There is no wrap past midnight: 2 - 1439 = -1437, not the 3 minutes into the next day.
  EXPECT_EQ(MinutesBetween("00:02", "23:59"), -1437);
  // Commas and tabs both end an item, and only the number before "=" counts: 100 - 25 + 10 = 85.
  EXPECT_EQ(SumTabValues("100=x,-25=y\t10=z"), "85");
  // The sum is shown as "0.3", not as the double 0.1 + 0.2 prints at full precision. The empty
  // item between the two tabs, and "junk" with no "=", add nothing.
  EXPECT_EQ(SumTabValues("0.1=a,0.2=b\t\tjunk"), "0.3");

  const struct {
    const char* ext;
    const char* icon;
    const char* mime;
  } kinds[] = {
      {"XLS", "file_excel.png", "application/octet-stream"},
      {"docx", "file.png", "application/octet-stream"},
      {"tif", "file_png.png", "image/tif"},
      {"Jpeg", "file_png.png", "image/jpg"},
      {"PDF", "file_pdf.png", "application/pdf"},
      {"", "file.png", "application/octet-stream"},
  };
  // Extensions match in any letter case, and an empty or unknown one gets the plain icon and the
  // generic binary type.
  for (const auto& c : kinds) {
    EXPECT_EQ(FileIconOf(c.ext), c.icon) << c.ext;
    EXPECT_EQ(MimeTypeOf(c.ext), c.mime) << c.ext;
  }

  EXPECT_TRUE(IsUtf8("plain ascii"));
  EXPECT_TRUE(IsUtf8("\xe4\xb8\xad\xe6\x96\x87"));  // 中文 in UTF-8
  EXPECT_FALSE(IsUtf8(G("中文")));
  // A lone continuation byte, with no lead byte before it, is not UTF-8.
  EXPECT_FALSE(IsUtf8("\x80"));
}

TEST(OfficeHelpers, RelativePathsFromRequestsStayBelowTheirRoot) {
  const struct {
    const char* path;
    bool safe;
  } cases[] = {
      {"", true},          {"docs", true},     {"docs\\2024", true}, {"docs/2024", true},
      {"..", false},       {"docs\\..", false}, {"\\abs", false},    {"docs\\", false},
      {"c:x", false},      {"a\\\\b", false},
  };
  // Backslash and slash both split names. The path is refused for "..", a leading separator, an
  // empty name (a trailing or doubled backslash) and a drive prefix, while the empty path stays at
  // the root itself.
  for (const auto& c : cases) EXPECT_EQ(IsSafeRelativePath(c.path), c.safe) << c.path;
  // A GBK character whose second byte is "\" is one name, not two.
  EXPECT_TRUE(IsSafeRelativePath("a\x81\x5c" "b"));
}

TEST(OfficeHelpers, EscapingKeepsDoubleByteCharactersWhole) {
  EXPECT_EQ(HtmlEscape("<b a=\"1\">&'"), "&lt;b a=&quot;1&quot;&gt;&amp;&#39;");
  const std::string name = G("张") + "\x81\x5c" + "\"</script>\\\r\n";
  const std::string js = ScriptStringText(name);
  EXPECT_EQ(js, G("张") + "\x81\x5c" + "\\x22\\x3c/script\\x3e\\x5c\\x0d\\x0a");
  // No "<" is left, so a stored "</script>" cannot end the page's script block early.
  EXPECT_EQ(js.find('<'), std::string::npos);
  // A lead byte followed by no trail byte takes nothing with it.
  EXPECT_EQ(ScriptStringText("a\x81\"<"), "a\\ufffd\\x22\\x3c");
}

TEST(OfficeHelpers, FreeNamesCountUpInTheFolder) {
  TempDir dir;
  const std::string x = JoinPath(dir.path(), "x.txt");
  // A free name comes back unchanged.
  EXPECT_EQ(UniqueFileName(x), x);
  WriteWholeFile(x, "a");
  WriteWholeFile(JoinPath(dir.path(), "x_1.txt"), "b");
  // The count starts at _1 and goes past every name already taken: x.txt and x_1.txt are taken
  // here, so _2 is the answer.
  EXPECT_EQ(UniqueFileName(x), JoinPath(dir.path(), "x_2.txt"));
  // Names collide in any letter case, and the answer keeps the caller's own case.
  EXPECT_EQ(UniqueFileInFolder(dir.path(), "X.TXT"), JoinPath(dir.path(), "X_2.TXT"));
  WriteWholeFile(JoinPath(dir.path(), "noext"), "c");
  // Without an extension, the count goes at the end of the name.
  EXPECT_EQ(UniqueFileInFolder(dir.path(), "noext"), JoinPath(dir.path(), "noext_1"));
}

TEST(OfficeHelpers, TextFilesShowTheSameInBothEncodingsAndEscaped) {
  TempDir dir;
  const std::string utf8 = JoinPath(dir.path(), "u.txt");
  const std::string gbk = JoinPath(dir.path(), "g.txt");
  WriteWholeFile(utf8, "第一行\r\n<script>x</script>\r\n");
  WriteWholeFile(gbk, G("第一行\r\n<script>x</script>\r\n"));
  const std::string page = TextFileToHtml(utf8);
  // The UTF-8 file and the GBK file holding the same text give the same page.
  EXPECT_EQ(page, TextFileToHtml(gbk));
  EXPECT_EQ(page.rfind(OfficePageHead(), 0), 0u);
  // Each line ends in "<br>" before its CRLF, and tags in the text are escaped.
  EXPECT_NE(page.find(G("第一行<br>\r\n&lt;script&gt;x&lt;/script&gt;<br>\r\n")),
            std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - OfficePageFoot().size()), OfficePageFoot());
}

TEST(OfficeHelpers, WorkbooksRoundTripAndOneRowSheetsAreShown) {
  TempDir dir;
  const std::string file = JoinPath(dir.path(), "rows.xls");
  SaveRowsToXls(G("\t2024-03-07\t合计\r\n员工一\t100=a;b\t100\r\n"), file);
  TextList rows = {"stale"};
  // The list is replaced, not appended to, and the leading empty cell of the first row is kept.
  XlsToRows(file, rows);
  EXPECT_EQ(rows, (TextList{G("\t2024-03-07\t合计"), G("员工一\t100=a;b\t100")}));

  const struct {
    int cols, rows;
  } shapes[] = {{3, 1}, {1, 3}, {1, 1}};
  // A single row, a single column and a single cell each read back with one text per row. Cell
  // (0,0) holds 0*10 + 0 + 0.5, so each first row starts "0.5".
  for (const auto& shape : shapes) {
    Workbook book;
    for (int r = 0; r < shape.rows; ++r) {
      for (int c = 0; c < shape.cols; ++c) book.LastSheet().SetNumber(c, r, r * 10 + c + 0.5);
    }
    const std::string one = JoinPath(dir.path(), "shape.xls");
    book.SaveAs(one);
    TextList got;
    XlsToRows(one, got);
    EXPECT_EQ(got.size(), static_cast<size_t>(shape.rows)) << shape.cols << "x" << shape.rows;
    EXPECT_EQ(ListItem(got, 0).substr(0, 3), "0.5") << shape.cols << "x" << shape.rows;
  }
  TextList untouched = {"kept"};
  // A missing file, or bytes that are no workbook, leave the list as it was.
  XlsToRows(JoinPath(dir.path(), "missing.xls"), untouched);
  EXPECT_EQ(untouched, TextList{"kept"});
  WriteWholeFile(JoinPath(dir.path(), "fake.xls"), "<script>not a workbook");
  XlsToRows(JoinPath(dir.path(), "fake.xls"), untouched);
  EXPECT_EQ(untouched, TextList{"kept"});
}

// A w by h picture: the left quarter red, the middle half green, the right quarter blue.
RgbImage Bands(int w, int h) {
  RgbImage img;
  img.width = w;
  img.height = h;
  // The buffer is zeroed first, so each pixel ends with exactly one channel at 255.
  img.pixels.assign(static_cast<size_t>(w) * h * 3, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.At(x, y);
      // For a width of 200, x 0..49 is red, 50..149 green and 150..199 blue.
      if (x < w / 4) p[0] = 255;
      else if (x < w * 3 / 4) p[1] = 255;
      else p[2] = 255;
    }
  }
  return img;
}

TEST(OfficeHelpers, CropJpegSquareKeepsTheMiddleSquare) {
  TempDir dir;
  const std::string file = JoinPath(dir.path(), "me.jpg");
  // The middle 100 by 100 square of the 200 by 100 picture spans x 50..149, exactly the green
  // band.
  ASSERT_TRUE(WriteWholeFile(file, EncodeJpeg(Bands(200, 100), 95)));
  ASSERT_TRUE(CropJpegSquare(file, 56, 56));
  RgbImage out;
  ASSERT_TRUE(DecodeJpeg(ReadWholeFile(file), out));
  EXPECT_EQ(out.width, 56);
  EXPECT_EQ(out.height, 56);
  // The middle 100 by 100 square is all green: its corners are green, not red or blue.
  for (auto [x, y] : {std::pair{0, 0}, {55, 0}, {0, 55}, {55, 55}, {28, 28}}) {
    const uint8_t* p = out.At(x, y);
    // The bounds leave room for JPEG loss at the band edges after scaling to 56 by 56.
    EXPECT_GT(p[1], 200) << x << "," << y;
    EXPECT_LT(p[0], 60) << x << "," << y;
    EXPECT_LT(p[2], 60) << x << "," << y;
  }

  const std::string png = JoinPath(dir.path(), "me.png");
  const std::string png_bytes = "\x89PNG\r\n\x1a\n-not-a-jpeg";
  WriteWholeFile(png, png_bytes);
  EXPECT_FALSE(CropJpegSquare(png, 56, 56));
  // A file that is not a JPEG is refused and left byte for byte as it was.
  EXPECT_EQ(ReadWholeFile(png), png_bytes);
  const std::string broken = JoinPath(dir.path(), "broken.jpg");
  // Only the first 30 bytes of a JPEG are kept, so decoding fails and the crop reports false.
  WriteWholeFile(broken, EncodeJpeg(Bands(40, 40)).substr(0, 30));
  EXPECT_FALSE(CropJpegSquare(broken, 56, 56));
}

}  // namespace
}  // namespace qirn
