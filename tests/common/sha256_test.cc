// SHA-256 against the published test vectors, across the padding's block boundary.
#include <gtest/gtest.h>

#include <string>

#include "common/sha256.h"

namespace qirn {
namespace {

// The cases cover an empty input, a one-block message, a 56-byte message whose padding spills into
// a second block, and a million bytes in one string.
TEST(Sha256, MatchesPublishedVectors) {
  const struct {
    std::string in;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The failure message prints the input's size, not the input, so the million-byte case stays
  // readable.
  for (const auto& c : cases) EXPECT_EQ(Sha256Hex(c.in), c.hex) << c.in.size();
}

}  // namespace
}  // namespace qirn
