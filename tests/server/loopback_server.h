// Shared by the server's tests and its load benchmark: a server with the book routes on free
// loopback ports in a temporary data folder, form bodies as the clients send them, and the
// texts of a book's creation and of a voucher.
#pragma once
#include <gtest/gtest.h>
#include <httplib.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/jpeg_image.h"
#include "common/text.h"
#include "common/url_coding.h"
#include "server/dispatch/book_pool.h"
#include "server/http/http_servers.h"
#include "server/operator/operator_menu.h"
#include "server/routes/desktop_routes.h"
#include "server/window/main_window.h"
#include "tests/test_support.h"

namespace qirn {

// "<prefix><n>" (built by appending; GCC 12 warns on a literal + to_string chain).
inline std::string Numbered(std::string_view prefix, long n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

// A client that waits for a reply as long as a loaded machine may take to make a large one
// (the tests wait for what happens, never for a time).
inline void WaitPatiently(httplib::Client& client) {
  client.set_read_timeout(600, 0);
  client.set_write_timeout(600, 0);
}

// A window on free loopback ports in `root`, without a timer thread.
inline MainWindowOptions LoopbackOptions(const std::string& root) {
  MainWindowOptions options;
  options.data_root = root;
  options.ports = {0, 0, 0, 0};
  options.bind_address = "127.0.0.1";
  options.run_timers = false;
  return options;
}

using Form = std::vector<std::pair<std::string, std::string>>;

// Every entry under the data root but the status log and the spool (tmp), with its size
// (-1 for a folder): what a refused request must leave as it was.
inline std::map<std::string, int64_t> DataTree(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, int64_t> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (rel == "log" || rel == "tmp") {
      it.disable_recursion_pending();
      continue;
    }
    out[rel] = it->is_directory() ? -1 : static_cast<int64_t>(it->file_size());
  }
  return out;
}

// A form body of GBK fields, percent-encoded as they stand (port 8008) or as UTF-8 (8009).
inline std::string FormBody(const Form& form, bool utf8 = false) {
  static const char* hex = "0123456789ABCDEF";
  auto percent = [](std::string_view bytes, std::string& out) {
    for (unsigned char c : bytes) {
      if (std::isalnum(c) || c == '_' || c == '.' || c == '-') {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : form) {
    if (!out.empty()) out += '&';
    percent(name, out);
    out += '=';
    percent(utf8 ? GbkToUtf8(value) : value, out);
  }
  return out;
}

// Percent-encodes every byte but letters and digits (a form value as a browser sends it).
inline std::string Pct(std::string_view bytes) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A multipart body (boundary "XyZ") of one file part.
inline std::string Multipart(const std::string& filename, const std::string& bytes) {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--XyZ--\r\n";
}

// The creation text of a book whose administrator is "admin" with the password "SECRETPW".
// A JPEG picture of w × h pixels, its bytes a ramp of `step`.
inline std::string TestJpeg(int w, int h, int step = 7) {
  RgbImage image;
  image.width = w;
  image.height = h;
  image.pixels.assign(static_cast<size_t>(w) * h * 3, 0);
  for (size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = static_cast<uint8_t>(i * static_cast<size_t>(step));
  return EncodeJpeg(image);
}

// What the operator's terminal says to a word typed in the window, its later inputs given (a
// question is answered yes).
inline std::string OperatorSays(MainWindow& window, const std::string& line,
                                std::vector<std::string> inputs = {}) {
  OperatorConsole console;
  std::string said;
  console.ask = [](std::string_view) { return true; };
  console.say = [&](std::string_view t) { said += std::string(t) + "\n"; };
  console.input = [&](std::string_view) {
    std::string next = inputs.empty() ? "" : inputs.front();
    if (!inputs.empty()) inputs.erase(inputs.begin());
    return next;
  };
  EXPECT_TRUE(RunMenuCommand(window, line, console)) << line;
  return said;
}

inline std::string CreationText() {
  return "ver=1\r\nverb=2\r\nOp_Name=admin\r\nOp_Pass=SECRETPW\r\nbg_year=2024\r\nbg_mon=1\r\n";
}

// The "ReportFormat_Save" form of a small income statement ("损益表") of the book: one grid of
// two columns, its caption row and one computed figure (6).
inline Form IncomeFormatForm(const std::string& book) {
  Form form = {{"DBName", book}, {"proc", "ReportFormat_Save"}, {"repname", G("损益表")}};
  for (const char* line : {"Width=2100", "Height=2970", "NewPage",
                           "Grid=L=100\tT=300\tW=300,600,\tNoop=1\tI_C=2\tI_R=2\t",
                           "A1=txt=项目", "B1=txt=金额", "A2=txt=营业收入", "B2=calc=2*(5-2)\tDot=2"}) {
    form.push_back({"txt", G(line)});
  }
  return form;
}

// The "/CreateDATA" form of a book (and its group, when given).
inline Form CreateForm(const std::string& book, const std::string& group = "") {
  Form form;
  if (!group.empty()) form.push_back({"GPName", group});
  form.push_back({"DBName", book});
  for (const std::string& line : SplitLines(CreationText())) form.push_back({"txt", line});
  return form;
}

// The txt fields of one new voucher: `pairs` times a debit and a credit line of 100, each
// line carrying the memo.
inline void AddVoucher(Form& form, const std::string& memo, int pairs = 1) {
  for (const char* line : {"Mode=Add", "MV=i_pzh=0", "MV=i_date=2024-1-5", "MV=i_make=admin",
                           "DF=i_mem\ti_kmno\ti_j\ti_d"}) {
    form.push_back({"txt", line});
  }
  for (int i = 1; i <= pairs; ++i) {
    form.push_back({"txt", "DV=" + memo + Numbered("\t100", i) + "\t100\t"});
    form.push_back({"txt", "DV=" + memo + Numbered("\t200", i) + "\t\t100"});
  }
}

// A server with the book routes (a pool of `pool` slots), started on free loopback ports.
class LoopbackServer {
 public:
  // `ini`: the settings file's text written before start-up ("" = none); `more_routes`
  // installs other route families before start-up.
  explicit LoopbackServer(bool developer = false, int pool = 8, const std::string& ini = "",
                          ConnectionLimits limits = {},
                          const std::function<void(MainWindow&, BookService&)>& more_routes = {}) {
    if (developer) WriteWholeFile(JoinPath(root, "_server.txt"), "vesk_id=7\r\n");
    if (!ini.empty()) WriteWholeFile(JoinPath(root, "qirnsrv.ini"), ini);
    Start(limits, pool, more_routes);
  }
  // A server on a data folder of the caller's, which outlives it: a later server finds the
  // books this one left.
  struct OnFolder {
    std::string path;
  };
  explicit LoopbackServer(OnFolder folder) : root(std::move(folder.path)) { Start({}, 8, {}); }
  ~LoopbackServer() { window->Close(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int DesktopPort() const { return window->BoundPort(kPort8008); }
  int BrowserPort() const { return window->BoundPort(kPort8009); }

  // POST to port 8008 (GBK fields).
  std::string Desktop(const std::string& path, const Form& form) {
    httplib::Client c("127.0.0.1", DesktopPort());
    WaitPatiently(c);
    auto r = c.Post(path, FormBody(form), "application/x-www-form-urlencoded");
    return r ? r->body : "<no reply>";
  }
  std::string Proc(const Form& form) { return Desktop("/Proc", form); }
  // POST to port 8009 (UTF-8 fields); the reply decoded back to GBK.
  std::string Web(const std::string& path, const Form& form, httplib::Headers* headers = nullptr) {
    httplib::Client c("127.0.0.1", BrowserPort());
    WaitPatiently(c);
    auto r = c.Post(path, FormBody(form, true), "application/x-www-form-urlencoded");
    if (!r) return "<no reply>";
    if (headers) *headers = r->headers;
    return UrlDecodeUtf8(r->body);
  }
  // The status lines held now, each followed by "\n".
  std::string Log() {
    std::string all;
    for (const std::string& l : window->log().Held()) all += l + "\n";
    return all;
  }
  std::string File(const std::string& name) { return JoinPath(root, name); }

  TempDir dir;
  std::string root = dir.path();  // the data folder
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<BookService> books;
  // What the books hold of their commands goes into their files (it does so in the
  // background once a book is idle): before a test reads a book's files as they stand.
  void Settle() { books->SettleBooks(); }
  bool started = false;

 private:
  void Start(ConnectionLimits limits, int pool,
             const std::function<void(MainWindow&, BookService&)>& more_routes) {
    MainWindowOptions options = LoopbackOptions(root);
    options.connection_limits = limits;
    window = std::make_unique<MainWindow>(options);
    books = std::make_unique<BookService>(*window, pool);
    InstallBookRoutes(*window, *books);
    if (more_routes) more_routes(*window, *books);
    started = window->Start();
  }
};

}  // namespace qirn
