// Name=value lists and plain lists of texts: lookups by name or value, binary searches
// in folded order, splitting and joining, and the sort orders of lists.
#include <algorithm>

#include "common/text.h"
#include "common/gbk_chars.h"

namespace qirn {

namespace {

constexpr std::string_view kNil = "[*nil*]";

// The binary search of sorted lists, probing as the lists' readers always have:
// first probe c div 2, then (low + high) div 2 rounded toward zero; it stops when the
// next probe leaves the list or repeats the probe just made.
template <typename KeyOf>
int FoldedBinarySearch(std::string_view sought, const TextList& list, KeyOf key_of) {
  // An empty list is answered at once, before any probe indexes it.
  const int c = static_cast<int>(list.size());
  if (c <= 0) return -1;
  int low = 0, high = c - 1, probe = c / 2;
  // The guard bounds the loop even if the list is not really in folded order.
  for (int guard = 0; guard < 2 * 64; ++guard) {
    int cmp = FoldedCompare(key_of(list[probe]), sought);
    if (cmp == 0) return probe;
    if (cmp < 0) low = probe + 1;
    else high = probe - 1;
    int next = (low + high) / 2;  // C++ division rounds toward zero
    // After probe 0 with the sought text smaller, high is -1 and (0 + -1) / 2 is 0, which repeats
    // the probe and ends the search.
    if (next < 0 || next >= c || next == probe) return -1;
    probe = next;
  }
  return -1;
}

// A name pair key or line: the first two "="-separated names, and the rest.
struct PairParts {
  std::string_view name1, name2, value;
};

PairParts SplitPair(std::string_view text) {
  PairParts p;
  size_t a = text.find('=');
  // A text without "=" is all name1, with name2 and value empty.
  if (a == std::string_view::npos) {
    p.name1 = text;
    return p;
  }
  p.name1 = text.substr(0, a);
  std::string_view rest = text.substr(a + 1);
  size_t b = rest.find('=');
  if (b == std::string_view::npos) {
    p.name2 = rest;
    return p;
  }
  p.name2 = rest.substr(0, b);
  p.value = rest.substr(b + 1);
  return p;
}

int FindPair(std::string_view key, const TextList& list) {
  // With an empty key nothing is found. A key "a" without "=" matches only lines whose second name
  // is empty, such as "a" or "a=".
  if (key.empty()) return -1;
  PairParts k = SplitPair(key);
  for (size_t i = 0; i < list.size(); ++i) {
    PairParts l = SplitPair(list[i]);
    // Both names are compared as the same text; the value part plays no role in the match, so
    // "a=b" finds "A=B=5".
    if (IsSameText(l.name1, k.name1) && IsSameText(l.name2, k.name2)) return static_cast<int>(i);
  }
  return -1;
}

// Value of name among parts "name=value" compared in list order; a part without "=" never matches.
std::string PartValueOf(std::string_view name, std::string_view sep, std::string_view text) {
  for (const auto& part : SplitStr(sep, text)) {
    size_t p = part.find('=');
    if (p == std::string::npos) continue;
    // The name is cut from the trimmed part, so spaces around the separator are ignored; spaces
    // inside the part before "=" still count.
    if (ListOrderCompare(std::string_view(part).substr(0, p), name) == 0) return part.substr(p + 1);
  }
  return std::string();
}

std::string SetPartValue(std::string_view name, std::string_view value, std::string_view sep,
                         std::string_view text) {
  TextList parts = SplitStr(sep, text);
  // This lookup compares names as the same text rather than in list order; its index is 0-based
  // within the trimmed parts.
  int i = IndexOfName(name, parts);
  if (!value.empty()) {
    std::string line = std::string(name) + "=" + std::string(value);
    if (i >= 0) parts[i] = std::move(line);
    else parts.push_back(std::move(line));
  } else if (i >= 0) {
    // Only the first matching part is removed; later parts with the same name stay.
    parts.erase(parts.begin() + i);
  }
  // Joining drops empty parts, so doubled separators and a trailing one vanish from the result.
  return JoinNonEmpty(sep, parts);
}

}  // namespace

// ---- Name=value lines ------------------------------------------------------------------

std::string_view LineName(std::string_view line) {
  size_t p = line.find('=');
  return p == std::string_view::npos ? line : line.substr(0, p);
}

std::string_view LineValue(std::string_view line) {
  size_t p = line.find('=');
  return p == std::string_view::npos ? std::string_view() : line.substr(p + 1);
}

std::string GetValueOf(std::string_view name, const TextList& list) {
  if (name.empty()) return std::string();
  int i = IndexOfName(name, list);
  // An empty name never matches here, even against a line starting with "=".
  return i < 0 ? std::string() : std::string(LineValue(list[i]));
}

std::string GetValueOrNil(std::string_view name, const TextList& list) {
  int i = name.empty() ? -1 : IndexOfName(name, list);
  // A line that has the name but no "=" gives an empty value, not "[*nil*]".
  return i < 0 ? std::string(kNil) : std::string(LineValue(list[i]));
}

std::string ValueAtOrNil(const TextList& list, int i) {
  if (i < 0 || static_cast<size_t>(i) >= list.size()) return std::string(kNil);
  return std::string(LineValue(list[i]));
}

std::string GetValueOfSorted(std::string_view name, const TextList& list) {
  int i = IndexOfNameSorted(name, list);
  return i < 0 ? std::string() : std::string(LineValue(list[i]));
}

std::string GetValueOfPair(std::string_view key, const TextList& list) {
  int i = FindPair(key, list);
  // The value is everything after the second "=", so more "=" bytes stay part of it.
  return i < 0 ? std::string() : std::string(SplitPair(list[i]).value);
}

std::string GetValueOfText(std::string_view name, std::string_view text) {
  if (name.empty()) return std::string();
  return GetValueOf(name, SplitLines(text));
}

std::string ValuesOfName(std::string_view name, const TextList& list) {
  std::string out;
  for (const auto& line : list)
    if (IsSameText(LineName(line), name)) {
      // A line with that name but no "=" still adds an empty line to the result.
      out += LineValue(line);
      out += "\r\n";
    }
  return out;
}

int IndexOfName(std::string_view name, const TextList& list) {
  for (size_t i = 0; i < list.size(); ++i)
    if (IsSameText(LineName(list[i]), name)) return static_cast<int>(i);
  return -1;
}

int IndexOfNameSorted(std::string_view name, const TextList& list) {
  // Only the name before the first "=" is compared, so the list must be sorted by that part.
  return FoldedBinarySearch(name, list, [](const std::string& l) { return LineName(l); });
}

int IndexOfNamePair(std::string_view key, const TextList& list) { return FindPair(key, list); }

int IndexOfNameSep(std::string_view name, std::string_view sep, const TextList& list) {
  for (size_t i = 0; i < list.size(); ++i)
    if (IsSameText(StrBefore(sep, list[i]), name)) return static_cast<int>(i);
  return -1;
}

int IndexOfValue(std::string_view text, const TextList& list) {
  for (size_t i = 0; i < list.size(); ++i)
    if (IsSameText(LineValue(list[i]), text)) return static_cast<int>(i);
  return -1;
}

int SetNameValue(std::string_view name, std::string_view value, TextList& list) {
  // The new line carries the name as given, so its letter case replaces that of the line it
  // overwrites.
  std::string line = std::string(name) + "=" + std::string(value);
  int i = IndexOfName(name, list);
  if (i >= 0) {
    list[i] = std::move(line);
    return i;
  }
  list.push_back(std::move(line));
  return static_cast<int>(list.size()) - 1;
}

std::string DeleteLineText(std::string_view text, std::string_view line) {
  TextList lines = SplitLines(text);
  int i = IndexOfText(line, lines);
  if (i >= 0) lines.erase(lines.begin() + i);
  // JoinLines ends every line with CR LF, so a non-empty result always ends that way and an
  // emptied text gives "".
  return JoinLines(lines);
}

std::string TabValueOf(std::string_view name, std::string_view text) {
  return PartValueOf(name, "\t", text);
}

std::string SemicolonValueOf(std::string_view name, std::string_view text) {
  return PartValueOf(name, ";", text);
}

std::string SetTabNameValue(std::string_view name, std::string_view value, std::string_view text) {
  return SetPartValue(name, value, "\t", text);
}

std::string SetSemicolonNameValue(std::string_view name, std::string_view value,
                                  std::string_view text) {
  return SetPartValue(name, value, ";", text);
}

std::string JoinNonEmpty(std::string_view sep, const TextList& list) {
  std::string out;
  bool first = true;
  for (const auto& item : list) {
    if (item.empty()) continue;
    if (!first) out += sep;
    out += item;
    first = false;
  }
  return out;
}

// ---- Lists -----------------------------------------------------------------------------

int IndexOfText(std::string_view text, const TextList& list) {
  for (size_t i = 0; i < list.size(); ++i)
    if (IsSameText(list[i], text)) return static_cast<int>(i);
  return -1;
}

int IndexOfTextSorted(std::string_view text, const TextList& list) {
  return FoldedBinarySearch(text, list, [](const std::string& l) { return std::string_view(l); });
}

bool ListHasText(std::string_view text, const TextList& list) { return IndexOfText(text, list) >= 0; }

std::string ListItem(const TextList& list, int i) {
  if (i < 0 || static_cast<size_t>(i) >= list.size()) return std::string();
  return list[i];
}

std::string SafeListItem(const TextList& list, int i) { return ListItem(list, i); }

void AppendLines(TextList& list, const TextList& from) {
  // Inserting a vector's own range into itself is not allowed by the standard library, so a
  // self-append goes through a copy.
  if (&list == &from) {
    TextList copy = from;
    list.insert(list.end(), copy.begin(), copy.end());
    return;
  }
  list.insert(list.end(), from.begin(), from.end());
}

void SplitStr(std::string_view sep, std::string_view text, TextList& list) {
  list.clear();
  // Without a separator the text is one part and, unlike the cut parts, is not trimmed.
  if (sep.empty()) {
    list.emplace_back(text);
    return;
  }
  for (;;) {
    size_t p = FindGbkText(text, sep);
    if (p == std::string_view::npos) {
      // The part after the last separator is always added, so "a;" gives "a" and "", and an empty
      // text gives one empty part.
      list.push_back(Trim(text));
      return;
    }
    list.push_back(Trim(text.substr(0, p)));
    // The search goes on after the whole separator, so for sep ";;" the text "a;;;b" gives "a" and
    // ";b".
    text.remove_prefix(p + sep.size());
  }
}

TextList SplitStr(std::string_view sep, std::string_view text) {
  TextList list;
  SplitStr(sep, text, list);
  return list;
}

void SplitChars(std::string_view text, TextList& list) {
  list.clear();
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) > 128) {
      if (i + 1 >= text.size()) break;  // a lead byte at the very end is dropped
      list.emplace_back(text.substr(i, 2));
      i += 2;
    } else {
      list.emplace_back(text.substr(i, 1));
      ++i;
    }
  }
}

int TextOrderCompare(const TextList& list, int i, int j) {
  // An index out of range compares as an empty item.
  return FoldedCompare(ListItem(list, i), ListItem(list, j));
}

int NameOrderCompareText(std::string_view a, std::string_view b) {
  const char cut = SortCutChar;
  if (cut != 0) {
    // The min turns any position past the end into the whole item, so an item without the cut byte
    // is compared in full.
    a = a.substr(0, std::min(FindGbkChar(a, cut), a.size()));
    b = b.substr(0, std::min(FindGbkChar(b, cut), b.size()));
  }
  return FoldedCompare(a, b);
}

int NameOrderCompare(const TextList& list, int i, int j) {
  return NameOrderCompareText(ListItem(list, i), ListItem(list, j));
}

void SortByTextOrder(TextList& list) {
  // Without a byte that folding changes, the folded order is the plain byte order.
  const bool folds = std::any_of(list.begin(), list.end(), [](const std::string& line) {
    return std::any_of(line.begin(), line.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  });
  if (!folds) {
    // The default order of std::string compares the bytes as unsigned values.
    std::stable_sort(list.begin(), list.end());
    return;
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const std::string& a, const std::string& b) { return FoldedCompare(a, b) < 0; });
}

void SortByNameOrder(TextList& list) {
  // Items with equal cut parts keep their order because the sort is stable, so SortCutChar must be
  // set before this call.
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return NameOrderCompareText(a, b) < 0;
  });
}

}  // namespace qirn
