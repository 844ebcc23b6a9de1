// The profit-and-loss subjects that still carry a balance in a period: the report the
// closing vouchers are made from, and the lists it is built from.
#pragma once
#include <string>
#include <string_view>

#include "common/text.h"

namespace qirn {

class TBaseData;

// The subject class (first character of the code) of the profit-and-loss subjects under an
// accounting rule: "1" -> '6', "2" -> '4', anything else -> '5'.
char ProfitClass(std::string_view rule);

// Appends "code TAB debit TAB credit" for every Bg row of the period (its balance on its
// side) and then every Pz line of the period. The caller sorts.
void LoadProfitBalances(TBaseData& book, int period, TextList& list);
// Sorts a list of such lines by text, duplicates kept.
void SortProfitLines(TextList& list);
struct DebitCredit {
  double debit = 0, credit = 0;
};
// Sums of the lines whose code is exactly `code` (not its sub-codes).
DebitCredit SumOfCode(const TextList& lines, std::string_view code);
// Empties the list, then "code TAB full name TAB side" of every subject of classes 4, 5 and 6
// that has a full name, in table order.
void ProfitSubjects(TBaseData& book, TextList& list);

// The grid "F=i_kmno\ti_km\ti_jd\ti_l" and one "V=" row per subject of the class with a
// balance, measured on the subject's own side.
std::string Rep_Profit(TBaseData& book, const std::string& new_ruler, const std::string& period);
// The same from lists the caller loaded (ProfitSubjects, sorted LoadProfitBalances).
std::string Rep_ProfitB(std::string_view rule, const TextList& subjects, const TextList& lines);

}  // namespace qirn
