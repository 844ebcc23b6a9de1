// Inside the HTTP servers: one port's event loops, the threads that run them and the keeper
// that watches both, and the memory budget of the replies waiting for their clients. Used by
// http_servers.cc (opening, accepting) and http_connection.cc (one connection's steps).
#pragma once
#include <algorithm>
#include <atomic>
#include <utility>  // before Boost.Asio, which uses std::exchange

#include <boost/asio.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/http/http_servers.h"

namespace qirn {

// Steady-clock ticks: the deadlines of connections and the waits of loops.
inline int64_t Ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
inline int64_t TicksOf(std::chrono::milliseconds ms) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(ms).count();
}

// What the port's keeper and the reply budget may do to a connection from another thread.
class PortConnection {
 public:
  virtual ~PortConnection() = default;
  // Ends the connection when what it waits for (a head, a piece of body, the client's taking
  // of a reply) is past its deadline.
  virtual void ExpireIfLate(int64_t now) = 0;
  // Resets the connection when `serial` is still the reply it is writing.
  virtual void DropForBudget(uint64_t serial) = 0;
};

// One event loop of a port: the connections it was given and the threads that run it. One
// thread runs it and makes the replies of its requests itself; while that thread is kept in a
// route past a short grace, the port's keeper adds another, and a thread back from a route
// leaves when the loop has a free one already (it waits a while as the port's spare, which the
// keeper hands to the next loop that needs one, rather than a thread started for each). A
// connection has one step pending at a time, so two threads of a loop never work on one
// connection together.
struct EventLoop {
  // Connections given to the loop and not yet gone (first: a connection the loop's end
  // releases still counts itself out).
  std::atomic<int> connections{0};
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> open{
      io.get_executor()};
  std::atomic<int> runners{0};    // threads running the loop, those in a route counted
  std::atomic<int> in_routes{0};  // threads of the loop in a route
  // When the loop's last free thread went into a route; 0 while one is free.
  std::atomic<int64_t> stuck_since{0};
};

// Every reply is counted from when it is made until its last byte is written (a file is sent
// from disk and not counted): while its route runs, by the large blocks the route's thread
// holds (common/reply_memory.h), then by the room its buffer takes. A large reply
// joins the list of waiting replies before its first byte is written, a smaller one when the
// client did not take it at once; each carries the time its client last took some of it. When
// the total passes the budget, the connections whose replies have waited longest without
// progress are reset, freeing their replies, until it fits again; the reply that made the
// total pass is never among them, so that a reply that alone passes the budget is still sent.
struct HttpServers::ReplyBudget {
  struct Waiting {
    std::weak_ptr<PortConnection> owner;
    uint64_t serial;
    size_t bytes;
    int64_t progress;  // when its client last took some of it
    bool dropping = false;
  };
  using Ticket = std::list<Waiting>::iterator;

  explicit ReplyBudget(size_t limit) : limit(limit) {}

  void Hold(size_t bytes) {
    if (held.fetch_add(bytes) + bytes > limit) MakeRoom();
  }
  void Release(size_t bytes) { held.fetch_sub(bytes); }
  // Enters a reply already held into the list; past the budget, room is made at once, the
  // entered reply spared.
  Ticket Wait(std::weak_ptr<PortConnection> owner, uint64_t serial, size_t bytes);
  void Progress(Ticket t);
  void Done(Ticket t);
  void MakeRoom(const Waiting* spared = nullptr);

  const size_t limit;
  std::atomic<size_t> held{0};
  std::mutex mu;
  std::list<Waiting> waiting;  // guarded by mu
  size_t dropping = 0;         // bytes of waiting replies being dropped; guarded by mu
};

// The request bodies held in memory, counted by the room reserved for them from when they
// start to arrive until their request is done. A body that would take the total past the
// limit goes to a file instead.
// A large form is read into its fields only with room for them as well: when they do not fit
// beside what is held and another large form is being answered, its body waits in its file,
// holding nothing, and the forms waiting are let in one after another, in order, as the
// answered ones end. One form larger than all the room is let in when no other is answered.
struct HttpServers::BodyBudget {
  explicit BodyBudget(size_t limit) : limit(limit) {}

  // The room of one large form's fields; given back when it goes.
  class FieldRoom {
   public:
    FieldRoom(BodyBudget& budget, size_t bytes) : budget_(budget), bytes_(bytes) {}
    ~FieldRoom() { budget_.EndForm(bytes_); }
    FieldRoom(const FieldRoom&) = delete;
    FieldRoom& operator=(const FieldRoom&) = delete;

   private:
    BodyBudget& budget_;
    size_t bytes_;
  };
  // Called with the room once a waiting form is let in (under the budget's lock: it only hands
  // the room on to the form's own loop).
  using Resume = std::function<void(std::shared_ptr<FieldRoom>)>;

  // The room for a form's fields of `bytes`; null when the form waits, and `resume` is called
  // when it is let in. `port` names the waiting form's port for Forget.
  std::shared_ptr<FieldRoom> AdmitOrWait(const void* port, size_t bytes, Resume resume);
  // The forms of a port that closes wait no more.
  void Forget(const void* port);
  size_t FormsWaiting() {
    std::lock_guard<std::mutex> lock(mu);
    return waiting.size();
  }

  // False, holding nothing, when `bytes` more would pass the limit.
  bool TryHold(size_t bytes) {
    size_t now = held.load();
    do {
      if (now + bytes > limit) return false;
    } while (!held.compare_exchange_weak(now, now + bytes));
    return true;
  }
  void Hold(size_t bytes) { held.fetch_add(bytes); }
  void Release(size_t bytes) { held.fetch_sub(bytes); }

  const size_t limit;
  std::atomic<size_t> held{0};

 private:
  struct Waiting {
    const void* port;
    size_t bytes;
    Resume resume;
  };
  bool AdmitLocked(size_t bytes);
  void EndForm(size_t bytes);

  std::mutex mu;
  std::deque<Waiting> waiting;  // guarded by mu
  int forms = 0;                // large forms let in and not yet ended; guarded by mu
};

// One port: its settings, its event loops and their keeper, its connections.
struct HttpServers::Server {
  Server(HttpHost& w, int r, ReplyBudget& b, BodyBudget& bodies)
      : window(w), role(r), budget(b), bodies(bodies) {}

  HttpHost& window;
  const int role;
  ReplyBudget& budget;
  BodyBudget& bodies;
  int bound_port = 0;
  std::chrono::milliseconds head_deadline{0};
  std::chrono::milliseconds body_pause{0};
  std::chrono::milliseconds write_pause{0};
  size_t form_cap = 0;
  size_t other_cap = 0;
  std::string spool_folder;  // port 8010's bodies, and those past the body budget
  int most_threads = 0;      // threads of all loops together, those in routes counted

  // Connections still queued in the loops are released when the loops go: what they count on
  // comes first.
  std::mutex connections_mu;  // guards `connections`; a connection leaves it as it goes
  std::list<PortConnection*> connections;
  std::atomic<int> connection_count{0};
  std::atomic<int> threads{0};  // spares included
  // Threads that left a loop, each waiting a while to be handed to another (most recent last).
  struct Spare {
    EventLoop* loop = nullptr;  // the loop it is handed to
    std::condition_variable handed;
  };
  std::mutex spares_mu;  // guards `spares`, each Spare's loop and `spares_closed`
  std::vector<Spare*> spares;
  std::atomic<int> spare_count{0};  // spares.size(), read without the lock
  bool spares_closed = false;
  std::mutex threads_mu;  // with threads_cv: the close waits for the last thread
  std::condition_variable threads_cv;
  std::mutex keeper_mu;  // guards `closing`; with keeper_cv wakes the keeper
  std::condition_variable keeper_cv;
  std::atomic<bool> keeper_parked{false};
  bool closing = false;
  std::thread keeper;
  // One event loop a core; the acceptor hands connections round.
  std::vector<std::unique_ptr<EventLoop>> loops;
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor;  // on the first loop
  std::unique_ptr<boost::asio::steady_timer> accept_pause;    // on the first loop
  size_t next_loop = 0;  // touched by the accepting chain only
  // The loop with the fewest connections, the first such from next_loop on.
  EventLoop& QuietestLoop();

  void Accept();
  // True when the request's reply is made at once: port 8008's answer to a path outside its
  // route table touches no book and never waits.
  bool IsQuick(const HttpRequest& request) const;
  // The reply of one request, made by the port's routes.
  void Serve(HttpRequest& request, HttpReply& reply);

  // Runs a route on the loop's thread, telling the keeper when no free thread is left.
  template <typename Fn>
  void RunRoute(EventLoop& loop, Fn&& fn) {
    struct InRoute {
      explicit InRoute(HttpServers::Server& port, EventLoop& l) : loop(l) {
        if (loop.in_routes.fetch_add(1) + 1 >= loop.runners.load()) {
          int64_t none = 0;
          loop.stuck_since.compare_exchange_strong(none, Ticks());
          port.WakeKeeper();
        }
      }
      ~InRoute() {
        if (loop.in_routes.fetch_sub(1) - 1 < loop.runners.load()) loop.stuck_since.store(0);
      }
      EventLoop& loop;
    } in_route(*this, loop);
    fn();
  }

  // A connection joins the port (the keeper watches its deadlines) and leaves it as it goes.
  std::list<PortConnection*>::iterator Join(PortConnection* c);
  void Leave(std::list<PortConnection*>::iterator at);

  // A spare handed to the loop, else a thread started for it; false when none could be had.
  bool AddRunner(EventLoop& loop);
  // A thread's life: the loops it is given in turn, then its end.
  void Run(EventLoop* loop);
  // Runs the loop until this thread leaves it; false when the loop stopped.
  bool RunLoop(EventLoop& loop);
  // Waits as a spare for a loop to be handed over; nullptr when none came.
  EventLoop* WaitAsSpare();
  void Keep();
  void WakeKeeper();
  // Ends the loops, the keeper and every thread; routes running finish first.
  void Close();

 private:
  void Retire();
  bool AnyStuck() const;
  bool GiveRunners();  // true when a loop is kept in a route
  void ExpireLate();
};

// Takes a connection accepted on the port's loop and begins reading its first request.
void StartConnection(boost::asio::ip::tcp::socket socket, HttpServers::Server& port,
                     EventLoop& loop);

}  // namespace qirn
