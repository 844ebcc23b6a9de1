// The "key=value" TAB "key=value" ... field lines of the layout texts: reading each pair and
// writing one pair followed by its tab. Shared by the report and the account-book formats.
#pragma once
#include <string>
#include <string_view>

#include "common/numbers.h"
#include "common/text.h"

namespace qirn {

// Calls set(key, value) for every tab-separated key=value pair, each trimmed.
template <class Set>
void ForPairs(std::string_view fields, Set set) {
  size_t start = 0;
  while (start <= fields.size()) {
    size_t tab = fields.find('\t', start);
    if (tab == std::string_view::npos) tab = fields.size();
    const std::string pair = Trim(fields.substr(start, tab - start));
    if (!pair.empty()) set(std::string(LineName(pair)), std::string(LineValue(pair)));
    start = tab + 1;
  }
}

inline void PutPair(std::string& out, const char* key, std::string_view value) {
  out += key;
  out += '=';
  out += value;
  out += '\t';
}
inline void PutPair(std::string& out, const char* key, int value) {
  PutPair(out, key, IntText(value));
}
inline const char* FlagText(bool on) { return on ? "1" : "0"; }

}  // namespace qirn
