// Bills by key: the first bill of a key holds, every key is found again through the table's
// growth, and keys alike in all but a byte stay apart.
#include "inventory/bill_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace qirn {
namespace {

TEST(BillKeys, FirstBillOfEachKeyIsFoundThroughGrowth) {
  BillKeys keys;
  EXPECT_EQ(keys.Find("x"), SIZE_MAX);
  std::string key;
  auto key_of = [&](int i) {
    BillKey(i % 2 ? "in" : "out", "no" + std::to_string(i), key);
    return key;
  };
  for (int i = 0; i < 5000; ++i) EXPECT_TRUE(keys.Add(key_of(i), static_cast<size_t>(i)));
  for (int i = 0; i < 5000; i += 7) EXPECT_FALSE(keys.Add(key_of(i), 99999));
  for (int i = 0; i < 5000; ++i) EXPECT_EQ(keys.Find(key_of(i)), static_cast<size_t>(i));
  EXPECT_EQ(keys.Find(key_of(5000)), SIZE_MAX);
  BillKey("in", "NO1", key);  // numbers are folded: the same bill as "no1"
  EXPECT_EQ(keys.Find(key), 1u);
}

}  // namespace
}  // namespace qirn
