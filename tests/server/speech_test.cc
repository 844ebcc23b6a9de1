// Speech over real loopback HTTP on port 8008: a text queued, spoken into a WAV file that sox
// reads, fetched and deleted; queue order and texts holding "="; names that try to leave the
// voice folder; the clean-up of old sound files; and the program itself speaking without
// writing anything outside its data folder.
#include "server/operator/speech.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/packed_file.h"
#include "common/resources.h"
#include "server/dispatch/book_pool.h"
#include "server/routes/desktop_routes.h"
#include "server/window/main_window.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"
#include "tests/server/program.h"

namespace qirn {
namespace {

std::string SoxType(const std::string& file) {
  std::string out;
  FILE* p = ::popen(("soxi -t '" + DiskPath(file) + "' 2>/dev/null").c_str(), "r");
  if (p == nullptr) return "";
  char buf[64];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  ::pclose(p);
  return Trim(out);
}

class Speech : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<MainWindow>(LoopbackOptions(dir_.path()));
    books_ = std::make_unique<BookService>(*window_, 4);
    InstallBookRoutes(*window_, *books_);
    speech_ = &InstallSpeech(*window_);
    ASSERT_TRUE(window_->Start());
  }
  void TearDown() override { window_->Close(); }
  std::string Get(const std::string& path, const Form& form) {
    httplib::Client c("127.0.0.1", window_->BoundPort(kPort8008));
    auto r = c.Get(path + "?" + FormBody(form));
    return r ? r->body : "<no reply>";
  }
  std::string Voice(const std::string& name) { return JoinPath(JoinPath(dir_.path(), "voice"), name); }

  TempDir dir_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<BookService> books_;
  SpeechService* speech_ = nullptr;
};

TEST_F(Speech, QueuedTextBecomesAPlayableSoundFileThatCanBeFetchedAndDeleted) {
  const std::string name = Get("/mySpeak", {{"vname", "lily"}, {"vspeed", "2"}, {"txt", G("一百元")}});
  ASSERT_TRUE(std::regex_match(name, std::regex("[0-9]+_[0-9]+\\.wav"))) << name;
  speech_->WaitIdle();
  EXPECT_EQ(Get("/chk_mySpeak", {{"filename", name}}), name + ".wzp");
  const std::string wav = Get("/get_mySpeak", {{"filename", name}});
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav, ReadWholeFile(Voice(name)));
  EXPECT_EQ(SoxType(Voice(name)), "wav");
  ASSERT_TRUE(UnpackFile(Voice(name + ".wzp"), Voice("copy.wav")));
  EXPECT_EQ(ReadWholeFile(Voice("copy.wav")), wav);

  EXPECT_EQ(Get("/del_mySpeak", {{"filename", name}}), "1");
  EXPECT_FALSE(FileExists(Voice(name)));
  EXPECT_FALSE(FileExists(Voice(name + ".wzp")));
  EXPECT_EQ(Get("/del_mySpeak", {{"filename", name}}), "");
  EXPECT_EQ(Get("/chk_mySpeak", {{"filename", "never.wav"}}), "");
}

TEST_F(Speech, NamesFromRequestsStayInTheVoiceFolder) {
  WriteWholeFile(JoinPath(dir_.path(), "keep.txt"), "K");
  ForceDirectories(JoinPath(dir_.path(), "voice"));
  WriteWholeFile(Voice("keep.txt.wzp"), "");
  for (const char* path : {"/chk_mySpeak", "/get_mySpeak", "/del_mySpeak"}) {
    for (const char* name : {"../keep.txt", "..\\keep.txt", "/etc/passwd", ".."}) {
      EXPECT_EQ(Get(path, {{"filename", name}}), "") << path << " " << name;
    }
  }
  EXPECT_TRUE(FileExists(JoinPath(dir_.path(), "keep.txt")));
}

TEST_F(Speech, TextsAreSpokenWholeInTheOrderQueued) {
  const std::vector<std::string> texts = {G("一"), "a=b=c", G("三元")};
  std::vector<std::string> names;
  for (const std::string& t : texts) names.push_back(Get("/mySpeak", {{"txt", t}}));
  ASSERT_EQ(names.size(), 3u);
  EXPECT_LT(names[0], names[1]);
  EXPECT_LT(names[1], names[2]);
  speech_->WaitIdle();
  // Each file is its own text spoken whole (the engine's output varies a little between runs;
  // the length tells a text spoken whole from one cut at its "=").
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string expected;
    ASSERT_TRUE(SpeakToWav("", GbkToUtf8(texts[i]), 0, expected));
    const double size = static_cast<double>(ReadWholeFile(Voice(names[i])).size());
    EXPECT_NEAR(size, static_cast<double>(expected.size()), expected.size() * 0.1) << i;
  }
  std::string cut;
  ASSERT_TRUE(SpeakToWav("", "a", 0, cut));
  EXPECT_GT(ReadWholeFile(Voice(names[1])).size(), cut.size() * 3 / 2);
  // The sound files were made in queue order.
  EXPECT_LE(FileDateTime(Voice(names[0])), FileDateTime(Voice(names[2])));
}

TEST_F(Speech, AFailedTextDoesNotHoldUpTheOthers) {
  // The voice folder cannot be made while a file takes its place: both texts fail.
  const std::string blocker = JoinPath(dir_.path(), "voice");
  WriteWholeFile(blocker, "x");
  const std::string a = Get("/mySpeak", {{"txt", "one"}});
  const std::string b = Get("/mySpeak", {{"txt", "two"}});
  speech_->WaitIdle();
  int failures = 0;
  for (const std::string& l : window_->log().Held()) failures += l.find(G("[系统发生异常]")) != std::string::npos;
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(Get("/chk_mySpeak", {{"filename", a}}), "");
  DeleteFileAt(blocker);
  const std::string c = Get("/mySpeak", {{"txt", "three"}});
  speech_->WaitIdle();
  EXPECT_EQ(Get("/chk_mySpeak", {{"filename", c}}), c + ".wzp");
  EXPECT_NE(b, c);
}

TEST_F(Speech, CleanUpDeletesSoundFilesTwentyMinutesAfterQueueing) {
  const DateTime now = Now();
  auto name_at = [](DateTime t) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", t);
    std::string s = text;
    s[s.find('.')] = '_';
    return s + ".wav";
  };
  const std::string old = name_at(now - 21.0 / 1440), fresh = name_at(now - 19.0 / 1440);
  ForceDirectories(JoinPath(dir_.path(), "voice"));
  for (const std::string& n : {old, old + ".wzp", fresh, fresh + ".wzp", std::string("junk.wav")}) {
    WriteWholeFile(Voice(n), "x");
  }
  speech_->CleanVoiceFolder(now);
  EXPECT_FALSE(FileExists(Voice(old)));
  EXPECT_FALSE(FileExists(Voice(old + ".wzp")));
  EXPECT_TRUE(FileExists(Voice(fresh)));
  EXPECT_TRUE(FileExists(Voice(fresh + ".wzp")));
  EXPECT_FALSE(FileExists(Voice("junk.wav")));
}

// Every entry under a folder, hidden ones too, as paths below it.
std::vector<std::string> EntriesUnder(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    out.push_back(std::filesystem::relative(it->path(), folder).string());
  }
  return out;
}

// The program, its home and temporary folders pointed at empty folders of their own: speaking
// (the speech library starting included) writes nothing anywhere but the data folder.
TEST(SpeechProgram, WritesNothingOutsideItsDataFolder) {
  const std::string program = ProgramFolder() + "/qirnsrv";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << "qirnsrv is built beside the tests";
  TempDir home, tmp, data;
  const int port = FreePort();
  const std::string ports = "0," + std::to_string(port) + ",0,0";
  // The child's whole environment: nothing of this process's sound or runtime settings.
  std::vector<std::string> env = {"HOME=" + home.path(), "TMPDIR=" + tmp.path(),
                                  "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  Program p(program, data.path(), ports, &env);
  ASSERT_GT(p.pid, 0);
  p.DrainOutput();
  httplib::Client c("127.0.0.1", port);
  auto get = [&](const std::string& path, const Form& form) {
    auto r = c.Get(path + "?" + FormBody(form));
    return r ? r->body : std::string("<no reply>");
  };
  // Generous guards keep a broken program from hanging the suite; they time nothing.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (get("/test", {}) == "<no reply>" && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string name = get("/mySpeak", {{"txt", G("一百元")}});
  ASSERT_TRUE(std::regex_match(name, std::regex("[0-9]+_[0-9]+\\.wav"))) << name;
  while (get("/chk_mySpeak", {{"filename", name}}) != name + ".wzp" &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(get("/get_mySpeak", {{"filename", name}}).substr(0, 4), "RIFF");
  ::kill(p.pid, SIGTERM);
  const int status = p.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(EntriesUnder(home.path()), std::vector<std::string>{});
  EXPECT_EQ(EntriesUnder(tmp.path()), std::vector<std::string>{});
  EXPECT_FALSE(EntriesUnder(data.path()).empty());
}

}  // namespace
}  // namespace qirn
