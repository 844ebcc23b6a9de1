// Name=value lists, plain lists, sorted-list searches and tab-row fields.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/cp936.h"
#include "common/text.h"

namespace qirn {
namespace {

TEST(TextNameValue, LookupsByName) {
  // "x" has no "=", "name=A=B" carries a second "=" in its value, "=empty name" has an empty name
  // and "k=" an empty value, so each lookup meets one edge.
  const TextList list = {"x", "Code=1001", "name=A=B", "code=2", "=empty name", "k="};
  EXPECT_EQ(GetValueOf("X", list), "");      // a line without "=" has an empty value
  EXPECT_EQ(IndexOfName("X", list), 0);      // ... but its name is the whole line
  EXPECT_EQ(GetValueOf("CODE", list), "1001");
  EXPECT_EQ(GetValueOf("name", list), "A=B");  // the rest after the first "="
  EXPECT_EQ(GetValueOf("", list), "");       // an empty name never looks
  EXPECT_EQ(GetValueOf("missing", list), "");
  EXPECT_EQ(IndexOfName("missing", list), -1);
  // The "[*nil*]" marker stands for a name or index with no line; a line that exists with an empty
  // value, such as "k=", gives an empty string instead.
  EXPECT_EQ(GetValueOrNil("Y", {"a=1"}), "[*nil*]");
  EXPECT_EQ(GetValueOrNil("k", list), "");
  EXPECT_EQ(ValueAtOrNil(list, -1), "[*nil*]");
  EXPECT_EQ(ValueAtOrNil(list, 1), "1001");
  EXPECT_EQ(ValueAtOrNil(list, 6), "[*nil*]");  // past the end reads nothing
  // Each line whose name matches in any case adds its value and a CRLF, in list order; no match
  // gives empty text, not a lone line end.
  EXPECT_EQ(ValuesOfName("code", list), "1001\r\n2\r\n");
  EXPECT_EQ(ValuesOfName("none", list), "");
  // Values are folded too: "a=b" finds "A=B" at index 2, and an empty value finds "x" at index 0,
  // whose value is empty.
  EXPECT_EQ(IndexOfValue("a=b", list), 2);
  EXPECT_EQ(IndexOfValue("", list), 0);
  // Index 2 is "name=A=B", which equals the two arguments put side by side once letter case is
  // folded.
  EXPECT_EQ(IndexOfNameSep("NAME=a", "=B", list), 2);
  EXPECT_EQ(IndexOfNameSep("none", "=", list), -1);
  // The text is split at CRLF and at LF alike, and the first matching line, "B=2", wins over the
  // later "b=3".
  EXPECT_EQ(GetValueOfText("b", "a=1\r\nB=2\nb=3"), "2");
  EXPECT_EQ(GetValueOfText("", "=1"), "");
}

TEST(TextNameValue, PairKeys) {
  // A pair key matches the first two "="-separated parts in any case; the value is everything
  // after the second "=", so "I_DATE" yields "2024-01-05=x".
  const TextList list = {"MV=i_no=1", "mv=I_DATE=2024-01-05=x", "MV=only", "a"};
  EXPECT_EQ(GetValueOfPair("MV=i_date", list), "2024-01-05=x");
  EXPECT_EQ(IndexOfNamePair("mv=I_NO", list), 0);
  // "MV=only" has no second "=", so its line is found at index 2 while its value reads empty.
  EXPECT_EQ(GetValueOfPair("MV=only", list), "");
  EXPECT_EQ(IndexOfNamePair("MV=only", list), 2);
  EXPECT_EQ(GetValueOfPair("MV=none", list), "");
  // An empty pair key finds no line at all.
  EXPECT_EQ(IndexOfNamePair("", list), -1);
  EXPECT_EQ(GetValueOfPair("", {"="}), "");
}

TEST(TextNameValue, SetNameValueReplacesOrAppends) {
  TextList list = {"a=1", "B=2"};
  // The match on "B=2" folds case, the line is rewritten with the caller's spelling "b", and the
  // line's index is returned.
  EXPECT_EQ(SetNameValue("b", "3", list), 1);
  EXPECT_EQ(list, (TextList{"a=1", "b=3"}));
  // A missing name is appended even with an empty value, as "c=", and the new last index comes
  // back.
  EXPECT_EQ(SetNameValue("c", "", list), 2);
  EXPECT_EQ(list, (TextList{"a=1", "b=3", "c="}));
}

// Each sorted search is held to its linear counterpart, so every position, first, middle and last,
// is checked at every length from empty to 40.
TEST(TextNameValue, SortedSearchesFindWhatALinearSearchFinds) {
  // Lists of every length up to 40, sorted in folded order; every key and every gap is sought.
  for (int count = 0; count <= 40; ++count) {
    TextList names, items;
    for (int i = 0; i < count; ++i) {
      // Distinct in folded order, written in mixed letter case.
      char letter = static_cast<char>((i % 3 ? 'a' : 'A') + i % 26);
      // Worked: i=27 gives 27%3=0, so 'A'+1 = 'B', then '0'+1, making "B1k"; i=1 gives "b0k", so
      // letters repeat after 26 but the digit keeps keys distinct.
      std::string key = std::string(1, letter) + static_cast<char>('0' + i / 26) + "k";
      items.push_back(key);
      // Each value names its index, so GetValueOfSorted must land on the exact line, not a
      // neighbour.
      names.push_back(key + "=v" + std::to_string(i));
    }
    SortByTextOrder(items);
    SortByTextOrder(names);
    for (const auto& item : items) {
      EXPECT_EQ(IndexOfTextSorted(item, items), IndexOfText(item, items)) << item << " of " << count;
      EXPECT_EQ(GetValueOfSorted(item, names), GetValueOf(item, names)) << item;
      // Only that some line is found is checked, not which index.
      EXPECT_GE(IndexOfNameSorted(item, names), 0) << item;
    }
    // The gaps are empty text, a text before every letter, a prefix of a key, a key with one byte
    // more, and texts past every letter.
    for (std::string gap : {"", "0", "a0", "A0kk", "Zz", "~", "[k"}) {
      EXPECT_EQ(IndexOfTextSorted(gap, items), -1) << gap << " of " << count;
      EXPECT_EQ(GetValueOfSorted(gap, names), "") << gap;
    }
  }
}

TEST(TextNameValue, SeparatedNameValueParts) {
  // The row holds padded parts, a part without "=" and a part with an empty value, all
  // tab-separated.
  const std::string row = "a=1\t B = 2 \tx\tc=";
  EXPECT_EQ(TabValueOf("A", row), "1");
  EXPECT_EQ(TabValueOf("B ", row), " 2");  // the parts are trimmed, not the names inside them
  EXPECT_EQ(TabValueOf("b", row), "");
  EXPECT_EQ(TabValueOf("X", "x"), "");     // a part without "=" never matches
  EXPECT_EQ(TabValueOf("c", row), "");
  EXPECT_EQ(SemicolonValueOf("port", "host=h; port=80;"), "80");
  // Replacing b also drops the empty part that lay between "a=1" and "b=2".
  EXPECT_EQ(SetTabNameValue("b", "9", "a=1\t\tb=2"), "a=1\tb=9");
  EXPECT_EQ(SetTabNameValue("c", "3", "a=1"), "a=1\tc=3");
  // An empty value removes the part rather than leaving "a=".
  EXPECT_EQ(SetTabNameValue("a", "", "a=1\tb=2"), "b=2");
  EXPECT_EQ(SetSemicolonNameValue("x", "1", ""), "x=1");
  // The matched part keeps its place and takes the caller's spelling "A".
  EXPECT_EQ(SetSemicolonNameValue("A", "5", "a=1;b=2"), "A=5;b=2");
  EXPECT_EQ(JoinNonEmpty(",", {"", "a", "", "b", ""}), "a,b");
  EXPECT_EQ(JoinNonEmpty(",", {}), "");
}

TEST(TextLists, ItemsSplittingAndSearching) {
  const TextList list = {"Alpha", G("现金"), "beta"};
  // An index equal to the count, and any negative index, read as empty text.
  EXPECT_EQ(ListItem(list, 3), "");  // index equal to the count
  EXPECT_EQ(ListItem(list, -1), "");
  EXPECT_EQ(SafeListItem(list, 1), G("现金"));
  EXPECT_EQ(IndexOfText("BETA", list), 2);
  EXPECT_EQ(IndexOfText("gamma", list), -1);
  EXPECT_TRUE(ListHasText("alpha", list));
  TextList more = {"x"};
  AppendLines(more, list);
  EXPECT_EQ(more.size(), 4u);
  // Appending a list to itself doubles it from 4 to 8, so the source may be the target.
  AppendLines(more, more);
  EXPECT_EQ(more.size(), 8u);

  TextList parts = {"stale"};
  // The output is cleared first ("stale" is gone), each part is trimmed, and an empty part between
  // two separators is kept.
  SplitStr(",", "a, b,,c", parts);
  EXPECT_EQ(parts, (TextList{"a", "b", "", "c"}));
  // An empty separator leaves the text whole and untrimmed; empty text still yields one empty
  // part.
  EXPECT_EQ(SplitStr("", " a "), (TextList{" a "}));
  EXPECT_EQ(SplitStr(",", ""), (TextList{""}));
  // A separator longer than one byte is matched whole, and a trailing separator leaves a final
  // empty part.
  EXPECT_EQ(SplitStr("::", "a :: b::"), (TextList{"a", "b", ""}));

  TextList chars = {"stale"};
  // Empty text clears the list rather than adding an empty item.
  SplitChars("", chars);
  EXPECT_TRUE(chars.empty());
  std::string mixed = "a";
  mixed += G("现");
  mixed += "b\xB5";
  SplitChars(mixed, chars);  // a lead byte at the very end is dropped
  EXPECT_EQ(chars, (TextList{"a", G("现"), "b"}));
}

TEST(TextLists, SortOrdersAndTheCutCharacter) {
  TextList lines = {"b=1", "A=3", "a=2", "ab=0"};
  // SortCutChar makes name comparisons stop at the first '='; it is set back to 0 below so later
  // tests on this thread compare whole lines.
  SortCutChar = '=';
  EXPECT_LT(NameOrderCompare(lines, 2, 3), 0);  // "a" < "ab" by name
  // "A=3" and "a=2" compare equal because only the folded names before '=' count.
  EXPECT_EQ(NameOrderCompare(lines, 1, 2), 0);
  SortByNameOrder(lines);
  EXPECT_EQ(lines, (TextList{"A=3", "a=2", "ab=0", "b=1"}));  // stable for equal names
  SortCutChar = 0;
  lines = {"a=2", "a", "A=1"};
  // With the cut byte 0 the whole line is compared, so "a=2" sorts after its prefix "a".
  EXPECT_GT(NameOrderCompare(lines, 0, 1), 0);  // whole lines
  EXPECT_LT(TextOrderCompare(lines, 2, 0), 0);
  SortByTextOrder(lines);
  // "a" comes first as the shortest prefix; "A=1" precedes "a=2" because the folded texts differ
  // first at '1' and '2'.
  EXPECT_EQ(lines, (TextList{"a", "A=1", "a=2"}));
}

TEST(TextTabFields, ReadingFields) {
  // Fields count from 0; an index out of range either way gives empty text, and two adjacent tabs
  // hold an empty field.
  const struct { std::string row; int n; std::string want; } fields[] = {
      {"a\tb", 0, "a"}, {"a\tb", 1, "b"}, {"a\tb", 5, ""}, {"a\tb", -1, ""},
      {"a\t\tc", 1, ""}, {"a\t\tc", 2, "c"}, {"abc", 0, "abc"}, {"", 0, ""},
  };
  for (const auto& f : fields) EXPECT_EQ(TabField(f.row, f.n), f.want) << f.row << " " << f.n;

  // A row of only spaces and tabs counts 0; any other row counts its tabs plus one, so leading and
  // trailing tabs add empty fields.
  const struct { std::string row; int count; } counts[] = {
      {"", 0}, {"\t\t", 0}, {" \t ", 0}, {"a\t", 2}, {"a", 1}, {"\ta\t", 3},
  };
  for (const auto& c : counts) EXPECT_EQ(TabFieldCount(c.row), c.count) << c.row;

  EXPECT_DOUBLE_EQ(TabFieldAsFloat("x\t12.5", 1), 12.5);
  // A negative index reads as 0.
  EXPECT_DOUBLE_EQ(TabFieldAsFloat("x\t12.5", -1), 0);
  EXPECT_EQ(CommaField("1,2,3", 2), "3");
  EXPECT_EQ(CommaField("1,2,3", -1), "");
  EXPECT_EQ(SepField(";", "a;b", 1), "b");
  // With the two-byte separator ";;" the row is not split: field 0 is the whole row and field 1 is
  // empty.
  EXPECT_EQ(SepField(";;", "a;;b", 0), "a;;b");
  EXPECT_EQ(SepField(";;", "a;;b", 1), "");
  EXPECT_EQ(TabFieldsFrom("a\tb\tc", 1), "b\tc");
  EXPECT_EQ(TabFieldsFrom("a\tb\tc", 2), "c");
  EXPECT_EQ(TabFieldsFrom("a\tb\tc", 3), "");
  // Index 0 gives empty text, not the whole row, and an index past the last field gives empty too.
  EXPECT_EQ(TabFieldsFrom("a\tb\tc", 0), "");
}

TEST(TextTabFields, SplitTabsCountsAnEmptyLastFieldWithoutAddingIt) {
  TextList list = {"stale"};
  EXPECT_EQ(SplitTabs("a\t\tc", list), 3);
  EXPECT_EQ(list, (TextList{"a", "", "c"}));
  // The count includes the empty last field, but the list only gets "a" and "b"; an empty field
  // inside the row is kept.
  EXPECT_EQ(SplitTabs("a\tb\t", list), 3);
  EXPECT_EQ(list, (TextList{"a", "b"}));
  // A row of only tabs counts 0 and leaves the list empty, as TabFieldCount does.
  EXPECT_EQ(SplitTabs("\t\t", list), 0);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(SplitTabs("", list), 0);
}

TEST(TextTabFields, SettingAFieldKeepsEveryOtherField) {
  // Setting past the end pads with empty fields: field 4 of "a\tb" adds three tabs before "x"; a
  // negative index returns the row unchanged.
  const struct { std::string row; int n; std::string value, want; } cases[] = {
      {"a\tb", 4, "x", "a\tb\t\t\tx"},
      {"a\tb\t", 0, "y", "y\tb\t"},  // the empty last field stays
      {"a\tb", 1, "", "a\t"},
      {"a\tb", -1, "x", "a\tb"},
      {"", 0, "x", "x"},
      {"", 2, "x", "\t\tx"},
      {"a\t\tc", 1, "b", "a\tb\tc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SetTabField(c.row, c.n, c.value), c.want) << c.row << " " << c.n;

  const std::string header = "i_no\ti_name\ti_dc";
  EXPECT_EQ(TabFieldIndex(header, "I_NAME"), 1);
  EXPECT_EQ(TabFieldIndex(header, "x"), -1);
  // An empty name never matches, even a row of empty columns.
  EXPECT_EQ(TabFieldIndex("\t", ""), -1);
  EXPECT_EQ(TabValueByHeader("i_dc", header, "1\tA\t1"), "1");
  EXPECT_EQ(TabValueByHeader("x", header, "1\tA\t1"), "");
  // The column is found in the header, then that field of the data row is set, growing "1\tA" to
  // three fields; an unknown column leaves the row unchanged.
  EXPECT_EQ(SetTabFieldByName("1\tA", header, "i_dc", "0"), "1\tA\t0");
  EXPECT_EQ(SetTabFieldByName("1\tA", header, "x", "0"), "1\tA");
}

TEST(TextTabFields, ListRows) {
  TextList rows = {"a\tb"};
  // The second argument is the field and the third the row: field 1 of row 0 becomes "B".
  SetListTabField(rows, 1, 0, "B");
  EXPECT_EQ(rows, (TextList{"a\tB"}));
  // Row 3 does not exist, so rows 1 and 2 are added empty and row 3 gets field 2, padded with two
  // tabs.
  SetListTabField(rows, 2, 3, "z");
  EXPECT_EQ(rows, (TextList{"a\tB", "", "", "\t\tz"}));
  SetListTabField(rows, 0, 9, "");  // out of range with an empty value: nothing
  // A negative field or row is ignored even with a non-empty value.
  SetListTabField(rows, -1, 0, "q");
  SetListTabField(rows, 0, -1, "q");
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "a\tB");
  // The search looks at one field of each row in any case: "Z" finds "z" in field 2 of row 3.
  EXPECT_EQ(IndexOfTabField("b", 1, rows), 0);
  EXPECT_EQ(IndexOfTabField("Z", 2, rows), 3);
  EXPECT_EQ(IndexOfTabField("q", 0, rows), -1);
}

}  // namespace
}  // namespace qirn
