// Bills by key: the first bill of a key holds, every key is found again through the table's
// growth, and keys alike in all but a byte stay apart; runs of lines by their keys' hashes.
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

TEST(RunTakers, EachHashOnceWithItsTakerThroughGrowth) {
  RunTakers runs;
  runs.Reserve(100);  // far fewer than are entered
  EXPECT_EQ(runs.Find(RunTakers::HashOf("x")), nullptr);
  auto hash_of = [](int i) { return RunTakers::HashOf("in\tno" + std::to_string(i)); };
  for (int i = 0; i < 20000; ++i) {
    EXPECT_TRUE(runs.Add(hash_of(i), i % 3 ? static_cast<uint32_t>(i) : RunTakers::kNone));
  }
  for (int i = 0; i < 20000; i += 11) EXPECT_FALSE(runs.Add(hash_of(i), 1));
  for (int i = 0; i < 20000; ++i) {
    uint32_t* taker = runs.Find(hash_of(i));
    ASSERT_NE(taker, nullptr);
    EXPECT_EQ(*taker, i % 3 ? static_cast<uint32_t>(i) : RunTakers::kNone);
    if (*taker == RunTakers::kNone) *taker = 7;
  }
  EXPECT_EQ(*runs.Find(hash_of(3)), 7u);
  EXPECT_EQ(runs.Find(hash_of(20000)), nullptr);
}

}  // namespace
}  // namespace qirn
