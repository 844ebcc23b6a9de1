// The tickets of the WeChat pages: random, lower-case hex, kept in memory for their life.
#include "server/dispatch/page_tickets.h"

#include <random>

#include "common/text.h"
#include "server/window/main_window.h"

namespace qirn {

// Only group, book and operator go through FoldedText, so two requests that differ just in the
// case of those names get the same key; the kind is taken as given, and the tab separators keep
// the four fields apart.
std::string PageTickets::Key(std::string_view kind, std::string_view group, std::string_view book,
                             std::string_view op) {
  return std::string(kind) + "\t" + FoldedText(group) + "\t" + FoldedText(book) + "\t" +
         FoldedText(op);
}

bool PageTickets::LooksLikeTicket(std::string_view text) {
  // 65 characters: the "t" that Issue puts first, then the 64 lower-case hex digits it appends (8
  // draws of 8 digits).
  if (text.size() != 65 || text[0] != 't') return false;
  for (char c : text.substr(1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string PageTickets::Issue(std::string_view key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string ticket = "t";
  for (int i = 0; i < 8; ++i) {
    // Each 32-bit draw gives 8 hex digits, lowest nibble first: the draw 0x1234abcd appends
    // "dcba4321".
    const uint32_t r = random();
    for (int k = 0; k < 8; ++k) ticket += kHex[(r >> (4 * k)) & 15];
  }
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mu_);
  // Expired tickets are only swept here, on issuing. If the map is still full after that, the
  // ticket that sorts first is dropped, live or not, so the map never exceeds kMostTickets.
  std::erase_if(by_ticket_, [&](const auto& e) { return e.second.until <= now; });
  if (by_ticket_.size() >= kMostTickets) by_ticket_.erase(by_ticket_.begin());
  by_ticket_[ticket] = {std::string(key), now + kLife};
  return ticket;
}

bool PageTickets::Valid(std::string_view key, std::string_view ticket) {
  std::lock_guard<std::mutex> lock(mu_);
  // Entries that have expired stay in the map until the next Issue, so the time check below is
  // needed and not only the lookup.
  auto it = by_ticket_.find(std::string(ticket));
  return it != by_ticket_.end() && it->second.key == key &&
         it->second.until > std::chrono::steady_clock::now();
}

bool PageTickets::Live(std::string_view ticket) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = by_ticket_.find(std::string(ticket));
  return it != by_ticket_.end() && it->second.until > std::chrono::steady_clock::now();
}

void PageTickets::Revoke(std::string_view key, std::string_view ticket) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = by_ticket_.find(std::string(ticket));
  // A ticket whose key does not match stays live: one operator cannot end another's ticket.
  if (it == by_ticket_.end() || it->second.key != key) return;
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(signed_out_, [&](const auto& e) { return e.second <= now; });
  if (signed_out_.size() >= kMostTickets) signed_out_.erase(signed_out_.begin());
  // Kept only until the ticket would have expired anyway, so SignedOut can tell a sign-out from a
  // ticket that ran out. This map is swept and capped the same way as in Issue.
  signed_out_[it->first] = it->second.until;
  by_ticket_.erase(it);
}

bool PageTickets::SignedOut(std::string_view ticket) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = signed_out_.find(std::string(ticket));
  return it != signed_out_.end() && it->second > std::chrono::steady_clock::now();
}

std::string PasswordOrTicket(MainWindow& window, std::string_view kind, std::string_view group,
                             std::string_view book, std::string_view op, const std::string& given,
                             const std::string& operators) {
  PageTickets* tickets = window.Service<PageTickets>();
  // Anything that is not a valid ticket for this exact key, including a real password, is passed
  // through unchanged.
  if (!tickets || !tickets->Valid(PageTickets::Key(kind, group, book, op), given)) return given;
  for (const std::string& line : SplitLines(operators)) {
    // The operator is matched on the trimmed first tab field, ignoring case; if it is not listed,
    // the ticket text itself is returned.
    if (IsSameText(Trim(TabField(line, 0)), Trim(std::string(op)))) return TabField(line, 1);
  }
  return given;
}

PageTickets& TicketsOf(MainWindow& window) {
  if (PageTickets* tickets = window.Service<PageTickets>()) return *tickets;
  // Routes are installed before the window starts: this runs then, on one thread.
  return window.Install(std::make_shared<PageTickets>());
}

}  // namespace qirn
