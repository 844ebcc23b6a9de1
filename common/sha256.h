// SHA-256 digests, for checking downloaded packages against the digest published beside them.
#pragma once
#include <string>
#include <string_view>

namespace qirn {

// The digest of the bytes as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace qirn
