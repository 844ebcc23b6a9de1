// The background settling of the pools' books: a thread, started with the first note, that
// takes each noted book once it is due and has its held writes put into its files.
#include "server/dispatch/book_settler.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace qirn {
namespace {

// A book found busy, or not yet synced, is tried again after this long (a checkpoint sooner).
constexpr std::chrono::milliseconds kRetry{5};
constexpr std::chrono::milliseconds kCheckpointRetry{1};

}  // namespace

BookSettler::BookSettler(Work work) : work_(std::move(work)) {}

BookSettler::~BookSettler() { Stop(); }

void BookSettler::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void BookSettler::Note(int key, Need need) {
  if (need == Need::kNone) return;
  const Clock::time_point now = Clock::now();
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) return;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    // The thread waits for the earliest book due; it is woken only when this one is due sooner.
    wake = due_.empty() || need == Need::kCheckpoint;
    auto [it, fresh] = due_.try_emplace(key, Due{now + kIdle, need});
    if (!fresh) {
      Due& d = it->second;
      if (need == Need::kCheckpoint) {
        d = Due{now, need};
      } else if (d.need != Need::kCheckpoint) {
        d.at = now + kIdle;  // still in use: idle from now on
      }
    } else if (need == Need::kCheckpoint) {
      it->second.at = now;
    }
  }
  if (wake) wake_.notify_one();
}

void BookSettler::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  std::vector<std::pair<int, Need>> ready;
  while (!stop_) {
    if (due_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    ready.clear();
    for (auto it = due_.begin(); it != due_.end();) {
      if (it->second.at <= now) {
        ready.emplace_back(it->first, it->second.need);
        it = due_.erase(it);
      } else {
        next = std::min(next, it->second.at);
        ++it;
      }
    }
    if (ready.empty()) {
      wake_.wait_until(lock, next);
      continue;
    }
    lock.unlock();
    for (auto& [key, need] : ready) {
      try {
        need = work_(key, need);
      } catch (...) {
        need = Need::kNone;  // the work reports its own failures; the book is not tried again
      }
    }
    lock.lock();
    const Clock::time_point after = Clock::now();
    for (const auto& [key, need] : ready) {
      if (need == Need::kNone) continue;
      const Clock::time_point at = after + (need == Need::kCheckpoint ? kCheckpointRetry : kRetry);
      // A note that came meanwhile stands; a checkpoint still owed is kept with it.
      auto [it, fresh] = due_.try_emplace(key, Due{at, need});
      if (!fresh && need == Need::kCheckpoint) it->second.need = need;
    }
  }
}

}  // namespace qirn
