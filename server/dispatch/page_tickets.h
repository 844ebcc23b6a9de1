// Tickets that stand for an operator's password in the WeChat pages. A page that signs an
// operator in, or that hands a signed-in operator to its scripts, carries a ticket and never
// the password; the main pages take a live ticket of that operator of that book in its place.
#pragma once
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace qirn {

class MainWindow;

class PageTickets {
 public:
  static constexpr std::chrono::hours kLife{12};
  static constexpr size_t kMostTickets = 100000;

  // A new ticket for the key (the kind of book, the group, the book and the operator).
  std::string Issue(std::string_view key);
  // True when the ticket was issued for the key and has not run out.
  bool Valid(std::string_view key, std::string_view ticket);
  // True when the ticket was issued, for whatever key, and has not run out.
  bool Live(std::string_view ticket);
  // Ends the ticket when it was issued for the key (a signing out); anything else is left.
  void Revoke(std::string_view key, std::string_view ticket);
  // True when the ticket was ended by its operator signing out (within the ticket's life):
  // unlike one that ran out or was lost with a restart.
  bool SignedOut(std::string_view ticket);

  // A text of a ticket's shape ("t" and 64 lower-case hex digits), live or not: what a page's
  // address carries in `pass` once its operator signed in.
  static bool LooksLikeTicket(std::string_view text);

  // The key of an operator of a book (names compared without regard to ASCII case).
  static std::string Key(std::string_view kind, std::string_view group, std::string_view book,
                         std::string_view op);

 private:
  struct Entry {
    std::string key;
    std::chrono::steady_clock::time_point until;
  };
  std::mutex mu_;
  std::map<std::string, Entry> by_ticket_;
  std::map<std::string, std::chrono::steady_clock::time_point> signed_out_;  // until when
};

// The window's tickets; made and installed with the gateway routes.
PageTickets& TicketsOf(MainWindow& window);

// The password a command checks for an operator of a book: the operator's own password (from
// `operators`, lines name TAB password ...) when `given` is a live ticket of that operator,
// else `given` as it stands. A window without tickets takes `given` as it stands.
std::string PasswordOrTicket(MainWindow& window, std::string_view kind, std::string_view group,
                             std::string_view book, std::string_view op, const std::string& given,
                             const std::string& operators);

}  // namespace qirn
