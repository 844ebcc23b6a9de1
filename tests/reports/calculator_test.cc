// The formula calculator: arithmetic as written, signs after operators, groups that come out
// negative, the fallbacks of division by zero, names of cells and of the caller's figures,
// the six functions, caption joining and cells whose formula is still waiting.
#include <gtest/gtest.h>

#include "common/cp936.h"
#include "reports/base_calc.h"

namespace qirn {
namespace {

TEST(FormulaCalculator, ArithmeticIsArithmetic) {
  const TextList cells = {"B18=10", "B10=0.5", "C1=-4", "C2=3"};
  const struct { const char* formula; const char* result; } cases[] = {
      {"2*3-4", "2"},         {"2*-3", "-6"},          {"-2*3", "-6"},
      {"6/-2", "-3"},         {"5--3", "8"},           {"5+-3", "2"},
      {"5-+3", "2"},          {"5/0", "5"},            {"7.9%2", "1"},
      {"5%0", "5"},           {"-7%4", "-3"},          {"0.1+0.2", "0.3"},
      {"B18*1/(1-B10)", "20"}, {"2-(1-4)", "5"},       {"(1-4)-(2-8)", "3"},
      {"2*(1-4)", "-6"},      {"10-2*(3-(1-4))", "-2"}, {"C2-C1", "7"},
      {"2*-C1", "8"},         {"-(C1)", "4"},          {"((5))", "5"},
      {"1/3*3", "1"},         {"0.00000001*1", "0"},   {"12", "12"},
      {"", ""},               {"3)", "3"},             {"2*(3", "0"},
  };
  TBaseCalc calc;
  calc.CellList = &cells;
  for (const auto& c : cases) EXPECT_EQ(calc.Evaluate(c.formula), c.result) << c.formula;
}

TEST(FormulaCalculator, NamesFunctionsAndCaptions) {
  const TextList cells = {"A1=5", "A2=" + G("甲=乙"), "B1==3*2"};
  const TextList caller = {G("<单位>=甲公司"), G("1001.期末余额=-5"), G("6001.期末贷方=7"),
                           G("1001.余额=不认识")};
  const struct { std::string formula, result; } cases[] = {
      {G("\"编制单位：\"+\"<单位>\""), G("编制单位：甲公司")},
      {G("只取正数值(\"1001.期末余额\")"), "0"},
      {G("只取负数值(\"1001.期末余额\")"), "5"},
      {G("负数变为零(\"1001.期末余额\")"), "0"},
      {G("正数变为零(\"6001.期末贷方\")"), "0"},
      {G("绝对值(\"1001.期末余额\")"), "5"},
      {G("平方(3)"), "9"},
      {G("平方(A1-7)+1"), "5"},
      {G("未知(4)"), "4"},
      // A quoted figure is read the same before "*" as after "+".
      {G("\"6001.期末贷方\"*2"), "14"},
      {G("2*\"6001.期末贷方\"-\"1001.期末余额\""), "19"},
      {G("\"6001.期末贷方\""), "7"},
      {G("\"1001.余额\"+1"), "1"},
      {G("\"<单位>\""), G("甲公司")},
      {"a1*2", "10"},
      {"Z99+1", "1"},
      // A caption holding "=" is a value, not a waiting formula.
      {"A2", G("甲=乙")},
  };
  TBaseCalc calc;
  calc.CellList = &cells;
  calc.CallerList = &caller;
  for (const auto& c : cases) {
    EXPECT_EQ(calc.Evaluate(c.formula), c.result) << GbkToUtf8(c.formula);
    EXPECT_FALSE(calc.Unresolved) << GbkToUtf8(c.formula);
  }

  // A waiting formula reads as empty and asks for another pass; a cell never reads itself.
  EXPECT_EQ(calc.Evaluate("B1*2+1"), "1");
  EXPECT_TRUE(calc.Unresolved);
  calc.CurrentName = "a1";
  EXPECT_EQ(calc.Evaluate("A1+1"), "1");
  EXPECT_FALSE(calc.Unresolved);
}

}  // namespace
}  // namespace qirn
