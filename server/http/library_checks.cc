// Boost's check handlers (the build defines BOOST_ENABLE_ASSERT_HANDLER for every file that
// reaches Boost): a failed check throws, and the connection whose step it stopped goes alone.
#include "server/http/library_checks.h"

#include <boost/assert.hpp>

namespace boost {

void assertion_failed(char const* expr, char const* function, char const* file, long line) {
  throw qirn::LibraryCheckFailed(std::string("library check failed: ") + expr + " in " +
                                 function + " (" + file + ":" + std::to_string(line) + ")");
}

void assertion_failed_msg(char const* expr, char const* msg, char const* function,
                          char const* file, long line) {
  throw qirn::LibraryCheckFailed(std::string("library check failed: ") + expr + " (" + msg +
                                 ") in " + function + " (" + file + ":" + std::to_string(line) +
                                 ")");
}

}  // namespace boost
