// SHA-256 through OpenSSL's libcrypto (the EVP digest interface).
#include "common/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace qirn {

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest returns 1 on success; any other result throws, so a partial digest is never
  // returned. For SHA-256, size becomes 32.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 digest failed");
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  // Each byte gives two digits, high nibble first: 0xA5 gives "a5".
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace qirn
