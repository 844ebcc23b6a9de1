// Text helpers: comparison, cutting at separators, lines, widths, replacements,
// number readers and flags.
#include "common/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <thread>

#include "common/cp936.h"

namespace qirn {
namespace {

// IsDiffText is checked as the exact negation of IsSameText for every case.
TEST(TextCompare, SameTextFoldsOnlyAsciiSmallLetters) {
  const struct { std::string a, b; bool same; } cases[] = {
      {"abc", "ABC", true},
      {"", "", true},
      {"abc", "abd", false},
      {"abc", "abc ", false},
      // A double-byte character whose second byte is "a" in one text and "A" in the other.
      {"\x81\x61", "\x81\x41", true},
      {G("现金"), G("现金"), true},
      {G("现金"), G("银行"), false},
      // Only a..z fold: other bytes differ as they are.
      {"\xE0", "\xC0", false},
      {"[", "{", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSameText(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(IsDiffText(c.a, c.b), !c.same) << c.a << " / " << c.b;
  }
}

TEST(TextCompare, FoldedOrderComparesCapitals) {
  // Small letters fold to capitals before bytes are compared, and a shorter prefix sorts first.
  EXPECT_EQ(FoldedCompare("abc", "ABC"), 0);
  EXPECT_LT(FoldedCompare("a", "B"), 0);
  EXPECT_LT(FoldedCompare("ab", "abc"), 0);
  // Capitals sort before "_" (0x5F) once "a" folds to "A" (0x41).
  EXPECT_LT(FoldedCompare("a", "_"), 0);
  EXPECT_GT(FoldedCompare(G("现"), "z"), 0);  // bytes above 127 sort after ASCII
  // Texts that differ only in letter case compare equal in list order.
  EXPECT_EQ(ListOrderCompare("Name", "nAME"), 0);
}

TEST(TextTrim, RemovesSpacesAndControlBytes) {
  // Spaces, tabs, line ends and the control bytes 0x01 and 0x1F go from both ends; the inner space
  // stays.
  EXPECT_EQ(Trim(" \t\r\n a b \x01\x1F"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a \t"), "  a");
  // Double-byte characters padded with spaces trim to the same two characters.
  EXPECT_EQ(Trim(G(" 现金 ")), G("现金"));
  // Empty text and text of only spaces, tabs and line ends are blank.
  EXPECT_TRUE(IsBlank(""));
  EXPECT_TRUE(IsBlank(" \t\t\r\n"));
  EXPECT_FALSE(IsBlank(" x "));
}

// The in-place forms used on fixed-width fields: padding runs longer than a machine word,
// control bytes, and values that begin or end with a trim byte (they match only blank text).
TEST(TextTrim, InPlaceTrimAndTrimmedCompare) {
  const std::string pad(21, ' ');
  EXPECT_EQ(TrimmedView("  a b \t"), "a b");
  // A run of only padding trims to empty text.
  EXPECT_EQ(TrimmedView(pad), "");
  EXPECT_EQ(TrimmedView("a" + pad), "a");
  // Control bytes at the start and the CRLF after the padding go with the spaces.
  EXPECT_EQ(TrimmedView("\x01x\x1f" + pad + "\r\n"), "x");
  // Only the stored side is trimmed; the value is taken as given, and letters fold on both sides.
  const struct { std::string stored, value; bool same; } cases[] = {
      {"abc" + pad, "ABC", true},
      {"  abc  ", "abc", true},
      {"\tab c\r\n", "AB C", true},
      {pad, "", true},
      {"", "", true},
      {"abc", "", false},
      {"abc", "abc ", false},
      {"abc" + pad, " abc", false},
      {"abcd", "abc", false},
      {"abc", "abcd", false},
      {"x abc", "abc", false},
      {G("现金") + pad, G("现金"), true},
      {"\x81\x61  ", "\x81\x41", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSameTrimmedText(c.stored, c.value), c.same) << c.stored << "|" << c.value;
    // For every case the in-place compare must agree with Trim followed by IsSameText.
    EXPECT_EQ(IsSameTrimmedText(c.stored, c.value), IsSameText(Trim(c.stored), c.value));
  }
}

TEST(TextCut, SeparatorsAndTheirEdges) {
  // StrBefore gives the whole text when the separator is absent or empty, while StrAfter then
  // gives empty; both cut at the first match. StrBeforeSecond and StrBeforeThird append separators
  // that are missing, so here their results always hold one and two separators: "abc" becomes
  // "abc," and "abc,,". StrBeforeLast with ".." leaves "a..b" whole, and StrAfterLast gives empty
  // when nothing matches.
  const struct { const char* what; std::string got, want; } cases[] = {
      {"before absent", StrBefore("=", "abc"), "abc"},
      {"after absent", StrAfter("=", "abc"), ""},
      {"after first", StrAfter("=", "a=b=c"), "b=c"},
      {"before first", StrBefore("=", "a=b=c"), "a"},
      {"before empty sep", StrBefore("", "abc"), "abc"},
      {"after empty sep", StrAfter("", "abc"), ""},
      {"before long sep", StrBefore("::", "a::b::c"), "a"},
      {"after long sep", StrAfter("::", "a::b::c"), "b::c"},
      {"second none", StrBeforeSecond(",", "abc"), "abc,"},
      {"second one", StrBeforeSecond(",", "a,b"), "a,b"},
      {"second two", StrBeforeSecond(",", "a,b,c"), "a,b"},
      {"third one sep", StrBeforeThird(",", "a,b"), "a,b,"},
      {"third none", StrBeforeThird(",", "abc"), "abc,,"},
      {"third four parts", StrBeforeThird(",", "a,b,c,d"), "a,b,c"},
      {"after third", StrAfterThird(",", "a,b,c,d,e"), "d,e"},
      {"after third short", StrAfterThird(",", "a,b,c"), ""},
      {"before last", StrBeforeLast(".", "a.b.c"), "a.b"},
      {"after last", StrAfterLast(".", "a.b.c"), "c"},
      {"before last long sep", StrBeforeLast("..", "a..b"), "a..b"},
      {"after last absent", StrAfterLast(".", "abc"), ""},
      {"before char", StrBeforeChar(':', "k:v:w"), "k"},
      {"extension", StripExtension("book.2024.wdb"), "book.2024"},
      {"no extension", StripExtension("book"), "book"},
      {"before paren", StrBeforeParen("1001(cash)"), "1001"},
      {"in parens", StrInParens("1001(cash)x"), "cash"},
      {"parens reversed", StrInParens("a)b(c"), ""},
      {"paren unclosed", StrInParens("a(b"), ""},
      {"dash 1", DashPart1("a-b-c-d"), "a"},
      {"dash 2", DashPart2("a-b-c-d"), "b"},
      {"dash 3", DashPart3("a-b-c-d"), "c-d"},
      {"dash 1 none", DashPart1("abc"), "abc"},
      {"dash 2 none", DashPart2("abc"), ""},
      {"dash 2 to end", DashPart2("a-bc"), "bc"},
      {"dash 3 none", DashPart3("a-bc"), ""},
      {"trailing slash", StripTrailingSlash("c:\\data\\"), "c:\\data"},
      {"only one slash", StripTrailingSlash("c:\\\\"), "c:\\"},
      {"no slash", StripTrailingSlash("c:\\data"), "c:\\data"},
      {"unquote", Unquote("  \"a b\" "), "a b"},
      {"unquote one side", Unquote(" \"a b "), "\"a b"},
      {"unquote single quote char", Unquote("\""), "\""},
  };
  // DashPart3 takes the rest, dashes included; StrInParens gives empty when ")" precedes "(" or
  // none closes; StripTrailingSlash drops one backslash only; Unquote trims, then strips quotes
  // only as a pair, so a lone quote stays.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // Leading spaces are skipped before looking for the quote.
  EXPECT_TRUE(StartsWithQuote("  \"x"));
  EXPECT_FALSE(StartsWithQuote("x\""));
  EXPECT_TRUE(HasDot("a.b"));
  EXPECT_FALSE(HasDot("ab"));
  // A tag needs both the opening "<" and the closing ">".
  EXPECT_TRUE(IsTag("<Scale=1>"));
  EXPECT_FALSE(IsTag("<Scale=1"));
  EXPECT_FALSE(IsTag(""));
}

TEST(TextLines, SplitAtEveryLineEndAndJoinWithCrLf) {
  // CRLF, a lone CR and a lone LF each end a line; a final line end adds no empty line, but "\n\r"
  // is two ends and gives two empty lines.
  EXPECT_EQ(SplitLines("a\r\nb\rc\nd"), (TextList{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("a\r\n\r\nb\r\n"), (TextList{"a", "", "b"}));
  EXPECT_EQ(SplitLines("\n\r"), (TextList{"", ""}));
  EXPECT_TRUE(SplitLines("").empty());
  // Every line, the last included, ends with CRLF.
  EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(JoinLines({}), "");
  EXPECT_EQ(AppendLine("x\r\n", "y"), "x\r\ny\r\n");
  // Only the first case-folded match, "B", goes; the later "b" stays, and the rest is rejoined
  // with CRLF even when nothing matched.
  EXPECT_EQ(DeleteLineText("a\nB\nb\nc", "b"), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(DeleteLineText("a\nc", "b"), "a\r\nc\r\n");
}

TEST(TextWidths, CutNeverSplitsADoubleByteCharacter) {
  // A two-byte character is kept whole or not at all: width 5 on three such characters keeps two,
  // and "ab" plus six characters (14 bytes) cut to 12 keeps "ab" and five of them.
  const struct { std::string text; int n; std::string want; } cases[] = {
      {G("现金现"), 5, G("现金")},
      {G("现金现"), 6, G("现金现")},
      {"ab" + G("现金现金现金"), 12, "ab" + G("现金现金现")},
      {G("现") + "A", 3, G("现") + "A"},        // fits: the text itself
      {G("现") + "A" + G("金"), 3, G("现") + "A"},
      {G("现ab现"), 5, G("现ab")},               // Chinese, then ASCII, then Chinese
      {G("现"), 1, ""},
      {"abc", 0, ""},
      {"abc", -1, ""},
      {"abcdef", 4, "abcd"},
      // A GBK extension character (second byte below 128) still moves as one pair.
      {std::string("\x81\x40\x81\x40"), 3, std::string("\x81\x40")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CutToByteWidth(c.text, c.n), c.want) << GbkToUtf8(c.text) << " to " << c.n;
}

TEST(TextWidths, CutsEndOnACharacterBoundaryForEveryWidth) {
  const std::string mixed = G("现") + "ab" + G("金额") + "x" + std::string("\x81\x41") + G("元");
  // n runs from 0 to one past the length, so both the empty cut and the uncut text are covered.
  for (int n = 0; n <= static_cast<int>(mixed.size()) + 1; ++n) {
    std::string cut = CutToByteWidth(mixed, n);
    ASSERT_LE(cut.size(), static_cast<size_t>(n < 0 ? 0 : n));
    // Walking whole characters from the start must land exactly on the end.
    size_t i = 0;
    while (i < cut.size()) i += static_cast<unsigned char>(cut[i]) > 128 ? 2 : 1;
    // A pair split by the cut would make i step one past the cut's end.
    EXPECT_EQ(i, cut.size()) << n;
    EXPECT_EQ(mixed.compare(0, cut.size(), cut), 0);
    // Longest such prefix: one more character would not fit.
    if (cut.size() < mixed.size()) {
      size_t next = static_cast<unsigned char>(mixed[cut.size()]) > 128 ? 2 : 1;
      EXPECT_GT(cut.size() + next, static_cast<size_t>(n)) << n;
    }
  }
}

TEST(TextWidths, PaddingRepeatAndEllipsis) {
  // Widths count bytes: one double-byte character and two spaces fill 4.
  EXPECT_EQ(PadRight(G("现"), 4), G("现") + "  ");
  EXPECT_EQ(PadRight("abcdef", 3), "abc");
  EXPECT_EQ(PadRight(G("现金"), 3), G("现") + " ");  // cut whole, then padded to width
  EXPECT_EQ(PadLeftWith("0", "12", 5), "00012");
  EXPECT_EQ(PadLeftWith("ab", "1", 3), "abab1");  // a longer filler overshoots
  // A longer text is cut to the width, keeping its start.
  EXPECT_EQ(PadLeftWith("0", "123456", 4), "1234");
  EXPECT_EQ(PadLeftWith("0", G("现金"), 3), G("现"));
  EXPECT_EQ(RepeatText("ab", 3), "ababab");
  // A count of zero or less repeats nothing.
  EXPECT_EQ(RepeatText("ab", 0), "");
  EXPECT_EQ(RepeatText("ab", -2), "");
  // The ellipsis goes after the cut and is not counted in it: width 4 keeps two characters, width
  // 3 only one, and a width of 0 or one that fits returns the text unchanged.
  EXPECT_EQ(CutWithEllipsis(G("现金账"), 4), G("现金…"));
  EXPECT_EQ(CutWithEllipsis(G("现金账"), 6), G("现金账"));
  EXPECT_EQ(CutWithEllipsis(G("现金账"), 0), G("现金账"));
  EXPECT_EQ(CutWithEllipsis(G("现金账"), 3), G("现…"));
}

TEST(TextReplace, ByteReplacements) {
  // Byte 8 stands for both spaces and tabs, but Char8ToTabs turns it back only into tabs;
  // FileNameSafeTail keeps what follows the last slash of either kind before replacing dots.
  const struct { const char* what; std::string got, want; } cases[] = {
      {"escape", EscapeTabCrLf("a\tb\rc\nd"), "a\x04" "b\x05" "c\x06" "d"},
      {"spaces", SpacesToChar8("a b"), "a\x08" "b"},
      {"tabs", TabsToChar8("a\tb"), "a\x08" "b"},
      {"char8", Char8ToTabs("a\x08" "b"), "a\tb"},
      {"bar", BarToPlus("a|b|"), "a+b+"},
      {"slash", SlashToBackslash("a/b/c"), "a\\b\\c"},
      {"replace", ReplaceChar("a-b-c", '-', '_'), "a_b_c"},
      {"commas", StripCommas("1,234,567.8"), "1234567.8"},
      {"file name", FileNameSafe("a.b/c\\d"), "a_b_c_d"},
      {"tail", FileNameSafeTail("x/y\\b.c.d"), "b_c_d"},
      {"tail ends in slash", FileNameSafeTail("x/y/"), ""},
      {"tail no slash", FileNameSafeTail("a.b"), "a_b"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(TextNumbers, TolerantReaders) {
  // Integers must be a plain optional minus and digits within int32, otherwise 0, so "2147483648"
  // and "1.5" give 0; the lowest value is written as -2147483647 - 1 because 2147483648 does not
  // fit an int literal. IsFloatText refuses leading spaces, "+", commas and a bare exponent, yet
  // accepts "1e999", which reads as 0.
  const struct { const char* text; int32_t as_int; double as_float; bool is_float; } cases[] = {
      {"123", 123, 123, true},
      {"-45", -45, -45, true},
      {"0", 0, 0, true},
      {"2147483647", 2147483647, 2147483647.0, true},
      {"-2147483648", -2147483647 - 1, -2147483648.0, true},
      {"2147483648", 0, 2147483648.0, true},
      {"99999999999999999999", 0, 1e20, true},
      {"1.5", 0, 1.5, true},
      {"-0.25", 0, -0.25, true},
      {".5", 0, 0.5, true},
      {"1E5", 0, 1e5, true},
      {"1.5e-3", 0, 0.0015, true},
      {"", 0, 0, false},
      {"-", 0, 0, false},
      {"abc", 0, 0, false},
      {"12a", 0, 0, false},
      {" 12", 0, 0, false},
      {"+12", 0, 0, false},
      {"1E", 0, 0, false},
      {"1,000", 0, 0, false},
      {"1e999", 0, 0, true},  // out of range reads as 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToInt(c.text), c.as_int) << c.text;
    EXPECT_EQ(StrToIntSafe(c.text), c.as_int) << c.text;
    EXPECT_DOUBLE_EQ(ToFloat(c.text), c.as_float) << c.text;
    EXPECT_EQ(IsFloatText(c.text), c.is_float) << c.text;
  }
}

TEST(TextFlags, FlagTextsAndSmallChecks) {
  EXPECT_EQ(FlagToStr(true), "1");
  EXPECT_EQ(BoolTo01(false), "0");
  EXPECT_TRUE(StrIsOne("1"));
  // Only exactly "1" counts: " 1" does not.
  EXPECT_FALSE(IsFlagOne(" 1"));
  // The first flag is the lowest bit: "1","0","1" gives 1+4 = 5, and an empty flag counts as 0.
  EXPECT_EQ(FlagsToBits("1", "0", "1"), 5);
  EXPECT_EQ(FlagsToBits("", "1", "1"), 6);
  EXPECT_EQ(TwoFlagsToBits("0", "0"), 0);
  EXPECT_EQ(TwoFlagsToBits("0", "1"), 1);
  // Here the first flag is the high bit: "1","0" gives 2.
  EXPECT_EQ(TwoFlagsToBits("1", "0"), 2);
  EXPECT_EQ(TwoFlagsToBits("1", "1"), 3);
  EXPECT_EQ(CheckMark("1"), G("√"));
  EXPECT_EQ(CheckMark("0"), "");
  EXPECT_EQ(OkNoText(true), "OK");
  EXPECT_EQ(OkNoText(false), "NO");
  EXPECT_EQ(FlagToBoolText("1"), "true");
  // Only "1" reads as true; "yes" is "false".
  EXPECT_EQ(FlagToBoolText("yes"), "false");
  EXPECT_EQ(MaxOf(-3, 2), 2);
  EXPECT_TRUE(IsDigits("0123"));
  EXPECT_FALSE(IsDigits(""));
  EXPECT_FALSE(IsDigits("-1"));
  // Exactly four numeric parts between dots are needed.
  EXPECT_TRUE(IsIPv4Text("192.168.0.1"));
  EXPECT_FALSE(IsIPv4Text("192.168.0"));
  EXPECT_FALSE(IsIPv4Text("192.168.0.1.5"));
  EXPECT_FALSE(IsIPv4Text("a.b.c.d"));
}

TEST(TextFlags, PlainNamesRefuseEveryListedByte) {
  // Empty text, bytes above ASCII and the punctuation "!._|" all pass.
  EXPECT_TRUE(IsPlainName(""));
  EXPECT_TRUE(IsPlainName("ab!._|9"));
  EXPECT_TRUE(IsPlainName(G("张三")));
  EXPECT_TRUE(IsPlainName(".."));  // not a path check: names from requests use IsSafeName
  // Each listed byte sits between two letters, so only its own presence can cause the refusal.
  for (char c : std::string(" \"#$%&'()*+,-/:;<=>?@[]\\^`{}~"))
    EXPECT_FALSE(IsPlainName(std::string("a") + c + "b")) << c;
}

TEST(TextFlags, RectanglesFromCommaText) {
  // Parts run left, top, right, bottom; missing parts read 0.
  IntRect r = ParseRect("1,2,30,40");
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.right, 30);
  EXPECT_EQ(r.bottom, 40);
  EXPECT_FALSE(RectIsEmpty(r));
  r = ParseRect("5,6");
  EXPECT_EQ(r.right, 0);
  EXPECT_EQ(r.bottom, 0);
  // "5,6" counts as empty while "0,0,0,0" does not.
  EXPECT_TRUE(RectIsEmpty(r));
  EXPECT_FALSE(RectIsEmpty(ParseRect("0,0,0,0")));
}

TEST(TextShared, MessageTextAndCutCharAreKeptPerThread) {
  // Both values are per thread: the new thread starts with empty text and cut byte 0, and its
  // writes never reach this thread.
  SharedMessageText = "main";
  SortCutChar = '=';
  std::string seen_text;
  char seen_cut = 'x';
  std::thread other([&] {
    seen_text = SharedMessageText;
    seen_cut = SortCutChar;
    SharedMessageText = "other";
    SortCutChar = 0;
  });
  other.join();
  EXPECT_EQ(seen_text, "");
  EXPECT_EQ(seen_cut, 0);
  EXPECT_EQ(SharedMessageText, "main");
  EXPECT_EQ(SortCutChar, '=');
  // Reset so later tests on this thread start from the defaults.
  SharedMessageText.clear();
  SortCutChar = 0;
}

}  // namespace
}  // namespace qirn

namespace qirn {
namespace {

// List order, with and without letters that fold: always the stable folded order.
TEST(ListOrder, SortingGivesTheStableFoldedOrder) {
  // The fixed seed draws the same lists on every run, so a failing round can be replayed.
  std::mt19937 rng(9);
  // Digits, a tab, punctuation around the letters, letters in both cases and four bytes above 127,
  // so lines may hold partial double-byte pairs.
  const std::string alphabet = std::string("019\t.-_aAzZ") + "\x81\xB0\xD6\xFE";
  for (int round = 0; round < 300; ++round) {
    // Odd rounds turn small letters into "1", leaving nothing that folds.
    const bool letters = round % 2 == 0;
    TextList list;
    for (int i = 0; i < 40; ++i) {
      std::string line;
      // Lines of 0 to 5 bytes make empty lines and duplicates common, which is where stability
      // shows.
      for (int n = static_cast<int>(rng() % 6); n > 0; --n) {
        char c = alphabet[rng() % alphabet.size()];
        if (!letters && c >= 'a' && c <= 'z') c = '1';
        line += c;
      }
      list.push_back(line);
    }
    TextList expected = list;
    // std::stable_sort with FoldedCompare is the reference, so SortByTextOrder must both order by
    // folded text and keep equal lines in their first order.
    std::stable_sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
      return FoldedCompare(a, b) < 0;
    });
    SortByTextOrder(list);
    ASSERT_EQ(list, expected) << "round " << round;
  }
}

}  // namespace
}  // namespace qirn
