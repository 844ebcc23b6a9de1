// The start page: logo place and hot spot, the information lines' layout, the painted page
// read back from its PNG file (tiles, masked logo, drawn lines), and the window's page with
// its built-in pictures (left in the build folder as start_page.png) or a broken one logged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/png_image.h"
#include "common/resources.h"
#include "server/operator/start_page.h"
#include "tests/server/loopback_server.h"
#include "tests/support/png_read.h"

namespace qirn {
namespace {

RgbImage Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  RgbImage img;
  img.width = w;
  img.height = h;
  for (int i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), {r, g, b});
  return img;
}

TEST(StartPageLayout, LogoSitsTopCentreAndAnswersTheHint) {
  StartPage page;
  page.SetImages(Solid(4, 4, 10, 10, 10), Solid(200, 40, 0, 0, 0));
  page.Resize(800, 400);
  EXPECT_EQ(page.logo_left(), 300);
  EXPECT_EQ(page.logo_top(), 5);
  page.Resize(0, 400);
  EXPECT_EQ(page.width(), 800);
  EXPECT_EQ(page.logo_left(), 300);

  const struct {
    int x, y;
    bool over;
  } points[] = {{300, 5, true}, {500, 45, true}, {299, 20, false}, {501, 20, false}, {400, 46, false}};
  for (const auto& p : points) {
    StartPage probe = page;
    EXPECT_EQ(probe.HintAt(p.x, p.y), p.over) << p.x << "," << p.y;
    EXPECT_EQ(probe.hint(), p.over ? G("云办公首页") : "");
  }
  EXPECT_TRUE(page.MouseMoveAt(400, 10));
  EXPECT_EQ(page.selected(), 100);
  EXPECT_EQ(page.hint(), G("首页"));
}

// On the standard ports the page's lines are the window's own; on others it names them, and
// the office's port is typed after the address.
TEST(StartPageLines, NameThePortsWhenTheyAreNotTheStandardOnes) {
  auto utf8 = [](const TextList& lines) {
    std::string out;
    for (const std::string& l : lines) out += GbkToUtf8(l) + "\n";
    return out;
  };
  EXPECT_EQ(utf8(StartPageLines("10.0.0.5", {80, 8008, 8009, 8010})),
            "Vesk云服务器=20\n内网IP:10.0.0.5\n财务、进销存共享=11\n局域网办公:浏览器输入内网IP=11\n"
            "广域网办公:浏览器输入云网IP=11\n手机办公:【Vesk网】公众号内点【我的-云办公】=11\n");
  EXPECT_EQ(utf8(StartPageLines("10.0.0.5", {8080, 8008, 18009, 8010})),
            "Vesk云服务器=20\n内网IP:10.0.0.5\n端口8080,8008,18009,8010=11\n财务、进销存共享=11\n"
            "局域网办公:浏览器输入内网IP:8080=11\n广域网办公:浏览器输入云网IP:8080=11\n"
            "手机办公:【Vesk网】公众号内点【我的-云办公】=11\n");
}

TEST(StartPageLayout, LinesAreCentredWithTheirSizesAndGaps) {
  StartPage page;
  page.Resize(800, 400);
  page.SetLines({G("内网IP:192.168.1.5=11"), "=11", "abcd=0", "ab"});
  auto measure = [](std::string_view text, int size) {
    return TextExtent{static_cast<int>(text.size()) * 10, size + 1};
  };
  const auto lines = page.LayoutLines(measure);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size, 11);
  EXPECT_EQ(lines[0].y, 50);
  EXPECT_EQ(lines[0].x, (800 - static_cast<int>(G("内网IP:192.168.1.5").size()) * 10) / 2);
  // "=11" moves down by the previous line's height (12) after its own 2 x 12.
  EXPECT_EQ(lines[1].caption, "abcd");
  EXPECT_EQ(lines[1].size, 16);
  EXPECT_EQ(lines[1].y, 50 + 24 + 12);
  EXPECT_EQ(lines[2].y, lines[1].y + 34);
  EXPECT_EQ(lines[2].size, 16);
}

TEST(StartPagePicture, PaintedPageShowsTilesTheMaskedLogoAndTheLines) {
  RgbImage logo = Solid(20, 10, 250, 250, 250);  // near white: the page shows through
  for (int x = 0; x < 10; ++x) {
    uint8_t* p = logo.At(x, 0);
    p[0] = 200, p[1] = 0, p[2] = 0;
  }
  StartPage page;
  page.SetImages(Solid(3, 3, 0, 0, 120), logo);
  page.Resize(200, 120);
  TempDir dir;
  const std::string file = JoinPath(dir.path(), "start_page.png");
  ASSERT_TRUE(WritePngFile(page.Paint(), file));
  const RgbImage plain = ReadPng(ReadWholeFile(file));
  ASSERT_EQ(plain.width, 200);
  ASSERT_EQ(plain.height, 120);
  EXPECT_EQ(plain.pixels, page.Paint().pixels);
  const uint8_t* logo_red = plain.At(90, 5);
  EXPECT_EQ(logo_red[0], 200);
  const uint8_t* masked = plain.At(90, 10);
  EXPECT_EQ(masked[2], 120);  // the background behind the logo's white
  EXPECT_EQ(plain.At(199, 119)[2], 120);

  page.SetLines({G("财务、进销存共享=11")});
  const RgbImage with_text = page.Paint();
  int changed = 0, white = 0;
  for (int y = 40; y < 120; ++y) {
    for (int x = 0; x < 200; ++x) {
      changed += with_text.At(x, y)[2] != plain.At(x, y)[2];
      white += with_text.At(x, y)[0] > 200;
    }
  }
  EXPECT_GT(changed, 20);
  EXPECT_GT(white, 5);
}

TEST(StartPagePicture, TheWindowsPageHasItsBuiltInPicturesAndLogsABrokenOne) {
  TempDir dir;
  MainWindow window(LoopbackOptions(dir.path()));
  ASSERT_TRUE(window.Start());
  auto log = [&] {
    std::string all;
    for (const std::string& l : window.log().Held()) all += l + "\n";
    return all;
  };
  const std::string file = JoinPath(dir.path(), "start_page.png");
  ASSERT_TRUE(WriteStartPage(window));
  const RgbImage page = ReadPng(ReadWholeFile(file));
  ASSERT_EQ(page.width, 800);
  ASSERT_EQ(page.height, 480);
  CopyFileTo(file, JoinPath(std::filesystem::current_path().string(), "start_page.png"), false);
  EXPECT_EQ(log().find(G("[缺少资源]")), std::string::npos) << log();

  // The logo (150 by 40) at the top centre: its green square, with the page showing through
  // its white beside it.
  const uint8_t* square = page.At(325 + 10, 5 + 3);
  EXPECT_GT(square[1], square[0] + 60) << int(square[0]) << "," << int(square[1]);
  // Below the lines the tiles repeat every 96 pixels, a blue lighter than its red.
  int seams = 0;
  for (int y = 440; y < 480; ++y) {
    for (int x = 0; x + 96 < 800; ++x) {
      const uint8_t *a = page.At(x, y), *b = page.At(x + 96, y);
      seams += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
    }
  }
  EXPECT_EQ(seams, 0);
  EXPECT_GT(page.At(0, 479)[2], page.At(0, 479)[0] + 20);
  const uint8_t* beside_logo = page.At(325 + 148, 6);
  const uint8_t* tile_there = page.At(325 + 148 - 96 * 4, 6);
  EXPECT_EQ(std::vector<uint8_t>(beside_logo, beside_logo + 3),
            std::vector<uint8_t>(tile_there, tile_there + 3));

  // A logo that is no picture: logged as every missing resource is, the page drawn without it.
  TempDir resources;
  WriteWholeFile(JoinPath(resources.path(), "start_logo.jpg"), "not a picture");
  SetResourceFolder(resources.path());
  const bool written = WriteStartPage(window);
  SetResourceFolder("");
  ASSERT_TRUE(written);
  EXPECT_NE(log().find(G("[缺少资源]start_logo")), std::string::npos) << log();
  EXPECT_EQ(log().find(G("[缺少资源]start_bk")), std::string::npos) << log();
  const RgbImage bare = ReadPng(ReadWholeFile(file));
  const uint8_t* no_logo = bare.At(325 + 10, 5 + 3);
  const uint8_t* tile = bare.At(325 + 10 - 96 * 3, 5 + 3);
  EXPECT_EQ(std::vector<uint8_t>(no_logo, no_logo + 3), std::vector<uint8_t>(tile, tile + 3));
  window.Close();
}

}  // namespace
}  // namespace qirn
