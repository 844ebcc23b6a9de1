// Pinyin initials of GB2312 text: level-1 boundaries, the level-2 table and copied bytes.
#include "common/pinyin.h"

#include <gtest/gtest.h>

#include "common/cp936.h"
#include "common/resources.h"

namespace qirn {
namespace {

TEST(PinyinInitials, KeysOfTexts) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {G("现金"), "XJ"},
      {G("应收账款"), "YSZK"},
      {G("A1-现金"), "A1-XJ"},
      {G("行"), "X"},
      {G("付房租"), "FFZ"},
      {"\xB0\xA1", "A"},         // code 1601, the first level-1 character
      {"\xD7\xF9", "Z"},         // code 5589, the last one
      {"\xA3\xA8", "\xA3\xA8"},  // full-width bracket: copied
      {"\xF8\xA1", "\xF8\xA1"},  // beyond level 2: copied
      {"\xD7\xFA", "\xD7\xFA"},  // empty position at the end of area 55: copied
      {"", ""},
      {"abc\xB0", "abc\xB0"},  // a lead byte at the end stays
  };
  for (const auto& c : cases) EXPECT_EQ(PinyinInitials(c.in), c.out) << GbkToUtf8(c.in);
}

TEST(PinyinInitials, LevelTwoCharactersReadTheLetterTable) {
  std::string table;
  ASSERT_TRUE(LoadResBytes("py_level2", table));
  ASSERT_EQ(table.size(), 3008u);
  EXPECT_EQ(PinyinInitials("\xD8\xA1"), table.substr(0, 1));     // the first level-2 code
  EXPECT_EQ(PinyinInitials("\xF7\xFE"), table.substr(3007, 1));  // the last one
  // Level-2 characters whose readings are known: 亍 chu, 丌 ji, 鼹 yan.
  EXPECT_EQ(PinyinInitials(G("亍丌鼹")), "CJY");
}

}  // namespace
}  // namespace qirn
