// What durable commands leave held in the books of the pools goes into their files in the
// background, never in a command's reply path: once a book has had no command for a short
// while, and at once when its log is due a checkpoint.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace qirn {

class BookSettler {
 public:
  // What a book needs done: nothing more, or a checkpoint of its log.
  enum class Need { kNone, kSettle, kCheckpoint };
  // Does the work on the book of `key` (a pool's slot as the caller numbers them): kSettle or
  // kCheckpoint when it could not yet (the book busy, its sync not yet done), and it is tried
  // again shortly; kNone when done, or when nothing is left to do.
  using Work = std::function<Need(int key, Need need)>;

  // A book is settled once it has had no command for this long.
  static constexpr std::chrono::milliseconds kIdle{20};

  explicit BookSettler(Work work);
  ~BookSettler();
  BookSettler(const BookSettler&) = delete;
  BookSettler& operator=(const BookSettler&) = delete;

  // A command let go of the book of `key` leaving writes held in it.
  void Note(int key, Need need);
  // Ends the thread (after the work it is doing); later notes are let be.
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Due {
    Clock::time_point at;  // when the work is next tried
    Need need;
  };
  void Run();

  Work work_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::map<int, Due> due_;  // guarded by mu_
  bool stop_ = false;       // guarded by mu_
  std::thread thread_;      // started with the first note
};

}  // namespace qirn
