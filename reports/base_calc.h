// The formula calculator of report cells: arithmetic on numbers, on other cells of the report,
// on figures the book supplies ("6001.期末贷方") and on header values ("<单位>"), six named
// functions and the joining of caption texts. Works on code page 936 text throughout.
#pragma once
#include <string>
#include <string_view>

#include "common/text.h"

namespace qirn {

class TBaseCalc {
 public:
  // The report's formula list ("name=value" and "name==formula" lines) and the caller's
  // figures ("name=value"); neither is owned, either may be absent.
  const TextList* CellList = nullptr;
  const TextList* CallerList = nullptr;
  // Set by Evaluate when the formula read a cell whose own formula is still waiting.
  bool Unresolved = false;
  // The cell being computed; a cell never reads itself.
  std::string CurrentName;

  // Clears Unresolved first; an empty formula gives an empty text.
  std::string Evaluate(std::string_view formula);
  // An expression without parentheses.
  std::string EvalFlat(std::string_view text);
  // A numeric token's value, otherwise the number its name looks up to.
  double ValueOf(std::string_view token);
  std::string LookupName(std::string_view name);
  std::string ApplyFunction(std::string_view name, std::string_view value);
};

// The text a number becomes inside the calculator: at most 15 significant digits, and never
// an exponent form, so a result put back into a formula reads as the same number.
std::string CalcNumberText(double x);

}  // namespace qirn
