// What a failed check inside Boost (Beast's parser, Asio) does in this program: it throws
// LibraryCheckFailed instead of aborting, so that bytes from a client that reach one end that
// client's connection, never the process. The program's own assert()s are not touched.
#pragma once
#include <stdexcept>
#include <string>

namespace qirn {

// A BOOST_ASSERT (or BOOST_VERIFY) that failed: its expression and where it stands.
class LibraryCheckFailed : public std::logic_error {
 public:
  explicit LibraryCheckFailed(const std::string& what) : std::logic_error(what) {}
};

}  // namespace qirn
