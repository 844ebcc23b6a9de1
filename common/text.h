// Text, list and field helpers: cutting at separators, name=value lists, tab rows,
// byte widths, character replacements, tolerant number readers and flag texts.
// Texts are code page 936 bytes; lengths and widths count bytes, list indexes are 0-based.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qirn {

// An ordered list of texts (lines), duplicates allowed.
using TextList = std::vector<std::string>;

// Handed from an operation that refuses a request or finds problems to its caller
// on the same request; one per thread, empty at start.
extern thread_local std::string SharedMessageText;
// Cut byte of NameOrderCompare (0: whole items). Set just before sorting; one per thread.
extern thread_local char SortCutChar;

// ---- Comparison -----------------------------------------------------------------
// Same text: only the bytes "a".."z" fold to capitals (byte by byte, so a second byte
// of a double-byte character folds too), then the texts must be equal byte for byte.
bool IsSameText(std::string_view a, std::string_view b);
// A hash under which texts that are the same text hash alike (FNV-1a over folded bytes).
inline size_t FoldedHash(std::string_view text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    h = (h ^ c) * 1099511628211ull;
  }
  return static_cast<size_t>(h);
}
// Transparent hash and equality for lookup tables keyed by same text (keywords, file names).
struct FoldHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return FoldedHash(s); }
};
struct FoldEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return IsSameText(a, b); }
};
bool IsDiffText(std::string_view a, std::string_view b);
// Folded order: byte-wise order after the same folding. <0, 0 or >0.
int FoldedCompare(std::string_view a, std::string_view b);
// List order: the case-insensitive order of sorted lists and of a list's own name lookup.
// Agrees with the folded order on ASCII text.
int ListOrderCompare(std::string_view a, std::string_view b);
// The text with ASCII letters folded to capitals, as the folded order compares them.
std::string FoldedText(std::string_view text);

// Part occurs in text, byte for byte, starting at a character of the text (code page 936 is
// walked by character, so "A" is not found in the second byte of a two-byte character).
bool HoldsText(std::string_view text, std::string_view part);

// ---- Trimming ---------------------------------------------------------------------
// Trimming removes leading and trailing bytes up to 32 (space, tab, all control bytes).
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
// Empty after trimming.
bool IsBlank(std::string_view text);
// The trimmed part of text, without a copy.
std::string_view TrimmedView(std::string_view text);
// IsSameText(Trim(stored), value), compared in place: the stored text of a fixed-width field
// (padded with spaces) against a value as given.
bool IsSameTrimmedText(std::string_view stored, std::string_view value);

// ---- Cutting at separators ------------------------------------------------------------
// The separator comes first; it may be several bytes unless said otherwise.
std::string StrBefore(std::string_view sep, std::string_view text);   // whole text when absent
std::string StrAfter(std::string_view sep, std::string_view text);    // empty when absent
std::string StrBeforeSecond(std::string_view sep, std::string_view text);
std::string StrBeforeThird(std::string_view sep, std::string_view text);
std::string StrAfterThird(std::string_view sep, std::string_view text);
// One-byte separator; a longer one is never found.
std::string StrBeforeLast(std::string_view sep, std::string_view text);
std::string StrAfterLast(std::string_view sep, std::string_view text);
std::string StrBeforeChar(char ch, std::string_view text);
std::string StripExtension(std::string_view text);      // before the last "."
std::string StrBeforeParen(std::string_view text);      // before the first "("
std::string StrInParens(std::string_view text);         // between the first "(" and ")"
std::string DashPart1(std::string_view text);
std::string DashPart2(std::string_view text);
std::string DashPart3(std::string_view text);
std::string StripTrailingSlash(std::string_view text);  // one trailing "\"
std::string Unquote(std::string_view text);             // trimmed, one pair of quotes off
bool StartsWithQuote(std::string_view text);
bool HasDot(std::string_view text);
bool IsTag(std::string_view text);                      // "<...>"

// ---- Multi-line texts ---------------------------------------------------------------
// Splits at CR LF, lone CR and lone LF. A final line end adds no empty line.
TextList SplitLines(std::string_view text);
// The same lines as views of the text (for a long text read once, such as a journal).
std::vector<std::string_view> SplitLineViews(std::string_view text);
// Every line, the last one too, ended by CR LF.
std::string JoinLines(const TextList& lines);
// text, line and CR LF.
std::string AppendLine(std::string_view text, std::string_view line);

// ---- Name=value lines and lists ---------------------------------------------------------
// The name is the text before the first "=" (the whole line when there is none);
// the value is the rest after the first "=".
std::string_view LineName(std::string_view line);
std::string_view LineValue(std::string_view line);

std::string GetValueOf(std::string_view name, const TextList& list);     // empty when absent
std::string GetValueOrNil(std::string_view name, const TextList& list);  // "[*nil*]" when absent
std::string ValueAtOrNil(const TextList& list, int i);  // "[*nil*]" when i is out of range
// Binary search; the list is sorted by name in folded order.
std::string GetValueOfSorted(std::string_view name, const TextList& list);
// key "name1=name2"; lines "name1=name2=value".
std::string GetValueOfPair(std::string_view key, const TextList& list);
std::string GetValueOfText(std::string_view name, std::string_view text);
// The value of every line with that name, each followed by CR LF.
std::string ValuesOfName(std::string_view name, const TextList& list);
int IndexOfName(std::string_view name, const TextList& list);        // -1 when absent
int IndexOfNameSorted(std::string_view name, const TextList& list);  // folded order
int IndexOfNamePair(std::string_view key, const TextList& list);
int IndexOfNameSep(std::string_view name, std::string_view sep, const TextList& list);
int IndexOfValue(std::string_view text, const TextList& list);
// Replaces the first line of that name by name=value, or appends it; gives its index.
int SetNameValue(std::string_view name, std::string_view value, TextList& list);
// The multi-line text without its first line that is the same text as line.
std::string DeleteLineText(std::string_view text, std::string_view line);
// Parts of a text split at tab or ";" looked up by name in list order ("name=value" parts).
std::string TabValueOf(std::string_view name, std::string_view text);
std::string SemicolonValueOf(std::string_view name, std::string_view text);
// Sets (non-empty value) or deletes (empty value) a part; empty parts disappear.
std::string SetTabNameValue(std::string_view name, std::string_view value, std::string_view text);
std::string SetSemicolonNameValue(std::string_view name, std::string_view value,
                                  std::string_view text);
std::string JoinNonEmpty(std::string_view sep, const TextList& list);

// ---- Lists ----------------------------------------------------------------------------
int IndexOfText(std::string_view text, const TextList& list);        // -1 when absent
int IndexOfTextSorted(std::string_view text, const TextList& list);  // folded order
bool ListHasText(std::string_view text, const TextList& list);
// Item i, or empty when i is out of range.
std::string ListItem(const TextList& list, int i);
std::string SafeListItem(const TextList& list, int i);
void AppendLines(TextList& list, const TextList& from);
// Parts between occurrences of sep, each trimmed; an empty sep gives the whole text untrimmed.
void SplitStr(std::string_view sep, std::string_view text, TextList& list);
TextList SplitStr(std::string_view sep, std::string_view text);
// Characters: a byte above 128 with the byte after it, any other byte alone.
void SplitChars(std::string_view text, TextList& list);
// Comparisons of items i and j for sorting a list (folded order; NameOrderCompare
// first cuts each item before its first SortCutChar when that is not 0).
int TextOrderCompare(const TextList& list, int i, int j);
int NameOrderCompare(const TextList& list, int i, int j);
// The same orders for two texts, and sorts by them (stable).
int NameOrderCompareText(std::string_view a, std::string_view b);
void SortByTextOrder(TextList& list);
void SortByNameOrder(TextList& list);

// ---- Tab rows ----------------------------------------------------------------------------
// Field n (0-based); empty when n < 0 or the row has fewer fields.
std::string TabField(std::string_view row, int n);
double TabFieldAsFloat(std::string_view row, int n);
std::string CommaField(std::string_view text, int n);
// One-byte sep; a longer sep is never found, so field 0 is the whole text.
std::string SepField(std::string_view sep, std::string_view text, int n);
// Tabs plus 1; 0 for a blank row (a row of tabs only is blank).
int TabFieldCount(std::string_view row);
// The rest of the row after its n-th tab.
std::string TabFieldsFrom(std::string_view row, int n);
int TabFieldIndex(std::string_view header, std::string_view name);
std::string TabValueByHeader(std::string_view name, std::string_view header, std::string_view row);
// Clears list, adds the fields (an empty last field is counted but not added); gives tabs + 1,
// or 0 for a blank row.
int SplitTabs(std::string_view row, TextList& list);
// Every part of the text between one-byte separators (a TAB, a comma: never a second byte of
// a character), empty ones kept, the last too ("a\t" at TAB gives "a" and "").
std::vector<std::string> SplitKeepingEmpty(std::string_view text, char sep);
// The row with field n set to value, empty fields added up to n; every existing field,
// an empty last one too, is kept.
std::string SetTabField(std::string_view row, int n, std::string_view value);
std::string SetTabFieldByName(std::string_view row, std::string_view header, std::string_view name,
                              std::string_view value);
void SetListTabField(TextList& list, int col, int n, std::string_view value);
int IndexOfTabField(std::string_view text, int n, const TextList& list);

// ---- Widths and padding (bytes) -------------------------------------------------------------
// No cut splits a double-byte character (a byte above 128 leads a pair).
// The text when it has at most n bytes, else its longest prefix of at most n bytes
// that ends on a character boundary.
std::string CutToByteWidth(std::string_view text, int n);
// Cut to n bytes, or padded with spaces to n bytes.
std::string PadRight(std::string_view text, int n);
// Cut to n bytes, or filler put in front (n - length) times.
std::string PadLeftWith(std::string_view filler, std::string_view text, int n);
std::string RepeatText(std::string_view text, int n);
// A text longer than n (> 0) is cut to n and followed by "…".
std::string CutWithEllipsis(std::string_view text, int n);

// ---- Replacing characters (byte by byte) ---------------------------------------------------
std::string EscapeTabCrLf(std::string_view text);  // tab, CR, LF -> bytes 4, 5, 6
std::string UnescapeTabCrLf(std::string_view text);  // bytes 4, 5, 6 -> tab, CR, LF
std::string SpacesToChar8(std::string_view text);
std::string TabsToChar8(std::string_view text);
std::string Char8ToTabs(std::string_view text);
std::string BarToPlus(std::string_view text);
std::string SlashToBackslash(std::string_view text);
std::string ReplaceChar(std::string_view text, char from, char to);
std::string StripCommas(std::string_view text);
std::string FileNameSafe(std::string_view text);      // ".", "/", "\" -> "_"
std::string FileNameSafeTail(std::string_view text);  // after the last slash, "." -> "_"

// ---- Tolerant number readers ----------------------------------------------------------------
// A number text: optional "-", decimal digits, optional "." with decimals, optional exponent.
int32_t ToInt(std::string_view text);  // 0 when not a 32-bit integer
int32_t StrToIntSafe(std::string_view text);
double ToFloat(std::string_view text);  // 0 when not a number
bool IsFloatText(std::string_view text);

// ---- Flags, small checks and joins ---------------------------------------------------------
std::string FlagToStr(bool b);  // "1" / "0"
std::string BoolTo01(bool b);
bool StrIsOne(std::string_view text);  // exactly "1"
bool IsFlagOne(std::string_view text);
int FlagsToBits(std::string_view a, std::string_view b, std::string_view c);
int TwoFlagsToBits(std::string_view a, std::string_view b);
std::string CheckMark(std::string_view text);  // "√" for "1"
std::string OkNoText(bool b);                  // "OK" / "NO"
std::string FlagToBoolText(std::string_view text);  // "true" / "false"
int MaxOf(int a, int b);
bool IsDigits(std::string_view text);
bool IsPlainName(std::string_view text);  // note: ".." passes; not a path-safety check
bool IsIPv4Text(std::string_view text);

struct IntRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// "l,t,r,b"; each part read by ToInt, missing parts 0.
IntRect ParseRect(std::string_view text);
bool RectIsEmpty(const IntRect& rect);

}  // namespace qirn
