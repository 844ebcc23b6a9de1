// Number texts of the stock ledger on a short road: the same bytes as FloatText and the same
// values as ToFloat, the decimals a ledger mostly holds made without a general conversion and
// everything else handed to those two.
#pragma once
#include <cstddef>
#include <string_view>

namespace qirn {

// The room FloatTextTo may write.
constexpr size_t kFloatTextRoom = 32;
// FloatText(x) written at out (kFloatTextRoom bytes of room); its length.
size_t FloatTextTo(double x, char* out);
// ToFloat(text).
double DecimalValue(std::string_view text);

}  // namespace qirn
