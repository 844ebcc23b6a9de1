// Office login sessions: tokens from the system's random source, idle time-out on the
// system clock (so tests can move it), one lock around the table.
#include "office/office_sessions.h"

#include <random>

#include "common/text.h"

namespace qirn {

void OfficeSessions::SetIdleMinutes(int minutes) {
  std::lock_guard<std::mutex> lock(mu_);
  // Zero or a negative value falls back to kDefaultIdleMinutes.
  idle_minutes_ = minutes > 0 ? minutes : kDefaultIdleMinutes;
}

std::string OfficeSessions::Create(std::string_view staff) {
  static const char* kHex = "0123456789abcdef";
  std::random_device random;  // the kernel's random source
  std::string token;
  // Eight draws, each giving its low 32 bits as eight hex digits from the lowest nibble up, make
  // the 64-digit token.
  for (int i = 0; i < 8; ++i) {
    uint32_t word = random();
    for (int k = 0; k < 8; ++k) {
      token += kHex[word & 15];
      word >>= 4;
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  const DateTime now = Now();
  // Each new session also sweeps out idle ones, so abandoned logins do not pile up in the table.
  DropIdleLocked(now);
  sessions_[token] = Session{std::string(staff), now};
  return token;
}

std::optional<std::string> OfficeSessions::Find(std::string_view token) {
  if (token.empty()) return std::nullopt;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = sessions_.find(token);
  if (it == sessions_.end()) return std::nullopt;
  const DateTime now = Now();
  // DateTime counts days, so minutes are divided by 1440: 30 minutes is about 0.0208 days. A
  // session idle exactly that long is still live.
  if (now - it->second.last_use > idle_minutes_ / 1440.0) {
    sessions_.erase(it);
    return std::nullopt;
  }
  it->second.last_use = now;
  return it->second.staff;
}

void OfficeSessions::Drop(std::string_view token) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = sessions_.find(token);
  if (it != sessions_.end()) sessions_.erase(it);
}

void OfficeSessions::DropStaff(std::string_view staff) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = IsSameText(it->second.staff, staff) ? sessions_.erase(it) : std::next(it);
  }
}

// The caller must already hold mu_.
void OfficeSessions::DropIdleLocked(DateTime now) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = now - it->second.last_use > idle_minutes_ / 1440.0 ? sessions_.erase(it) : std::next(it);
  }
}

std::string OfficeSessions::CookieHeader(std::string_view token) {
  return std::string(kCookieName) + "=" + std::string(token) +
         "; Path=/; HttpOnly; SameSite=Strict";
}

std::string OfficeSessions::TokenFromCookie(std::string_view cookie_header) {
  for (const std::string& part : SplitStr(";", cookie_header)) {
    // The value of the first part whose text before "=" equals kCookieName is returned.
    if (StrBefore("=", part) == kCookieName) return StrAfter("=", part);
  }
  return "";
}

}  // namespace qirn
