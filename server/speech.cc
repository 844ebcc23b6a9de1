// Speech on espeak-ng: the queue and its speaking thread, the sound files and their clean-up,
// and the desktop client's four speech routes.
#include "server/speech.h"

#include <espeak-ng/speak_lib.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/packed_file.h"
#include "common/picture_fit.h"
#include "common/text.h"
#include "server/main_window.h"

// The speech library opens the system's sound output when it starts, even when, as here, it
// only hands its samples to a callback: the sound system's client then makes folders under
// $HOME and the temporary folder. This server plays no sound, so the library's sound-device
// factory is answered here with none, and the sound system is never reached. (The library
// copes with no device, as on a machine without sound.)
extern "C" struct audio_object* create_audio_device_object(const char* /*device*/,
                                                           const char* /*application_name*/,
                                                           const char* /*description*/) {
  return nullptr;
}

namespace qirn {
namespace {

const std::string kHello = G("你好,");
constexpr const char* kDefaultVoice = "cmn";
constexpr double kCleanMinutes = 20;
constexpr int kMostAudioSeconds = 600;  // a text that speaks longer is given up

// ---- the engine (one process-wide instance, one text at a time) ----

std::mutex& EngineMutex() {
  static std::mutex mu;
  return mu;
}

struct Sink {
  std::vector<int16_t> samples;
  size_t limit = 0;
  bool cut = false;
};

int OnSynth(short* wav, int count, espeak_EVENT* events) {
  Sink* sink = events != nullptr ? static_cast<Sink*>(events->user_data) : nullptr;
  if (sink == nullptr) return 0;
  if (wav != nullptr && count > 0) sink->samples.insert(sink->samples.end(), wav, wav + count);
  if (sink->samples.size() > sink->limit) {
    sink->cut = true;
    return 1;  // stop speaking
  }
  return 0;
}

// The engine's sample rate, or 0 when it cannot be started. Call with the engine's lock.
int EngineRate() {
  static int rate = -1;
  if (rate < 0) {
    rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    if (rate <= 0) {
      rate = 0;
    } else {
      espeak_SetSynthCallback(OnSynth);
    }
  }
  return rate;
}

void PutLe(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string WavBytes(const std::vector<int16_t>& samples, int rate) {
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  std::string out = "RIFF";
  PutLe(out, 36 + data, 4);
  out += "WAVEfmt ";
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);  // PCM
  PutLe(out, 1, 2);  // mono
  PutLe(out, static_cast<uint32_t>(rate), 4);
  PutLe(out, static_cast<uint32_t>(rate) * 2, 4);
  PutLe(out, 2, 2);
  PutLe(out, 16, 2);
  out += "data";
  PutLe(out, data, 4);
  for (int16_t s : samples) PutLe(out, static_cast<uint16_t>(s), 2);
  return out;
}

// The name of the installed voice whose name or identifier is the given one (case ignored).
std::string FindVoice(std::string_view name) {
  const espeak_VOICE** voices = espeak_ListVoices(nullptr);
  for (int i = 0; voices != nullptr && voices[i] != nullptr; ++i) {
    const char* id = voices[i]->identifier;
    const char* short_id = id != nullptr && std::strrchr(id, '/') ? std::strrchr(id, '/') + 1 : id;
    for (const char* candidate : {voices[i]->name, id, short_id}) {
      if (candidate != nullptr && IsSameText(candidate, name)) return voices[i]->name;
    }
  }
  return "";
}

std::string DayNumberName(DateTime t) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", t);
  return ReplaceChar(text, '.', '_') + ".wav";
}

}  // namespace

bool SpeakToWav(std::string_view voice, std::string_view utf8_text, int rate, std::string& wav) {
  std::lock_guard<std::mutex> lock(EngineMutex());
  const int hz = EngineRate();
  if (hz <= 0) return false;
  std::string chosen = voice.empty() ? "" : FindVoice(voice);
  if (chosen.empty()) chosen = FindVoice(kDefaultVoice);
  if (chosen.empty() || espeak_SetVoiceByName(chosen.c_str()) != EE_OK) {
    espeak_SetVoiceByName("default");
  }
  rate = std::max(-10, std::min(10, rate));
  const int wpm = static_cast<int>(std::lround(175 * std::pow(3.0, rate / 10.0)));
  espeak_SetParameter(espeakRATE, std::max(80, std::min(450, wpm)), 0);
  Sink sink;
  sink.limit = static_cast<size_t>(hz) * kMostAudioSeconds;
  const std::string text(utf8_text);
  if (espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                   &sink) != EE_OK ||
      espeak_Synchronize() != EE_OK || sink.cut) {
    return false;
  }
  wav = WavBytes(sink.samples, hz);
  return true;
}

SpeechService::SpeechService(MainWindow& window)
    : window_(window), voice_folder_(JoinPath(window.data_root(), "voice")) {
  thread_ = std::thread([this] { Run(); });
}

SpeechService::~SpeechService() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// A name from the clock; two requests in one clock step get different names. Call with mu_.
std::string SpeechService::NewFileName() {
  DateTime t = Now();
  if (t <= last_time_) t = last_time_ + 1e-10;
  std::string name = DayNumberName(t);
  for (int i = 0; i < 100000 && (name == last_name_ || FileExists(JoinPath(voice_folder_, name)));
       ++i) {
    t += 1e-10;
    name = DayNumberName(t);
  }
  last_time_ = t;
  last_name_ = name;
  return name;
}

std::string SpeechService::Queue(std::string voice, std::string speed, std::string text) {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (queue_.size() >= kMaxQueued) return "";
    name = NewFileName();
    queue_.push_back(voice + "=" + speed + "=" + name + "=" + CutToByteWidth(text, kMaxTextBytes));
  }
  cv_.notify_all();
  return name;
}

std::string SpeechService::QueueSpeak(const std::vector<HttpField>& fields) {
  return Queue(FieldValue(fields, "vname"), FieldValue(fields, "vspeed"),
               FieldValue(fields, "txt"));
}

std::string SpeechService::SpeechTest() {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(mu_);
    name = NewFileName();
    queue_.push_back("==" + name + "=" + kHello + name);
  }
  window_.Addmsg(name);
  cv_.notify_all();
  return name;
}

std::string SpeechService::FileOf(const std::vector<HttpField>& fields) const {
  const std::string name = FieldValue(fields, "filename");
  return IsSafeName(name) ? JoinPath(voice_folder_, name) : "";
}

std::string SpeechService::ChkSpeakFile(const std::vector<HttpField>& fields) const {
  const std::string file = FileOf(fields);
  if (file.empty() || !FileExists(file + ".wzp")) return "";
  return FieldValue(fields, "filename") + ".wzp";
}

std::string SpeechService::GetSpeakFile(const std::vector<HttpField>& fields) const {
  const std::string file = FileOf(fields);
  return !file.empty() && FileExists(file) ? file : "";
}

std::string SpeechService::DelSpeakFile(const std::vector<HttpField>& fields) const {
  const std::string file = FileOf(fields);
  if (file.empty()) return "";
  const bool existed = FileExists(file);
  if (existed) DeleteFileAt(file);
  if (FileExists(file + ".wzp")) DeleteFileAt(file + ".wzp");
  return existed ? "1" : "";
}

void SpeechService::CleanVoiceFolder(DateTime now) const {
  for (const DirEntry& e : ListDir(voice_folder_)) {
    if (e.is_dir) continue;
    const DateTime made = ToFloat(ReplaceChar(StrBefore(".", e.name), '_', '.'));
    if ((now - made) * 24 * 60 <= kCleanMinutes) continue;
    const std::string file = JoinPath(voice_folder_, e.name);
    if (FileExists(file)) DeleteFileAt(file);
    if (FileExists(file + ".wzp")) DeleteFileAt(file + ".wzp");
  }
}

void SpeechService::WaitIdle() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return (queue_.empty() && !busy_) || stop_; });
}

void SpeechService::Speak(const std::string& line) {
  std::string voice = StrBefore("=", line);
  std::string rest = StrAfter("=", line);
  const std::string speed = StrBefore("=", rest);
  rest = StrAfter("=", rest);
  const std::string name = StrBefore("=", rest);
  const std::string text = StrAfter("=", rest);
  if (IsSameText(voice, "lily") || IsSameText(voice, "liang")) voice = "VW " + voice;
  if (!IsSafeName(name)) return;
  if (!ForceDirectories(voice_folder_)) throw std::runtime_error("no voice folder");
  std::string wav;
  if (!SpeakToWav(GbkToUtf8(voice), GbkToUtf8(text), StrToIntSafe(speed), wav)) {
    throw std::runtime_error("speech engine failed");
  }
  const std::string file = JoinPath(voice_folder_, name);
  if (!ReplaceFileWhole(file, wav)) throw std::runtime_error("sound file not written");
  // The packed copy says the sound is ready: it appears whole, after the sound file.
  const std::string part = file + ".wzp.~part";
  if (!PackFile(file, part) || !RenameNoReplace(part, file + ".wzp")) {
    DeleteFileAt(part);
    throw std::runtime_error("packed sound file not written");
  }
}

void SpeechService::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (true) {
    cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) break;
    std::string line = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    try {
      Speak(line);
    } catch (...) {
      window_.ReportException();  // logged; the next text is spoken all the same
    }
    lock.lock();
    busy_ = false;
    cv_.notify_all();
  }
  busy_ = false;
  cv_.notify_all();
}

SpeechService& InstallSpeech(MainWindow& window) {
  SpeechService& service = window.Install(std::make_shared<SpeechService>(window));
  window.SetTimerWork(ServerTimer::kDelVoice, [&service] { service.CleanVoiceFolder(Now()); });
  return service;
}

SpeechService* SpeechOf(MainWindow& window) { return window.Service<SpeechService>(); }

void SpeechRoute(MainWindow& window, const HttpRequest& q, HttpReply& r) {
  SpeechService* speech = SpeechOf(window);
  if (speech == nullptr) return;
  if (IsSameText(q.path, "/mySpeak")) {
    r.body = speech->QueueSpeak(q.fields);
  } else if (IsSameText(q.path, "/chk_mySpeak")) {
    r.body = speech->ChkSpeakFile(q.fields);
  } else if (IsSameText(q.path, "/del_mySpeak")) {
    r.body = speech->DelSpeakFile(q.fields);
  } else if (IsSameText(q.path, "/get_mySpeak")) {
    r.body.clear();
    const std::string file = speech->GetSpeakFile(q.fields);
    if (!file.empty()) {
      r.file_path = file;
      r.content_type = "audio/wav";
    }
  }
}

}  // namespace qirn
