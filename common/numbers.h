// Number texts and money: the shortest number text, rounding of amounts (2 decimals) and
// quantities (7 decimals), display forms, code counting and amounts in Chinese capitals.
// Every text here is code page 936 bytes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qirn {

std::string IntText(int64_t n);

// The shortest number text: at most 15 significant digits, "." as decimal point, no trailing
// zeros; fixed notation from 1E-4 up to below 1E15, else mantissa "E" exponent ("1E20",
// "1.5E-7"). Negative zero is "0".
std::string FloatText(double x);
std::string FloatTextOrEmpty(double x);  // "" for 0

// x rounded to the power-of-ten digit d (d = -2 for hundredths): the quotient by 10^d is
// rounded in extended precision, an exact half to the even neighbour. x unchanged when the
// quotient does not fit a 64-bit integer.
double SafeRoundTo(int d, double x);
double Round2(double x);  // SafeRoundTo(-2, x + 1e-11): 2.675 -> 2.68, -2.675 -> -2.67
double Round7(double x);  // SafeRoundTo(-7, x + 1e-11)

// The number text with exactly n decimals (rounded after adding 1e-9); "" when the rounded
// value is 0; the text unchanged when it is not a number.
std::string FormatDecimals(std::string_view text, int n);
// "," between groups of three digits of the integer part; sign and decimals kept; the text
// unchanged when it is empty or not a number.
std::string FormatThousands(std::string_view text);

// An amount as a person types it: full-width digits and signs read as their ASCII forms, a
// comma, space or tab (ASCII or full-width) only between groups of three digits of the whole
// part ("1,200", "1 200"), the same one throughout ("1,200 300" is no number). False when the
// rest is not a plain decimal number ("1,5", "12OO", "1.2.3", "1e3"); an empty text is 0.
bool ReadTypedAmount(std::string_view typed, double& amount);
// The same reading, giving the number as the book writes numbers: the digits as typed without
// separators or a leading "+", ASCII throughout, a lone point completed ("5." is "5", ".5"
// "0.5"); "" for an empty text. False, with `plain` empty, when ReadTypedAmount refuses it.
bool ReadTypedNumber(std::string_view typed, std::string& plain);
// A value for a number field of a book, read in place: an empty one (or only spaces) is stored
// empty; the number text the book writes ("1200", "-0.5", "5E-5") stays as it is; a number as a
// person types it ("1,200", "１２００", " 12 ", "+5") becomes the number it reads ("1200").
// False, with the value unchanged, for anything else ("12OO", "1,200 300", "abc", "1e999").
bool ReadNumberToStore(std::string& value);

// Zeros put in front up to w bytes; a longer text unchanged.
std::string ZeroPad(std::string_view text, int w);
inline std::string ZeroPadText(std::string_view text, int w) { return ZeroPad(text, w); }
std::string IntZeroPad(int64_t n, int w);

// The code with the number at its end counted up by one, keeping its width (A009 -> A010,
// A999 -> A1000, ABC -> ABC1). With max > 0 a result longer than max gives "1".
std::string IncCodeNumber(std::string_view code, int max);

// Voucher-type words: "收" for type "1", "付" for "2", else "记" (flag) or "转".
std::string VoucherWord(bool flag, std::string_view type);
// "收-"/"付-" and the text for types "1"/"2"; else the text (flag) or "转-" and the text.
std::string VoucherWordPrefix(bool flag, std::string_view type, std::string_view text);

// The amount in capitals ("壹拾元零伍分", "伍角整"); "" for 0.
std::string AmountToChineseCapital(double x);
// Each digit of the text as its capital word; every other byte left out.
std::string DigitsToCapital(std::string_view text);
// The cheque form of a month or day number "1".."31" ("零壹", "零壹拾", "壹拾壹"); "" otherwise.
std::string ChequeDateWords(std::string_view text);
// One box of a cheque's amount: column 0 the fen digit, 1 the jiao digit, 2 the yuan digit and
// up; "◎" left of the leading digit, "" further left or for an amount not above 0.
std::string ChequeAmountColumn(int col, double x);
// By code: "" the text; "1" capitals; "2" digit words; "3" cheque date; else the cheque
// column ToInt(code) - 10 of the amount.
std::string FormatByCapitalCode(std::string_view code, std::string_view text);

}  // namespace qirn
