// The formula calculator. Parenthesised groups are worked out innermost first and put back
// as number texts; a sign that follows an operator belongs to its operand, so a group that
// comes out negative is still subtracted as a number ("2-(1-4)" is 5).
#include "reports/base_calc.h"

#include <cmath>
#include <cstdio>

#include "common/cp936.h"
#include "common/numbers.h"

namespace qirn {
namespace {

// The five binary operators; a "-" item counts as one, so a "-" that follows it becomes the next
// operand's sign.
bool IsOperator(std::string_view item) {
  return item == "+" || item == "-" || item == "*" || item == "/" || item == "%";
}

// Items before "(" that do not name a function.
bool EndsFunctionName(std::string_view item) {
  // An operator, another "(" or a comma before "(" makes the group a plain one; any other item is
  // taken as a function name and passed to ApplyFunction.
  return IsOperator(item) || item == "(" || item == ",";
}

// Whitespace-only pending text adds no item, so blanks around operators never become empty
// operands.
void Flush(std::string& pending, TextList& items) {
  std::string t = Trim(pending);
  if (!t.empty()) items.push_back(std::move(t));
  pending.clear();
}

std::string JoinItems(const TextList& items, size_t from = 0) {
  std::string out;
  for (size_t i = from; i < items.size(); ++i) out += items[i];
  return out;
}

// Each function name is converted to code page 936 once, on first use, and ApplyFunction compares
// it byte for byte.
const std::string& FnNegativeToZero() { static const std::string s = G("负数变为零"); return s; }
const std::string& FnOnlyNegative() { static const std::string s = G("只取负数值"); return s; }
const std::string& FnPositiveToZero() { static const std::string s = G("正数变为零"); return s; }
const std::string& FnOnlyPositive() { static const std::string s = G("只取正数值"); return s; }
const std::string& FnAbsolute() { static const std::string s = G("绝对值"); return s; }
const std::string& FnSquare() { static const std::string s = G("平方"); return s; }

}  // namespace

std::string CalcNumberText(double x) {
  // Infinite or NaN results, such as an overflowing product, read as zero, so the text can always
  // go back into a formula.
  if (!std::isfinite(x)) return "0";
  std::string s = FloatText(x);
  if (s.find('E') == std::string::npos) return s;
  // Very small or very large: the plain decimal form with up to 7 decimals.
  char buf[400];
  // With "%.7f", 1e-9 gives "0.0000000", which the trimming below turns into "0"; 1e20 keeps its
  // twenty-one digits and loses its fraction.
  std::snprintf(buf, sizeof buf, "%.7f", x);
  s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative value reaching here prints as "-0.0000000", is trimmed to "-0" and becomes
  // "0".
  if (s == "-0" || s.empty()) s.assign(1, '0');
  return s;
}

// Each ")" reduces its group at once, so items only ever hold operators, operands, open "(" items
// and the number texts of finished groups.
std::string TBaseCalc::Evaluate(std::string_view formula) {
  Unresolved = false;
  if (formula.empty()) return "";
  TextList items;
  std::string pending;
  bool quoted = false;
  // Characters inside double quotes, the quotes included, stay in the operand, so operators within
  // a quoted caption are not split.
  for (char c : formula) {
    if (c == '"') quoted = !quoted;
    if (quoted || c == '"') {
      pending += c;
      continue;
    }
    switch (c) {
      case '+': case '-': case '*': case '/': case '(': case '%': case ',':
        Flush(pending, items);
        items.emplace_back(1, c);
        break;
      case ')': {
        Flush(pending, items);
        size_t open = items.size();
        // The nearest "(" to the left is the innermost open group, which is why nested groups
        // resolve inside out.
        for (size_t i = items.size(); i-- > 0;) {
          if (items[i] == "(") {
            open = i;
            break;
          }
        }
        if (open == items.size()) break;  // a ")" without "(" is dropped
        const std::string inner = JoinItems(items, open + 1);
        // For "绝对值(1-4)" the name item becomes "3" and the "(" and inner items are dropped; for
        // "2*(1-4)" the "(" item itself becomes "-3".
        if (open > 0 && !EndsFunctionName(items[open - 1])) {
          items[open - 1] = ApplyFunction(items[open - 1], EvalFlat(inner));
          items.resize(open);
        } else {
          items[open] = EvalFlat(inner);
          items.resize(open + 1);
        }
        break;
      }
      default:
        pending += c;
    }
  }
  if (!pending.empty()) items.push_back(pending);
  const std::string joined = JoinItems(items);
  // A single number is returned unchanged and a bare name is looked up; anything of several items
  // goes through EvalFlat.
  if (items.size() != 1) return EvalFlat(joined);
  const std::string only = Trim(items[0]);
  if (IsFloatText(only)) return only;
  // A quoted text that is not a tag is a caption, which EvalFlat unquotes.
  if (StartsWithQuote(only)) {
    const std::string name = Unquote(only);
    return IsTag(name) ? LookupName(name) : EvalFlat(joined);
  }
  return LookupName(only);
}

std::string TBaseCalc::EvalFlat(std::string_view text) {
  TextList items;
  std::string pending;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted || c == '"') {
      pending += c;
      continue;
    }
    if (c == '+' || c == '*' || c == '/' || c == '%') {
      Flush(pending, items);
      items.emplace_back(1, c);
    } else if (c == '-') {
      const std::string t = Trim(pending);
      // For "--3" the first "-" becomes a pending sign and the second clears it, giving 3.
      if (t == "-") {
        pending.clear();  // two signs cancel
      } else if (t.empty() && (items.empty() || IsOperator(items.back()))) {
        pending.assign(1, '-');  // the sign of the next operand
      } else {
        Flush(pending, items);
        items.emplace_back("-");
      }
    } else {
      pending += c;
    }
  }
  {
    std::string t = Trim(pending);
    if (!t.empty()) items.push_back(Unquote(t));
  }

  // Multiplication pass: * / % from the left, all of equal rank.
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string op = items[i];
    if (op != "*" && op != "/" && op != "%") continue;
    size_t left = i;
    while (left > 0 && items[left - 1].empty()) --left;
    if (left == 0) continue;
    --left;
    // A trailing operator uses 0 as its right operand, so "5*" gives 0 and "5/" keeps 5.
    const double b = i + 1 < items.size() ? ValueOf(items[i + 1]) : 0;
    double a = ValueOf(items[left]);
    if (op == "*") {
      a *= b;
    } else if (op == "/") {
      if (b != 0) a /= b;  // a division by zero leaves the left value
    } else {
      // The remainder works on whole parts: 7.5%2 floors to 7 and 2, giving 1; a zero divisor
      // leaves the floored left value.
      const double fa = std::floor(a), fb = std::floor(b);
      a = fb == 0 ? fa : std::fmod(fa, fb);
    }
    // The operator and right operand become empty items that the addition pass skips.
    items[left] = CalcNumberText(a);
    items[i].clear();
    if (i + 1 < items.size()) items[i + 1].clear();
  }

  // Addition pass; a quoted caption switches to joining texts.
  bool negative = false, text_mode = false;
  double sum = 0;
  std::string joined;
  for (const std::string& item : items) {
    // Each "-" flips the sign of the next operand only; the flag is reset after every operand.
    if (item == "+") continue;
    if (item == "-") {
      negative = !negative;
      continue;
    }
    if (item.empty()) continue;
    std::string it = item;
    if (StartsWithQuote(it)) {
      it = Unquote(it);
      // A quoted text that is neither a number nor contains a dot switches joining on for all
      // later items; a dotted book figure stays numeric.
      if (!it.empty() && !IsFloatText(it) && !HasDot(it)) text_mode = true;
    }
    if (text_mode) {
      joined += IsTag(it) ? LookupName(it) : it;
    } else {
      const double v = ValueOf(it);
      sum += negative ? -v : v;
    }
    negative = false;
  }
  if (text_mode) return joined;
  return CalcNumberText(Round7(sum));
}

double TBaseCalc::ValueOf(std::string_view token) {
  std::string t = Trim(token);
  if (IsFloatText(t)) return ToFloat(t);
  bool negative = false;
  // A leading sign on a name negates its looked-up value: "-A1" with A1 holding 5 gives -5.
  if (!t.empty() && t[0] == '-') {
    negative = true;
    t = Trim(std::string_view(t).substr(1));
  }
  if (StartsWithQuote(t)) t = Unquote(t);
  const double v = IsFloatText(t) ? ToFloat(t) : ToFloat(Trim(LookupName(t)));
  return negative ? -v : v;
}

std::string TBaseCalc::LookupName(std::string_view name) {
  // A name matching CurrentName gives an empty text, so a cell that refers to itself cannot
  // recurse.
  if (name.empty() || IsSameText(name, CurrentName)) return "";
  if (CellList) {
    for (const std::string& line : *CellList) {
      if (!IsSameText(LineName(line), name)) continue;
      const std::string_view value = LineValue(line);
      // "name==formula": a formula not computed yet.
      if (!value.empty() && value[0] == '=') {
        if (value.size() > 1) Unresolved = true;
        return "";
      }
      return std::string(value);
    }
  }
  if (CallerList) {
    for (const std::string& line : *CallerList) {
      // Report cells are searched first; a caller figure gives only the text before its first "=".
      if (IsSameText(LineName(line), name)) return StrBefore("=", LineValue(line));
    }
  }
  return "";
}

std::string TBaseCalc::ApplyFunction(std::string_view name, std::string_view value) {
  const double v = ToFloat(Trim(value));
  if (name == FnNegativeToZero()) return v < 0 ? "0" : std::string(value);
  // Only negative values pass, as their magnitude: -3 gives "3", 4 gives "0".
  if (name == FnOnlyNegative()) return v >= 0 ? "0" : CalcNumberText(-v);
  if (name == FnPositiveToZero()) return v > 0 ? "0" : std::string(value);
  if (name == FnOnlyPositive()) return v > 0 ? CalcNumberText(v) : "0";
  if (name == FnAbsolute()) return CalcNumberText(std::fabs(v));
  if (name == FnSquare()) return CalcNumberText(v * v);
  // Any other name, such as a word before a plain group, leaves the value text unchanged.
  return std::string(value);
}

}  // namespace qirn
