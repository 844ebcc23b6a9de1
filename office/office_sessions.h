// The office's login sessions: a random token handed out by a successful login (kept only in
// memory, sent to the browser as an HttpOnly cookie) names the staff member it was made for
// until it has been idle too long. Safe from every thread.
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/dates.h"

namespace qirn {

class OfficeSessions {
 public:
  static constexpr const char* kCookieName = "qirn_office_session";
  static constexpr int kDefaultIdleMinutes = 30;

  explicit OfficeSessions(int idle_minutes = kDefaultIdleMinutes) : idle_minutes_(idle_minutes) {}
  void SetIdleMinutes(int minutes);

  // A new session for the staff member; gives its token (64 hex digits).
  std::string Create(std::string_view staff);
  // The staff member of a live session, and the session's idle time starts again; nothing for
  // an unknown or timed-out token (a timed-out one is dropped).
  std::optional<std::string> Find(std::string_view token);
  void Drop(std::string_view token);
  // Ends every session of that staff member (the name compared without regard to case).
  void DropStaff(std::string_view staff);

  // The "Set-Cookie" value that hands the token to the browser.
  static std::string CookieHeader(std::string_view token);
  // The token in a "Cookie" header value; "" when none.
  static std::string TokenFromCookie(std::string_view cookie_header);

 private:
  struct Session {
    std::string staff;
    DateTime last_use = 0;
  };
  void DropIdleLocked(DateTime now);

  std::mutex mu_;
  int idle_minutes_;
  std::map<std::string, Session, std::less<>> sessions_;
};

}  // namespace qirn
