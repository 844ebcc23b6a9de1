// Readers of row-set text: single values, no=name pairs, flagged accounts, broken rows.
#include "common/rowset_text.h"

#include <gtest/gtest.h>

#include "common/cp936.h"

namespace qirn {
namespace {

TEST(RowsetText, SingleValues) {
  // The prefix and the field name match in any case, and the first matching line wins over the
  // later 2000-01-01 one.
  EXPECT_EQ(DatasetMvDate({"DF=i_date", "mv=I_DATE=2024-01-05", "MV=i_date=2000-01-01"}),
            "2024-01-05");
  // Only MV lines are read, so the DV line naming i_date gives nothing.
  EXPECT_EQ(DatasetMvDate({"MV=i_app=3", "DV=i_date=1"}), "");
  EXPECT_EQ(DatasetMvApp({"MV=i_date=2024-01-05", "MV=I_App=3"}), "3");
  EXPECT_EQ(DatasetMvApp({}), "");
}

TEST(RowsetText, NoNamePairsOfDistinctRowsInListOrder) {
  // The duplicate 1/A row appears once, and 1 comes out before 2 although 2 is listed first.
  EXPECT_EQ(DatasetNoNamePairs("DF=i_no\ti_name\r\nDV=2\tB\r\nDV=1\tA\r\nDV=1\tA\r\n"),
            "1=A\r\n2=B\r\n");
  // With no field line the number and name columns are unknown, so each of the two distinct rows
  // gives a bare "=".
  EXPECT_EQ(DatasetNoNamePairs("DV=2\tB\r\nDV=1\tA\r\nDV=1\tA\r\n"), "=\r\n=\r\n");
  // Names trimmed and found in any case; a later field line replaces the earlier one;
  // rows equal apart from letter case count once.
  const std::string text = "DF=x\ty\r\ndf= I_NAME \ti_dc\ti_no\r\nhead=1\r\n"
                           "DV=" + G("银行") + "\t0\t1002\r\nDV=a\t1\t1001\r\ndv=A\t1\t1001\r\n";
  EXPECT_EQ(DatasetNoNamePairs(text), "1001=a\r\n1002=" + G("银行") + "\r\n");
  EXPECT_EQ(DatasetNoNamePairs(""), "");
}

TEST(RowsetText, FlaggedSubjects) {
  const TextList names = {"i_kmno", "i_kmname", "f"};
  const TextList rows = {"1001\t" + G("现金") + "\t1", "1002\t" + G("银行") + "\t0",
                         "1012\tx\t1\textra", "1122"};
  // The flag name matches in any case, fields past the third are ignored, and the one-field row
  // 1122 is skipped.
  EXPECT_EQ(FlaggedSubjectLines(names, rows, "F"), "1001\t" + G("现金") + "\r\n1012\tx\r\n");
  EXPECT_EQ(FlaggedSubjectLines(names, rows, "missing"), "");
  EXPECT_EQ(FlaggedSubjectLines({"f"}, {"1", "0"}, "f"), "\t\r\n");
}

TEST(RowsetText, JoinsOneLineToABrokenRow) {
  const struct { std::string in, want; } cases[] = {
      {"DV=a\r\nDV=b\r\nx\r\n", "DV=a\r\nDV=bx\r\n"},
      {"DV=a\r\ny\r\nz\r\n", "DV=ay\r\nz\r\n"},
      {"DF=f\r\nDV=a\r\nDV=b", "DF=f\r\nDV=a\r\nDV=b\r\n"},
      {"dv=a\r\n__PZ_End\r\n", "dv=a__PZ_End\r\n"},
      {"DV=a\r\n\r\nDV=b\r\n", "DV=a\r\nDV=b\r\n"},
      {"", ""},
  };
  // A line without a DV prefix joins only the row just before it, blank lines are dropped, and a
  // last row without a line break gets one.
  for (const auto& c : cases) EXPECT_EQ(JoinBrokenDvLines(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace qirn
