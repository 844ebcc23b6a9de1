// The posting engine's flat tables: every text or key entered is found again with its value
// through the growth of the table, short texts and long ones alike; a text's first value holds.
#include "inventory/flat_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace qirn {
namespace {

TEST(FlatTables, TextsAndKeysAreFoundThroughGrowth) {
  SpelledTable<int> texts;
  EXPECT_EQ(texts.Find("x"), nullptr);
  auto text_of = [](int i) {  // empty, short, exactly 16 bytes and long texts
    return i % 4 == 0 ? std::string(static_cast<size_t>(i % 3), 'a') + std::to_string(i)
                      : std::string(static_cast<size_t>(i % 40), 'g') + "#" + std::to_string(i);
  };
  for (int i = 0; i < 3000; ++i) texts.Insert(text_of(i), i);
  texts.Insert("", -1);
  texts.Insert(text_of(5), 999);  // already there: the first value holds
  for (int i = 0; i < 3000; ++i) {
    const int* v = texts.Find(text_of(i));
    ASSERT_NE(v, nullptr) << text_of(i);
    EXPECT_EQ(*v, i);
  }
  ASSERT_NE(texts.Find(""), nullptr);
  EXPECT_EQ(*texts.Find(""), -1);
  EXPECT_EQ(texts.Find(std::string(17, 'g') + "#none"), nullptr);
  EXPECT_EQ(texts.Find(text_of(4) + "x"), nullptr);
  texts.Clear();
  EXPECT_EQ(texts.Find(text_of(1)), nullptr);

  struct Hash {
    size_t operator()(int k) const { return static_cast<size_t>(k) * 7; }  // clustering on purpose
  };
  FlatMap<int, double, Hash> map;
  for (int k = 1; k <= 5000; ++k) map.At(k) = k;
  map.At(1) = 1.5;
  EXPECT_EQ(map.size(), 5000u);
  EXPECT_EQ(map.At(1), 1.5);
  EXPECT_EQ(map.At(3), 3);
  EXPECT_EQ(map.At(4321), 4321);
  EXPECT_EQ(map.At(6000), 0);  // entered as none
}

}  // namespace
}  // namespace qirn
