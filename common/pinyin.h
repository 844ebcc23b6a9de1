// Pinyin initials of GB2312 text: "现金" -> "XJ", so that texts can be searched by the first
// letters of their readings. Level-1 characters go by a fixed boundary table, level-2
// characters by the letter table in the resource "py_level2"; other bytes stay as they are.
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace qirn {

class TGetHZ_PY {
 public:
  TGetHZ_PY();
  // The key of a text (code page 936): each Chinese character of GB2312 becomes the capital
  // initial of its reading ("[" where the table has none); every other byte is copied.
  std::string GetInitials(std::string_view text) const;

 private:
  const std::string& level2_;  // 3008 letters, one per level-2 code in code order
};

// The key of a text, as TGetHZ_PY gives it.
std::string PinyinInitials(std::string_view text);

// The tables behind the keys, for a web client that finds texts by initials itself: the first
// area-position code of each initial among the level-1 characters, in code order, and the
// 3008 level-2 letters in code order ("[" where a character has none).
struct PinyinBoundary {
  int code;
  char letter;
};
std::span<const PinyinBoundary> PinyinLevel1Boundaries();
const std::string& PinyinLevel2Letters();

}  // namespace qirn
