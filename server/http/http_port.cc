// One port's event loops and their keeper, and the memory budget of waiting replies.
// The keeper never touches a connection's steps: it only ends a connection that is late, from
// outside, and adds a thread to a loop whose threads are all kept in routes.
#include "server/http/http_port.h"

#include <system_error>

#include "server/http/http_host.h"

namespace qirn {
namespace {

// How long a loop's only free thread may stay in a route before another thread takes the loop.
constexpr std::chrono::milliseconds kRouteGrace{10};
// How often the keeper looks for connections past their deadlines.
constexpr std::chrono::milliseconds kDeadlineSweep{100};
// Looks at the loops this many times a second while routes keep them; then sleeps.
constexpr std::chrono::milliseconds kKeeperTick{5};
constexpr int kQuietTicks = 20;
// How long a thread that left its loop waits to be handed to another before it ends.
constexpr std::chrono::seconds kSpareWait{30};

}  // namespace

// ---- the reply budget ----

HttpServers::ReplyBudget::Ticket HttpServers::ReplyBudget::Wait(
    std::weak_ptr<PortConnection> owner, uint64_t serial, size_t bytes) {
  Ticket t;
  {
    std::lock_guard<std::mutex> lock(mu);
    t = waiting.insert(waiting.end(), {std::move(owner), serial, bytes, Ticks()});
  }
  // Replies held while none of them was yet in the list could pass the budget together: the
  // one entered last makes the room.
  if (held.load() > limit) MakeRoom(&*t);
  return t;
}

void HttpServers::ReplyBudget::Progress(Ticket t) {
  std::lock_guard<std::mutex> lock(mu);
  t->progress = Ticks();
}

void HttpServers::ReplyBudget::Done(Ticket t) {
  std::lock_guard<std::mutex> lock(mu);
  if (t->dropping) dropping -= t->bytes;
  waiting.erase(t);
}

void HttpServers::ReplyBudget::MakeRoom(const Waiting* spared) {
  std::vector<std::pair<std::shared_ptr<PortConnection>, uint64_t>> victims;
  {
    std::lock_guard<std::mutex> lock(mu);
    while (held.load() > limit + dropping) {
      Waiting* oldest = nullptr;
      for (Waiting& w : waiting) {
        if (!w.dropping && &w != spared && (oldest == nullptr || w.progress < oldest->progress)) {
          oldest = &w;
        }
      }
      if (oldest == nullptr) break;
      oldest->dropping = true;
      dropping += oldest->bytes;
      if (auto owner = oldest->owner.lock()) victims.emplace_back(std::move(owner), oldest->serial);
    }
  }
  // Outside the lock: the last hold of a connection may be among these.
  for (auto& [owner, serial] : victims) owner->DropForBudget(serial);
}

// ---- the body budget's large forms ----

bool HttpServers::BodyBudget::AdmitLocked(size_t bytes) {
  if (!TryHold(bytes)) {
    if (forms > 0) return false;
    Hold(bytes);  // alone, a form larger than the room is let in all the same
  }
  ++forms;
  return true;
}

std::shared_ptr<HttpServers::BodyBudget::FieldRoom> HttpServers::BodyBudget::AdmitOrWait(
    const void* port, size_t bytes, Resume resume) {
  std::lock_guard<std::mutex> lock(mu);
  if (waiting.empty() && AdmitLocked(bytes)) return std::make_shared<FieldRoom>(*this, bytes);
  waiting.push_back({port, bytes, std::move(resume)});
  return nullptr;
}

void HttpServers::BodyBudget::EndForm(size_t bytes) {
  std::lock_guard<std::mutex> lock(mu);
  Release(bytes);
  --forms;
  // The port of a waiting form cannot close while its resume runs: its close takes this lock.
  while (!waiting.empty() && AdmitLocked(waiting.front().bytes)) {
    Waiting next = std::move(waiting.front());
    waiting.pop_front();
    next.resume(std::make_shared<FieldRoom>(*this, next.bytes));
  }
}

void HttpServers::BodyBudget::Forget(const void* port) {
  std::deque<Waiting> gone;
  {
    std::lock_guard<std::mutex> lock(mu);
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (it->port == port) {
        gone.push_back(std::move(*it));
        it = waiting.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Their connections go here, outside the lock.
}

// ---- one port ----

bool HttpServers::Server::IsQuick(const HttpRequest& request) const {
  return role == 8008 && !window.IsDesktopRoute(request.path);
}

void HttpServers::Server::Serve(HttpRequest& request, HttpReply& reply) {
  switch (role) {
    case 8008: HandleDesktopRequest(window, request, reply); break;
    case 8009: HandleGatewayRequest(window, request, reply); break;
    case 80: HandleOfficeRequest(window, request, reply); break;
    default: HandleUploadRequest(window, request, reply); break;
  }
}

std::list<PortConnection*>::iterator HttpServers::Server::Join(PortConnection* c) {
  std::list<PortConnection*>::iterator at;
  {
    std::lock_guard<std::mutex> lock(connections_mu);
    at = connections.insert(connections.end(), c);
  }
  // A keeper asleep with no connection to watch wakes for the first one.
  if (connection_count.fetch_add(1) == 0) WakeKeeper();
  return at;
}

void HttpServers::Server::Leave(std::list<PortConnection*>::iterator at) {
  std::lock_guard<std::mutex> lock(connections_mu);
  connections.erase(at);
  --connection_count;
}

bool HttpServers::Server::AddRunner(EventLoop& loop) {
  ++loop.runners;
  {
    std::lock_guard<std::mutex> lock(spares_mu);
    if (!spares.empty()) {
      Spare* spare = spares.back();
      spares.pop_back();
      --spare_count;
      spare->loop = &loop;
      spare->handed.notify_one();
      return true;
    }
  }
  ++threads;
  try {
    std::thread([this, &loop] { Run(&loop); }).detach();
    return true;
  } catch (const std::system_error&) {
    // Out of threads: the loop goes on with those it has.
    --loop.runners;
    Retire();
    return false;
  }
}

void HttpServers::Server::Run(EventLoop* loop) {
  while (loop != nullptr && RunLoop(*loop)) loop = WaitAsSpare();
  Retire();
}

bool HttpServers::Server::RunLoop(EventLoop& loop) {
  for (;;) {
    try {
      if (loop.io.run_one() == 0) break;
    } catch (...) {
      // A failure inside one connection's step must not end the loop.
    }
    if (loop.io.stopped()) break;
    // Back from a route to a loop that has a free thread: this one leaves.
    int runners = loop.runners.load();
    if (runners - loop.in_routes.load() > 1 &&
        loop.runners.compare_exchange_strong(runners, runners - 1)) {
      return true;
    }
  }
  --loop.runners;
  return false;
}

EventLoop* HttpServers::Server::WaitAsSpare() {
  Spare me;
  std::unique_lock<std::mutex> lock(spares_mu);
  if (spares_closed) return nullptr;
  spares.push_back(&me);
  ++spare_count;
  me.handed.wait_for(lock, kSpareWait, [&] { return me.loop != nullptr || spares_closed; });
  if (me.loop == nullptr) {
    spares.erase(std::find(spares.begin(), spares.end(), &me));
    --spare_count;
  }
  return me.loop;
}

void HttpServers::Server::Retire() {
  std::lock_guard<std::mutex> lock(threads_mu);
  --threads;
  threads_cv.notify_all();  // the last step that touches the port
}

void HttpServers::Server::WakeKeeper() {
  if (!keeper_parked.load()) return;
  std::lock_guard<std::mutex> lock(keeper_mu);
  keeper_cv.notify_one();
}

bool HttpServers::Server::AnyStuck() const {
  return std::any_of(loops.begin(), loops.end(),
                     [](const auto& l) { return l->stuck_since.load() != 0; });
}

bool HttpServers::Server::GiveRunners() {
  const int64_t now = Ticks();
  bool stuck = false;
  for (auto& l : loops) {
    const int64_t since = l->stuck_since.load();
    if (since == 0) continue;
    stuck = true;
    if (now - since >= TicksOf(kRouteGrace) && l->runners.load() <= l->in_routes.load() &&
        threads.load() - spare_count.load() < most_threads) {
      l->stuck_since.store(0);
      AddRunner(*l);
    }
  }
  return stuck;
}

void HttpServers::Server::ExpireLate() {
  const int64_t now = Ticks();
  std::lock_guard<std::mutex> lock(connections_mu);
  for (PortConnection* c : connections) c->ExpireIfLate(now);
}

// While routes keep loops it looks every tick; otherwise it wakes for the deadlines while the
// port has connections, and sleeps while it has none.
void HttpServers::Server::Keep() {
  std::unique_lock<std::mutex> lock(keeper_mu);
  int64_t next_sweep = Ticks() + TicksOf(kDeadlineSweep);
  int quiet = 0;
  while (!closing) {
    const bool stuck = GiveRunners();
    if (Ticks() >= next_sweep) {
      ExpireLate();
      next_sweep = Ticks() + TicksOf(kDeadlineSweep);
    }
    quiet = stuck ? 0 : std::min(quiet + 1, kQuietTicks);
    if (quiet < kQuietTicks) {
      keeper_cv.wait_for(lock, kKeeperTick);
      continue;
    }
    keeper_parked.store(true);
    const auto woken = [this] { return closing || AnyStuck(); };
    if (connection_count.load() > 0) {
      keeper_cv.wait_for(lock, kDeadlineSweep, woken);
    } else {
      keeper_cv.wait(lock, [&] { return woken() || connection_count.load() > 0; });
    }
    keeper_parked.store(false);
    if (AnyStuck()) quiet = 0;
  }
}

void HttpServers::Server::Close() {
  boost::asio::post(loops[0]->io, [this] {
    boost::system::error_code ec;
    acceptor->close(ec);
  });
  for (auto& loop : loops) loop->io.stop();
  {
    std::lock_guard<std::mutex> lock(keeper_mu);
    closing = true;
  }
  keeper_cv.notify_all();
  if (keeper.joinable()) keeper.join();
  {
    std::lock_guard<std::mutex> lock(spares_mu);
    spares_closed = true;
    for (Spare* spare : spares) spare->handed.notify_one();
  }
  std::unique_lock<std::mutex> lock(threads_mu);
  threads_cv.wait(lock, [this] { return threads.load() == 0; });
  bodies.Forget(this);
}

}  // namespace qirn
