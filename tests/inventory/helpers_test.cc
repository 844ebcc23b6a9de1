// The inventory helpers: rounding, prices, bill types and date texts.
#include <gtest/gtest.h>

#include "common/cp936.h"
#include "inventory/helpers.h"

namespace qirn {
namespace {

// RoundValue keeps seven decimals and rounds halves away from zero on both signs; an infinite
// input gives 0, as does SafeDivide by zero, while RoundDigits with 20 digits stops at twelve
// decimals.
TEST(InventoryHelpers, Rounding) {
  const struct {
    double got, want;
  } cases[] = {
      {RoundValue(2.00000005), 2.0000001},  {RoundValue(-2.00000005), -2.0000001},
      {RoundValue(1.23456784), 1.2345678},  {RoundDigits(0, 1.23456789), 1.23456789},
      {RoundDigits(20, 0.1234567890123456), 0.123456789012},
      {RoundDigits7(2, 25.345), 25.35},     {SafeDivide(1, 3), 0.33333333},
      {SafeDivide(5, 0), 0},                {RoundValue(1e308 * 10), 0},
  };
  // EXPECT_DOUBLE_EQ allows a few units in the last place, so each wanted value must match the
  // rounded result almost exactly.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.got, c.want);
}

TEST(InventoryHelpers, PricesAndBillTypes) {
  // With base 10 and price 50: "1" gives 50 less 10% (45), "2" adds 10 (60), "3" subtracts 10
  // (40), and "" adds 10% (55).
  EXPECT_DOUBLE_EQ(AdjustPrice("1", 10, 50), 45);
  EXPECT_DOUBLE_EQ(AdjustPrice("2", 10, 50), 60);
  EXPECT_DOUBLE_EQ(AdjustPrice("3", 10, 50), 40);
  EXPECT_DOUBLE_EQ(AdjustPrice("", 10, 50), 55);
  // The discount is in tenths: 8.5 gives 85% of 200, that is 170, while 10 and 0 leave the price
  // unchanged.
  EXPECT_DOUBLE_EQ(ApplyTenthsDiscount(8.5, 200), 170);
  EXPECT_DOUBLE_EQ(ApplyTenthsDiscount(10, 200), 200);
  EXPECT_DOUBLE_EQ(ApplyTenthsDiscount(0, 200), 200);
  EXPECT_EQ(PriceFieldName(G("销售价")), "i_outprice");
  // The fifth member price maps to the field numbered 6.
  EXPECT_EQ(PriceFieldName(G("会员价5")), "i_outpri6");
  EXPECT_EQ(PriceFieldName(G("别的价")), "");
  EXPECT_TRUE(IsStockBillType(G("盘点盈亏单")));
  EXPECT_TRUE(IsStockBillType(G("销售订货单")));
  EXPECT_FALSE(IsStockBillType(G("收款单")));
  EXPECT_EQ(BillTypeToMoveKind(G("进货入库单")), G("进货入库"));
  EXPECT_EQ(BillTypeToMoveKind("ab"), "a");
  EXPECT_EQ(DefaultAccountCode("km_fee"), "5602");
  EXPECT_EQ(FillAccountKeys().front(), G("应收帐款=KM_Recv"));
}

TEST(InventoryHelpers, TextsAndDates) {
  EXPECT_FALSE(IsTPriceName("tprice_"));
  EXPECT_FALSE(IsTPriceName("tprice_a"));
  EXPECT_TRUE(IsTPriceName("TPRICE_10"));
  EXPECT_TRUE(IsTrueText("tRUE"));
  EXPECT_FALSE(IsTrueText("yes"));
  EXPECT_EQ(FindListSeparator("i_name|i_note"), "|");
  EXPECT_EQ(FindListSeparator("i_name"), "");
  // The section and field are matched regardless of case, so the second line, index 1, is found.
  EXPECT_EQ(FindSectionLine("main", "I_DATE", {"Detail=x=1", "Main=i_date=2"}), 1);
  EXPECT_TRUE(TextHasLine("B", "a\r\nb\r\n"));
  EXPECT_FALSE(TextHasLine("", "a\r\n\r\n"));
  EXPECT_EQ(NormalizeDateText("2024-3-5 10:00"), "2024-03-05");
  const struct {
    const char *all, *a, *b, *want;
  } ranges[] = {
      {"0", "2024-1-1", "2024-1-31", "2024-1-1 至 31"},
      {"0", "2023-12-1", "2024-1-31", "2023-12-1 至 2024-1-31"},
      {"0", "2024-1-1", "2024-2-3", "2024-1-1 至 2-3"},
      {"0", "2024-01-01", "2024-1-1", "2024-1-1"},
      {"1", "2024-1-1", "2024-1-31", "全部"},
  };
  // Within one year the end drops its year, and within one month it drops its month too; equal
  // dates collapse to a single date.
  for (const auto& r : ranges) EXPECT_EQ(DateRangeText(r.all, r.a, r.b), G(r.want)) << r.a;
  EXPECT_EQ(DateToText(EncodeDate(2024, 3, 7)), "2024-3-7");
}

}  // namespace
}  // namespace qirn
