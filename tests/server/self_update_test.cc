// Self-update and the web-root download against a small download site of the test's own on
// loopback: packages used only when their published digest matches, one download for several
// misses, nothing replaced on a failure, and no download at all without a site.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <thread>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/packed_file.h"
#include "common/sha256.h"
#include "server/operator/self_update.h"
#include "server/routes/office_routes.h"
#include "server/window/main_window.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

using ::testing::HasSubstr;

// A download site serving fixed files and counting the requests of each path.
class Site {
 public:
  Site() {
    server_.Get(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mu_);
      ++hits_[req.path];
      auto it = files_.find(req.path);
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
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::map<std::string, std::string> files_;
  std::map<std::string, int> hits_;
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
