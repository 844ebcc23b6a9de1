// Self-update and the web-root download against a small download site of the test's own on
// loopback: packages used only when their published digest matches, one download for several
// misses, nothing replaced on a failure, and no download at all without a site.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/file_seam.h"
#include "common/packed_file.h"
#include "common/sha256.h"
#include "server/operator/operator_menu.h"
#include "server/operator/self_update.h"
#include "server/routes/office_routes.h"
#include "server/window/main_window.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"
#include "tests/support/simulated_disk.h"

namespace qirn {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A download site serving fixed files and counting the requests of each path.
class Site {
 public:
  Site() {
    server_.Get(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mu_);
      // As a proxy it is asked for whole addresses, and serves them as its own files.
      std::string path = req.path;
      if (path.rfind("http://", 0) == 0) {
        ++proxied_;
        path = path.substr(path.find('/', 7));
      }
      ++hits_[path];
      auto it = files_.find(path);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~Site() {
    server_.stop();
    thread_.join();
  }
  // Publishes the file and its digest (or a wrong one).
  void Publish(const std::string& path, const std::string& bytes, bool good_digest = true) {
    std::lock_guard<std::mutex> lock(mu_);
    files_[path] = bytes;
    files_[path + ".sha256"] = (good_digest ? Sha256Hex(bytes) : Sha256Hex(bytes + "x")) + "  f\n";
  }
  int Hits(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    return hits_[path];
  }
  int AllHits() {
    std::lock_guard<std::mutex> lock(mu_);
    int n = 0;
    for (const auto& [p, c] : hits_) n += c;
    return n;
  }
  int Proxied() {
    std::lock_guard<std::mutex> lock(mu_);
    return proxied_;
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::map<std::string, std::string> files_;
  std::map<std::string, int> hits_;
  int proxied_ = 0;
};

class Update : public ::testing::Test {
 protected:
  void Open(const std::string& url) {
    WriteWholeFile(At("qirnsrv.ini"), "update_url=" + url + "/\r\n");
    window_ = std::make_unique<MainWindow>(LoopbackOptions(dir_.path()));
    InstallOfficeRoutes(*window_);
    updater_ = &InstallSelfUpdate(*window_, /*timer_thread=*/false);
    ASSERT_TRUE(window_->Start());
  }
  void TearDown() override {
    if (window_) window_->Close();
  }
  std::string At(const std::string& rel) { return JoinPath(dir_.path(), rel); }
  // A folder pack of a small web site.
  std::string WebPack(const std::string& page) {
    TempDir src;
    ForceDirectories(JoinPath(src.path(), "img"));
    WriteWholeFile(JoinPath(src.path(), "index.htm"), page);
    WriteWholeFile(JoinPath(src.path(), "img\\emp_20.png"), "PNG");
    const std::string pack = JoinPath(src.path(), "site.vsk");
    PackFolder(src.path(), "*.*", pack);
    return ReadWholeFile(pack);
  }

  Site site_;
  TempDir dir_;
  std::unique_ptr<MainWindow> window_;
  SelfUpdate* updater_ = nullptr;
};

TEST_F(Update, MissingWebRootFilesFetchTheWebRootOnce) {
  site_.Publish("/qirn/webroot.vsk", WebPack("NEW"));
  Open(site_.Url());
  httplib::Client office("127.0.0.1", window_->BoundPort(kPort80));
  ASSERT_TRUE(office.Get("/index.htm"));
  ASSERT_TRUE(office.Get("/other.png"));
  EXPECT_TRUE(updater_->Tick());
  EXPECT_FALSE(updater_->Tick());
  EXPECT_EQ(site_.Hits("/qirn/webroot.vsk"), 1);
  EXPECT_EQ(ReadWholeFile(At("WebRoot\\index.htm")), "NEW");
  EXPECT_EQ(ReadWholeFile(At("WebRoot\\img\\emp_20.png")), "PNG");
  EXPECT_FALSE(FileExists(At("__tmp__.vsk")));
  EXPECT_FALSE(DirExists(At("WebRoot.~new")));
  auto page = office.Get("/index.htm");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "NEW");
}

TEST_F(Update, AWebRootPackageThatFailsItsCheckChangesNothing) {
  site_.Publish("/qirn/webroot.vsk", WebPack("EVIL"), /*good_digest=*/false);
  Open(site_.Url());
  ForceDirectories(At("WebRoot"));
  WriteWholeFile(At("WebRoot\\index.htm"), "OLD");
  updater_->NoteMissingWebRootFile();
  EXPECT_TRUE(updater_->Tick());
  EXPECT_EQ(ReadWholeFile(At("WebRoot\\index.htm")), "OLD");
  EXPECT_FALSE(FileExists(At("WebRoot\\img\\emp_20.png")));
  // An unreachable or failing site is logged; the server keeps serving.
  EXPECT_FALSE(window_->Closing.load());
}

TEST_F(Update, ProgramIsReplacedOnlyByAPackageWithItsPublishedDigest) {
  TempDir bin;
  const std::string program = DiskPath(JoinPath(bin.path(), "qirnsrv"));
  WriteWholeFile(JoinPath(bin.path(), "qirnsrv"), "OLD PROGRAM");
  const std::string fresh = JoinPath(bin.path(), "fresh");
  WriteWholeFile(fresh, "NEW PROGRAM");
  const std::string packed = JoinPath(bin.path(), "qirnsrv.wzp");
  ASSERT_TRUE(PackFile(fresh, packed));

  site_.Publish("/qirn/qirnsrv.wzp", ReadWholeFile(packed), /*good_digest=*/false);
  Open(site_.Url());
  EXPECT_EQ(updater_->UpdateQuestion(), G("已是最新版本，一定要升级吗？"));
  // A leftover unpacked program from an earlier try is not installed either.
  WriteWholeFile(At("qirnsrv.eee"), "LEFTOVER");
  EXPECT_THAT(updater_->UpdateSelf(program), HasSubstr(G("升级失败")));
  EXPECT_EQ(ReadWholeFile(JoinPath(bin.path(), "qirnsrv")), "OLD PROGRAM");
  EXPECT_FALSE(updater_->restart_requested());
  EXPECT_FALSE(window_->Closing.load());

  site_.Publish("/qirn/qirnsrv.wzp", ReadWholeFile(packed));
  EXPECT_EQ(updater_->UpdateSelf(program), G("升级完毕，重新启动"));
  EXPECT_EQ(ReadWholeFile(JoinPath(bin.path(), "qirnsrv")), "NEW PROGRAM");
  struct stat st;
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_FALSE(FileExists(At("qirnsrv.eee")));
  EXPECT_TRUE(updater_->restart_requested());
  EXPECT_TRUE(window_->Closing.load());  // the orderly close has begun
}

// The new program is on the disk, whole, before the update says it is done: a power cut right
// after it leaves the new program, never the old one nor an empty or partial file.
TEST_F(Update, AnInstalledProgramOutlivesAPowerCut) {
  TempDir source;
  const std::string program_bytes(3 * 4096 + 5, 'n');
  const std::string fresh = JoinPath(source.path(), "fresh");
  WriteWholeFile(fresh, program_bytes);
  const std::string packed = JoinPath(source.path(), "qirnsrv.wzp");
  ASSERT_TRUE(PackFile(fresh, packed));
  site_.Publish("/qirn/qirnsrv.wzp", ReadWholeFile(packed));
  Open(site_.Url());
  for (PowerCut kind : {PowerCut::kDropUnsynced, PowerCut::kKeepPages, PowerCut::kTearPage}) {
    TempDir bin;
    const std::string program = DiskPath(JoinPath(bin.path(), "qirnsrv"));
    WriteWholeFile(JoinPath(bin.path(), "qirnsrv"), "OLD PROGRAM");
    SimulatedDisk disk(bin.path());
    SetFileSeam(&disk);
    const std::string reply = updater_->UpdateSelf(program);
    disk.Cut();
    std::mt19937_64 rng(static_cast<uint64_t>(kind) + 1);
    disk.PowerOn(kind, rng);
    SetFileSeam(nullptr);
    ASSERT_EQ(reply, G("升级完毕，重新启动"));
    EXPECT_TRUE(ReadWholeFile(JoinPath(bin.path(), "qirnsrv")) == program_bytes)
        << "power-on " << static_cast<int>(kind) << ": "
        << ReadWholeFile(JoinPath(bin.path(), "qirnsrv")).size() << " bytes";
  }
}

// The downloads go through the proxy of the server's environment, unless "no_proxy" names the
// site; the address check reports that proxy and, answered yes, drops it for this process.
TEST_F(Update, DownloadsGoThroughTheEnvironmentsProxyUntilTheAddressCheckDropsIt) {
  struct ClearedAfter {
    ~ClearedAfter() {
      for (const char* name :
           {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy"}) {
        ::unsetenv(name);
      }
    }
  } cleared;
  site_.Publish("/qirn/webroot.vsk", WebPack("VIA PROXY"));
  Open("http://127.0.0.1:1");  // nothing answers there: only the proxy reaches the site
  const std::string port = std::to_string(site_.port());
  ::setenv("http_proxy", ("http://user:pw@127.0.0.1:" + port + "/").c_str(), 1);
  ::setenv("HTTPS_PROXY", ("127.0.0.1:" + port).c_str(), 1);
  ::setenv("no_proxy", "example.com,.127.0.0.1", 1);
  EXPECT_FALSE(updater_->DownloadWebRoot());
  ::unsetenv("no_proxy");
  EXPECT_TRUE(updater_->DownloadWebRoot());
  EXPECT_EQ(ReadWholeFile(At("WebRoot\\index.htm")), "VIA PROXY");
  EXPECT_EQ(site_.Proxied(), 2);  // the package and its digest

  TextList asked;
  bool yes = false;
  OperatorConsole console;
  console.ask = [&](std::string_view q) {
    asked.push_back(std::string(q));
    return yes;
  };
  EXPECT_TRUE(RunMenuCommand(*window_, "ip", console));
  EXPECT_THAT(asked, ElementsAre(G("发现代理服务：127.0.0.1(") + port + G("),关闭吗？")));
  EXPECT_NE(std::getenv("http_proxy"), nullptr);  // answered No: it stays
  yes = true;
  EXPECT_TRUE(RunMenuCommand(*window_, "ip", console));
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(std::getenv("http_proxy"), nullptr);
  EXPECT_EQ(std::getenv("HTTPS_PROXY"), nullptr);
  EXPECT_FALSE(updater_->DownloadWebRoot());
  EXPECT_EQ(site_.Proxied(), 2);
  // With no proxy left there is nothing to ask.
  EXPECT_TRUE(RunMenuCommand(*window_, "ip", console));
  EXPECT_EQ(asked.size(), 2u);
}

// Saving the office staff fetches the web root when its pictures are missing, and gives the
// office's address.
TEST_F(Update, SavingTheStaffFetchesAMissingWebRootAndGivesTheOfficesAddress) {
  site_.Publish("/qirn/webroot.vsk", WebPack("SITE"));
  Open(site_.Url());
  TextList said;
  OperatorConsole console;
  console.say = [&](std::string_view t) { said.push_back(std::string(t)); };
  const std::string address = "http://" + window_->local_ip() + ":" +
                              std::to_string(window_->BoundPort(kPort80));
  ASSERT_TRUE(RunMenuCommand(*window_, "staff " + G("公司"), console));
  // Without staff nothing is saved, and nothing fetched.
  EXPECT_THAT(said, ElementsAre(G("没有员工！")));
  EXPECT_EQ(site_.AllHits(), 0);
  said.clear();
  console.input = [n = 0](std::string_view) mutable {
    return std::string(n++ == 0 ? G("张三=1;李四=2") : G("张三"));
  };
  ASSERT_TRUE(RunMenuCommand(*window_, "staff " + G("公司"), console));
  EXPECT_THAT(said, ElementsAre(G("已保存"), address));
  EXPECT_EQ(site_.Hits("/qirn/webroot.vsk"), 1);
  EXPECT_EQ(ReadWholeFile(At("WebRoot\\index.htm")), "SITE");
  // The pictures there, the next save fetches nothing.
  WriteWholeFile(At("WebRoot\\emp_20.png"), "PNG");
  said.clear();
  console.input = [n = 0](std::string_view) mutable {
    return std::string(n++ == 0 ? G("张三=1") : "");
  };
  ASSERT_TRUE(RunMenuCommand(*window_, "staff " + G("公司"), console));
  EXPECT_THAT(said, ElementsAre(G("已保存"), address));
  EXPECT_EQ(site_.Hits("/qirn/webroot.vsk"), 1);
}

TEST(UpdateWithoutSite, NothingIsDownloaded) {
  Site site;
  TempDir dir;
  MainWindow window(LoopbackOptions(dir.path()));
  InstallOfficeRoutes(window);
  SelfUpdate& updater = InstallSelfUpdate(window, false);
  ASSERT_TRUE(window.Start());
  httplib::Client office("127.0.0.1", window.BoundPort(kPort80));
  ASSERT_TRUE(office.Get("/missing.htm"));
  EXPECT_FALSE(updater.Tick());
  EXPECT_THAT(updater.UpdateSelf(DiskPath(JoinPath(dir.path(), "prog"))),
              HasSubstr("update_url"));
  EXPECT_FALSE(updater.DownloadWebRoot());
  EXPECT_EQ(site.AllHits(), 0);
  window.Close();
}

}  // namespace
}  // namespace qirn
