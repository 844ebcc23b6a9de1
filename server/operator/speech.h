// Speech: texts queued by the desktop client ("<voice>=<speed>=<file name>=<text>") are spoken
// one after another into WAV files in "<data root>\voice", each with a packed ".wzp" copy, by
// a speaking thread of its own (espeak-ng); old sound files are deleted by the clean-up timer.
// The queue is locked; a failed text is logged and the next one is spoken; a file appears
// only when complete; names from requests stay inside the voice folder.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/dates.h"
#include "server/http/http_request.h"

namespace qirn {

class MainWindow;

// Speaks a text (UTF-8) with a voice name ("" = the default voice) at a rate from -10 to 10
// (0 normal) into 16-bit mono WAV bytes. False when the engine fails. Process-wide: one text
// at a time.
bool SpeakToWav(std::string_view voice, std::string_view utf8_text, int rate, std::string& wav);

class SpeechService {
 public:
  // The longest text kept (bytes, cut on a character boundary) and the longest queue: together
  // they bound what waiting texts hold in memory; a text of that length speaks for far longer
  // than the longest sound file made anyway.
  static constexpr size_t kMaxTextBytes = 64 * 1024;
  static constexpr size_t kMaxQueued = 500;

  explicit SpeechService(MainWindow& window);
  ~SpeechService();
  SpeechService(const SpeechService&) = delete;
  SpeechService& operator=(const SpeechService&) = delete;

  // "/mySpeak": queues `txt` with `vname` and `vspeed`; the sound file's name to come, or ""
  // when the queue is full.
  std::string QueueSpeak(const std::vector<HttpField>& fields);
  // "/chk_mySpeak": "<filename>.wzp" when the packed file exists, else "".
  std::string ChkSpeakFile(const std::vector<HttpField>& fields) const;
  // "/get_mySpeak": the sound file's full name when it exists, else "".
  std::string GetSpeakFile(const std::vector<HttpField>& fields) const;
  // "/del_mySpeak": deletes the sound file and its packed copy; "1" when the sound file existed.
  std::string DelSpeakFile(const std::vector<HttpField>& fields) const;
  // The menu's speech test: queues "你好," and the file name, logs the name; gives the name.
  std::string SpeechTest();
  // The clean-up: each file of the voice folder whose name (before its first ".", "_" read as
  // ".") as a date-time number lies more than 20 minutes before now goes, with "<name>.wzp".
  void CleanVoiceFolder(DateTime now) const;
  // Blocks until every queued text has been spoken (tests, the orderly close).
  void WaitIdle();

  const std::string& voice_folder() const { return voice_folder_; }

 private:
  std::string NewFileName();
  std::string Queue(std::string voice, std::string speed, std::string text);
  void Speak(const std::string& line);
  void Run();
  std::string FileOf(const std::vector<HttpField>& fields) const;

  MainWindow& window_;
  std::string voice_folder_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  bool busy_ = false;
  bool stop_ = false;
  std::string last_name_;
  DateTime last_time_ = 0;
  std::thread thread_;
};

// Makes the window's speech service, keeps it for the window's life and sets the clean-up
// timer's work. SpeechOf gives it to the routes (nullptr when none was installed).
SpeechService& InstallSpeech(MainWindow& window);
SpeechService* SpeechOf(MainWindow& window);

// The four port-8008 speech routes (the sound file served by its full name).
void SpeechRoute(MainWindow& window, const HttpRequest& request, HttpReply& reply);

}  // namespace qirn
