// Painting the start page on the program's canvas: tiles, shadowed lines in a CJK font, the
// logo through its white mask, and the PNG file the operator opens.
#include "server/operator/start_page.h"

#include <algorithm>

#include "common/canvas.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/png_image.h"
#include "common/resources.h"
#include "reports/canvas_helpers.h"
#include "server/http/http_servers.h"
#include "server/window/main_window.h"

namespace qirn {
namespace {

const std::string kHintHome = G("云办公首页");
const std::string kHintShort = G("首页");
constexpr int kFirstLineY = 50;
constexpr int kFirstHeight = 15;
constexpr int kDefaultSize = 16;

// The page's font (the canvas's CJK face) at a size.
void UsePageFont(Canvas& c, int size, int colour = 0) {
  c.font = Font{};
  c.font.size = size;
  c.font.color = colour;
}

TextExtent MeasureText(std::string_view text, int size) {
  auto c = Canvas::Screen(1, 1);
  UsePageFont(*c, size);
  return {c->TextWidth(text), c->TextHeight(text)};
}

// A plain tile when the window has no background picture.
RgbImage DefaultTile() {
  RgbImage tile;
  tile.width = tile.height = 32;
  tile.pixels.resize(32 * 32 * 3);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = tile.At(x, y);
      p[0] = 40;
      p[1] = static_cast<uint8_t>(90 + y);
      p[2] = static_cast<uint8_t>(150 + x);
    }
  }
  return tile;
}

// One of the page's pictures. One that is missing, or is no JPEG, is logged as a missing
// resource and the page is drawn without it.
RgbImage PagePicture(std::string_view name) {
  RgbImage picture;
  std::string bytes;
  if (!LoadResBytes(name, bytes) || !DecodeJpeg(bytes, picture)) {
    ReportMissingResource(name);
    return {};
  }
  return picture;
}

}  // namespace

StartPage::StartPage() : background_(DefaultTile()) {}

void StartPage::SetImages(RgbImage background, RgbImage logo) {
  if (background.width > 0 && background.height > 0) background_ = std::move(background);
  logo_ = std::move(logo);
  logo_left_ = (width_ - logo_.width) / 2;
}

void StartPage::Resize(int w, int h) {
  if (w <= 0 || h <= 0) return;
  width_ = w;
  height_ = h;
  logo_left_ = (w - logo_.width) / 2;
}

std::vector<LaidLine> StartPage::LayoutLines(const TextMeasure& measure) const {
  std::vector<LaidLine> out;
  int y = kFirstLineY;
  int last_height = kFirstHeight;
  for (const std::string& line : lines_) {
    const std::string caption = StrBefore("=", line);
    int size = ToInt(StrAfter("=", line));
    if (size <= 0) size = kDefaultSize;
    if (caption.empty()) {
      y += last_height;
      continue;
    }
    const TextExtent e = measure ? measure(caption, size) : MeasureText(caption, size);
    out.push_back({caption, size, (width_ - e.width) / 2, y});
    last_height = e.height;
    y += 2 * e.height;
  }
  return out;
}

RgbImage StartPage::Paint() {
  auto c = Canvas::Screen(width_, height_);
  for (int y = 0; y < height_; y += background_.height)
    for (int x = 0; x < width_; x += background_.width) c->DrawBitmap(background_, x, y);
  for (const LaidLine& l : LayoutLines()) {
    UsePageFont(*c, l.size, kWhite);
    c->TextOut(l.x, l.y, l.caption);
    c->font.color = 0;
    c->TextOut(l.x + 1, l.y + 1, l.caption);
  }
  // The logo's near-white pixels let the page show through: the mask keeps the page there and
  // clears it under the logo, which is then OR-ed on.
  RgbImage logo = logo_, mask;
  MakeWhiteMask(logo, mask, kLogoMaskTolerance);
  c->DrawBitmap(mask, logo_left_, kLogoTop, CopyMode::kAnd);
  c->DrawBitmap(logo, logo_left_, kLogoTop, CopyMode::kOr);
  return c->Picture();
}

bool StartPage::OverLogo(int x, int y) const {
  return x >= logo_left_ && x <= logo_left_ + logo_.width && y >= kLogoTop &&
         y <= kLogoTop + logo_.height;
}

bool StartPage::HintAt(int x, int y) {
  if (!OverLogo(x, y)) return false;
  hint_ = kHintHome;
  return true;
}

bool StartPage::MouseMoveAt(int x, int y) {
  if (!OverLogo(x, y)) return false;
  selected_ = kHotSpotLogo;
  hint_ = kHintShort;
  return true;
}

TextList StartPageLines(std::string_view local_ip, const std::array<int, 4>& ports) {
  // On other ports than the standard ones, the page names them: the office's is typed after
  // the address.
  const bool standard = ports == MainWindowOptions{}.ports;
  const std::string office = ports[0] == 80 ? "" : ":" + std::to_string(ports[0]);
  TextList lines = {G("Vesk云服务器=20"), G("内网IP:") + std::string(local_ip)};
  if (!standard) {
    lines.push_back(G("端口") + std::to_string(ports[0]) + "," + std::to_string(ports[1]) + "," +
                    std::to_string(ports[2]) + "," + std::to_string(ports[3]) + "=11");
  }
  for (std::string line : {G("财务、进销存共享=11"), G("局域网办公:浏览器输入内网IP") + office + "=11",
                           G("广域网办公:浏览器输入云网IP") + office + "=11",
                           G("手机办公:【Vesk网】公众号内点【我的-云办公】=11")}) {
    lines.push_back(std::move(line));
  }
  return lines;
}

bool WriteStartPage(MainWindow& window, int w, int h) {
  StartPage page;
  page.SetImages(PagePicture("start_bk"), PagePicture("start_logo"));
  page.Resize(w, h);
  page.SetLines(StartPageLines(window.local_ip(),
                               {window.ServicePort(kPort80), window.ServicePort(kPort8008),
                                window.ServicePort(kPort8009), window.ServicePort(kPort8010)}));
  return WritePngFile(page.Paint(), JoinPath(window.data_root(), "start_page.png"));
}

}  // namespace qirn
