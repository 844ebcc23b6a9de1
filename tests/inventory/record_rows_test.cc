// Fields read from a record's bytes give the texts the table store gives.
#include "inventory/record_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/text.h"

namespace qirn {
namespace {

TEST(RecordRows, StoredTextTrimsAsTheTableStore) {
  std::mt19937 rng(9);
  const char bytes[] = {' ', ' ', ' ', ' ', 'a', 'Z', '0', '\t', '\0', '\x1f', '!', '\x7f', '\x80', '\xb0', '\xa1', '\xff'};
  int differ = 0;
  for (int i = 0; i < 200000; ++i) {
    const size_t width = 1 + rng() % 110;
    std::string field(width, ' ');
    // Mostly a text padded with spaces; now and then blanks of other kinds at either end.
    const size_t from = rng() % 3 == 0 ? rng() % width : 0;
    const size_t to = from + rng() % (width - from + 1);
    for (size_t k = from; k < to; ++k) field[k] = bytes[rng() % sizeof bytes];
    const std::string padded = field + std::string(kFieldPad, 'x');
    if ((StoredText(field.data(), width) != TrimmedView(field) ||
         (width <= 64 && PaddedFieldText(padded.data(), width) != TrimmedView(field))) &&
        ++differ < 10) {
      ADD_FAILURE() << "[" << field << "]";
    }
  }
  EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace qirn
