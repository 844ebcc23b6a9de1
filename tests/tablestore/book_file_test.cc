// Byte layout of book files, checked offset by offset on small files: the header, table
// directory, records, var slots and chunks, both free lists and chunk allocation.
#include "tablestore/book_file.h"

#include <gtest/gtest.h>

#include <string>

#include "common/cp936.h"
#include "common/disk.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "test_support.h"
#include "tests/support/overwrite_in_place.h"

namespace qirn {
namespace {

class BookBytes : public ::testing::Test {
 protected:
  void SetUp() override { path_ = JoinPath(dir_.path(), "b.wdb"); }
  std::string Bytes() const { return ReadWholeFile(path_); }
  int32_t I32(int64_t at) const {
    const std::string b = Bytes();
    return at + 4 <= static_cast<int64_t>(b.size()) ? GetInt32(&b[at]) : -999;
  }
  int U8(int64_t at) const { return static_cast<unsigned char>(Bytes().at(at)); }
  void Poke(int64_t at, int32_t v) {
    std::string b = Bytes();
    PutInt32(&b[at], v);
    ASSERT_TRUE(OverwriteInPlace(path_, b));
  }
  // Table T: I_NAME String(12) key, I_NOTE Var (record data 28 bytes).
  void MakeT() {
    ASSERT_TRUE(db_.Open(path_, "", "", "0"));
    ASSERT_TRUE(db_.CreateTable("T", {"I_NAME String(12) key", "I_NOTE Var"}));
  }
  TempDir dir_;
  std::string path_;
  TBaseDB db_;
};

TEST_F(BookBytes, FreshFileHeader) {
  ASSERT_TRUE(db_.Open(path_, "", "", "0"));
  const std::string b = Bytes();
  ASSERT_EQ(b.size(), 268u);
  EXPECT_EQ(b[0], 5);
  EXPECT_EQ(b.substr(1, 3), std::string(3, '\0'));
  EXPECT_EQ(b.substr(4, 8), std::string("\x0D\x0C\x0B\x0A\x05\x04\x03\x02", 8));
  EXPECT_EQ(b.substr(12, 8), std::string(8, '\xFF'));
  EXPECT_EQ(I32(20), 0);
  for (int at : {24, 36, 48}) {
    EXPECT_EQ(I32(at), -1) << at;
    EXPECT_EQ(I32(at + 4), -1) << at;
    EXPECT_EQ(I32(at + 8), 0) << at;
  }
  EXPECT_EQ(I32(60), -1);
  EXPECT_EQ(b.substr(64), std::string(204, '\0'));
}

TEST_F(BookBytes, TableDirectoryAndFieldDefinitions) {
  MakeT();
  std::string b = Bytes();
  ASSERT_EQ(b.size(), 472u);
  // Definitions at 268 and 328.
  EXPECT_EQ(std::string(&b[268]), "I_NAME");
  EXPECT_EQ(b[268 + 21], '\0');  // empty caption
  EXPECT_EQ(b[268 + 42], 0);
  EXPECT_EQ(I32(268 + 44), 12);
  EXPECT_EQ(b[268 + 48], 1);
  EXPECT_EQ(b[268 + 49], 0);
  EXPECT_EQ(b[268 + 50], 0);
  EXPECT_EQ(std::string(&b[328]), "I_NOTE");
  EXPECT_EQ(b[328 + 42], 10);
  EXPECT_EQ(I32(328 + 44), 16);
  // The entry at 388.
  EXPECT_EQ(std::string(&b[388]), "T");
  const struct { int at; int32_t v; } entry[] = {
      {24, 268}, {28, 2}, {32, -1}, {36, -1}, {40, 0}, {44, -1},
      {48, 388}, {52, -1}, {56, -1}, {64, 0}};
  for (const auto& e : entry) EXPECT_EQ(I32(388 + e.at), e.v) << e.at;
  EXPECT_EQ(b[388 + 60], 0);
  EXPECT_EQ(I32(12), 388);
  EXPECT_EQ(I32(16), 388);
  EXPECT_EQ(I32(20), 1);

  // A second table: number 1, linked both ways, header patched.
  ASSERT_TRUE(db_.CreateTable("U", {"A"}));
  b = Bytes();
  ASSERT_EQ(b.size(), 472u + 60 + 84);
  const int u = 472 + 60;
  EXPECT_EQ(b[472 + 50], 1);
  EXPECT_EQ(I32(u + 52), 388);
  EXPECT_EQ(I32(u + 56), -1);
  EXPECT_EQ(b[u + 60], 1);
  EXPECT_EQ(I32(388 + 56), u);
  EXPECT_EQ(I32(12), 388);
  EXPECT_EQ(I32(16), u);
  EXPECT_EQ(I32(20), 2);
}

TEST_F(BookBytes, RecordAndFirstVarChunk) {
  MakeT();
  TBaseTable t(&db_);
  ASSERT_TRUE(t.Open("T"));
  ASSERT_TRUE(t.Append());
  std::string b = Bytes();
  ASSERT_EQ(b.size(), 520u);
  EXPECT_EQ(b[472], 0);
  EXPECT_EQ(I32(472 + 4), -1);
  EXPECT_EQ(I32(472 + 8), -1);
  EXPECT_EQ(I32(472 + 12), 28);
  EXPECT_EQ(b[472 + 16], 0);
  EXPECT_EQ(b.substr(492, 12), std::string(12, ' '));
  EXPECT_EQ(I32(504), -1);  // var slot without chunk
  EXPECT_EQ(I32(388 + 32), 472);
  EXPECT_EQ(I32(388 + 36), 472);
  EXPECT_EQ(I32(388 + 40), 1);
  EXPECT_EQ(I32(388 + 64), 1);  // change counter

  ASSERT_TRUE(t.SetFieldValue("I_NOTE", "0123456789"));
  b = Bytes();
  ASSERT_EQ(b.size(), 580u);
  EXPECT_EQ(I32(504), 520);
  EXPECT_EQ(I32(508), 60);
  EXPECT_EQ(I32(512), 10);
  EXPECT_EQ(b[516], 0);
  EXPECT_EQ(b.substr(520), "0123456789" + std::string(50, ' '));

  // A shorter value stays in the chunk; only the length changes.
  ASSERT_TRUE(t.SetFieldValue("I_NOTE", "abc"));
  EXPECT_EQ(Bytes().size(), 580u);
  EXPECT_EQ(I32(512), 3);
  EXPECT_EQ(t.FieldValue("I_NOTE"), "abc");

  // The fixed field is padded with spaces.
  ASSERT_TRUE(t.SetFieldValue("I_NAME", "ab"));
  EXPECT_EQ(Bytes().substr(492, 12), "ab" + std::string(10, ' '));
}

// Frees a chunk of the given capacity by growing the var value of a fresh record past it;
// returns the freed chunk's offset.
int32_t FreeAChunk(TBaseTable& t, int capacity) {
  EXPECT_TRUE(t.Append());
  EXPECT_TRUE(t.SetFieldValue("I_NOTE", std::string(capacity - 50, 'x')));
  const int32_t slot = t.RecordOffset() + 20 + 12;
  std::string b = ReadWholeFile(t.db()->Path());
  const int32_t chunk = GetInt32(&b[slot]);
  EXPECT_EQ(GetInt32(&b[slot + 4]), capacity);
  EXPECT_TRUE(t.SetFieldValue("I_NOTE", std::string(capacity + 1, 'y')));
  return chunk;
}

TEST_F(BookBytes, ChunkAllocationBestFitAndSplit) {
  MakeT();
  TBaseTable t(&db_);
  ASSERT_TRUE(t.Open("T"));
  // A free chunk of 99 bytes is taken whole by a need of 50 (surplus 49).
  const int32_t c99 = FreeAChunk(t, 99);
  EXPECT_EQ(I32(60), c99);
  EXPECT_EQ(I32(c99), -1);
  EXPECT_EQ(I32(c99 + 8), 99);
  EXPECT_EQ(U8(c99 + 12), 12);
  ASSERT_TRUE(t.Append());
  const int64_t size = Bytes().size();
  ASSERT_TRUE(t.SetFieldValue("I_NOTE", std::string(48, 'z')));
  const int32_t slot = t.RecordOffset() + 32;
  EXPECT_EQ(I32(slot), c99);
  EXPECT_EQ(I32(slot + 4), 99);
  EXPECT_EQ(I32(slot + 8), 48);
  EXPECT_EQ(I32(60), -1);
  EXPECT_EQ(static_cast<int64_t>(Bytes().size()), size);

  // A free chunk of 100 bytes is split into 50 given out and 50 freed.
  const int32_t c100 = FreeAChunk(t, 100);
  ASSERT_EQ(I32(60), c100);
  ASSERT_TRUE(t.Append());
  ASSERT_TRUE(t.SetFieldValue("I_NOTE", std::string(48, 'w')));
  const int32_t slot2 = t.RecordOffset() + 32;
  EXPECT_EQ(I32(slot2), c100);
  EXPECT_EQ(I32(slot2 + 4), 50);
  EXPECT_EQ(I32(60), c100 + 50);
  EXPECT_EQ(I32(c100 + 50), -1);
  EXPECT_EQ(I32(c100 + 54), -1);
  EXPECT_EQ(I32(c100 + 58), 50);
  EXPECT_EQ(U8(c100 + 62), 12);
  EXPECT_EQ(t.FieldValue("I_NOTE"), std::string(48, 'w'));
}

TEST_F(BookBytes, BestFitPrefersSmallestSurplusThenFirstMet) {
  MakeT();
  TBaseTable t(&db_);
  ASSERT_TRUE(t.Open("T"));
  // Three chunks of 80, 100 and 80 bytes, then freed in that order: the list is c, b, a.
  const struct { const char* name; int capacity; } made[] = {{"a", 80}, {"b", 100}, {"c", 80}};
  int32_t chunk[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(t.Append());
    ASSERT_TRUE(t.SetFieldValue("I_NAME", made[i].name));
    ASSERT_TRUE(t.SetFieldValue("I_NOTE", std::string(made[i].capacity - 50, 'x')));
    chunk[i] = I32(t.RecordOffset() + 32);
  }
  for (const auto& m : made) {
    ASSERT_TRUE(t.FindFirstValue("I_NAME", m.name));
    ASSERT_TRUE(t.SetFieldValue("I_NOTE", std::string(200, 'y')));
  }
  const int32_t a = chunk[0], b = chunk[1], c = chunk[2];
  ASSERT_EQ(I32(60), c);
  ASSERT_EQ(I32(c + 4), b);
  ASSERT_EQ(I32(b + 4), a);
  ASSERT_EQ(I32(a), b);
  ASSERT_EQ(I32(b), c);
  // Need 92: only b fits; it leaves the middle of the list.
  ASSERT_TRUE(t.Append());
  ASSERT_TRUE(t.SetFieldValue("I_NOTE", std::string(90, 'q')));
  EXPECT_EQ(I32(t.RecordOffset() + 32), b);
  EXPECT_EQ(I32(t.RecordOffset() + 36), 100);
  EXPECT_EQ(I32(60), c);
  EXPECT_EQ(I32(c + 4), a);
  EXPECT_EQ(I32(a), c);
  // Need 62: a and c have the same surplus; c is met first.
  ASSERT_TRUE(t.Append());
  ASSERT_TRUE(t.SetFieldValue("I_NOTE", std::string(60, 'q')));
  EXPECT_EQ(I32(t.RecordOffset() + 32), c);
  EXPECT_EQ(I32(t.RecordOffset() + 36), 80);
  EXPECT_EQ(I32(60), a);
  EXPECT_EQ(I32(a), -1);
}

TEST_F(BookBytes, LongFreeChunkWalkGivesTheListUp) {
  MakeT();
  TBaseTable t(&db_);
  ASSERT_TRUE(t.Open("T"));
  const int32_t c = FreeAChunk(t, 60);
  // A chunk that links to itself: the walk reads it 10000 times, then empties the list.
  Poke(c + 4, c);
  ASSERT_TRUE(t.Append());
  const int64_t end = Bytes().size();
  ASSERT_TRUE(t.SetFieldValue("I_NOTE", std::string(200, 'v')));
  EXPECT_EQ(I32(60), -1);
  EXPECT_EQ(I32(t.RecordOffset() + 32), end);
  EXPECT_EQ(I32(t.RecordOffset() + 36), 250);
  EXPECT_EQ(t.FieldValue("I_NOTE"), std::string(200, 'v'));
}

TEST_F(BookBytes, DeletedRecordsAreReusedByTheirOwnTableOnly) {
  MakeT();
  ASSERT_TRUE(db_.CreateTable("U", {"I_NAME String(12) key", "I_NOTE Var"}));
  TBaseTable t(&db_), u(&db_);
  ASSERT_TRUE(t.Open("T"));
  ASSERT_TRUE(u.Open("U"));
  ASSERT_TRUE(t.Append());
  const int32_t r1 = t.RecordOffset();
  ASSERT_TRUE(t.Append());
  const int32_t r2 = t.RecordOffset();
  const int32_t t_entry = t.Entry().Self();
  ASSERT_TRUE(t.First());
  ASSERT_TRUE(t.Delete());  // r1 goes to T's free list
  EXPECT_EQ(I32(t_entry + 44), r1);
  EXPECT_EQ(I32(r1 + 4), -1);
  EXPECT_EQ(I32(r1 + 8), -1);
  EXPECT_EQ(I32(r2 + 4), -1);
  EXPECT_EQ(I32(t_entry + 32), r2);
  EXPECT_EQ(I32(t_entry + 40), 1);
  EXPECT_EQ(I32(t_entry + 64), 3);

  // U's free list pointed at T's record: U appends at the end and gives its list up.
  const int32_t u_entry = u.Entry().Self();
  Poke(u_entry + 44, r1);
  const int64_t end = Bytes().size();
  ASSERT_TRUE(u.Append());
  EXPECT_EQ(u.RecordOffset(), end);
  EXPECT_EQ(I32(u_entry + 44), -1);
  EXPECT_EQ(I32(t_entry + 44), r1);

  // T reuses r1.
  ASSERT_TRUE(t.Append());
  EXPECT_EQ(t.RecordOffset(), r1);
  EXPECT_EQ(I32(t_entry + 44), -1);
  EXPECT_EQ(I32(r1 + 4), r2);
  EXPECT_EQ(I32(r2 + 8), r1);

  // A free record whose previous link is not -1 is not taken.
  ASSERT_TRUE(t.Last());
  ASSERT_TRUE(t.Delete());
  Poke(r1 + 4, 12345);
  const int64_t end2 = Bytes().size();
  ASSERT_TRUE(t.Append());
  EXPECT_EQ(t.RecordOffset(), end2);
  EXPECT_EQ(I32(t_entry + 44), -1);

  // A free list that names the table's own first record (whose previous link is -1 too) is
  // damaged: the record is left as it is and the new one goes to the end.
  ASSERT_TRUE(t.First());
  const int32_t first = t.RecordOffset();
  Poke(t_entry + 44, first);
  const std::string kept = Bytes().substr(first, 48);
  const int64_t end3 = Bytes().size();
  ASSERT_TRUE(t.Append());
  EXPECT_EQ(t.RecordOffset(), end3);
  EXPECT_EQ(Bytes().substr(first, 48), kept);
  EXPECT_EQ(t.RecordCount(), 3);
}

TEST_F(BookBytes, ClearHandsTheChainToTheFreeList) {
  ASSERT_TRUE(db_.Open(path_, "", "", "0"));
  ASSERT_TRUE(db_.CreateTable("T", {"I_A String(4)"}));
  TBaseTable t(&db_);
  ASSERT_TRUE(t.Open("T"));
  int32_t r[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(t.Append());
    r[i] = t.RecordOffset();
  }
  const int32_t e = t.Entry().Self();
  ASSERT_TRUE(t.Clear());
  EXPECT_TRUE(t.Eof());
  const struct { int at; int32_t v; } entry[] = {
      {32, -1}, {36, -1}, {40, 0}, {44, r[0]}, {64, 0}};
  for (const auto& x : entry) EXPECT_EQ(I32(e + x.at), x.v) << x.at;
  EXPECT_EQ(I32(r[0] + 4), -1);
  EXPECT_EQ(I32(r[2] + 8), -1);
  const size_t size = Bytes().size();
  ASSERT_TRUE(t.Append());
  EXPECT_EQ(t.RecordOffset(), r[0]);
  EXPECT_EQ(Bytes().size(), size);
  EXPECT_EQ(I32(r[1] + 4), -1);  // the next free record becomes the list head
  EXPECT_EQ(I32(e + 44), r[1]);
  EXPECT_EQ(I32(e + 64), 1);
}

TEST_F(BookBytes, SecFieldsAreScrambledAndCut) {
  ASSERT_TRUE(db_.Open(path_, "", "", "0"));
  ASSERT_TRUE(db_.CreateTable("U", {"I_MIMA String(12) sec"}));
  TBaseTable t(&db_);
  ASSERT_TRUE(t.Open("U"));
  ASSERT_TRUE(t.Append());
  const int32_t data = t.RecordOffset() + 20;
  // A value of the full width loses its last byte: the stored form needs a zero byte.
  ASSERT_TRUE(t.SetFieldValue("I_MIMA", "abcdefghijkl"));
  EXPECT_EQ(t.FieldValue("I_MIMA"), "abcdefghijk");
  const std::string stored = Bytes().substr(data, 12);
  EXPECT_EQ(stored.find("abc"), std::string::npos);
  for (int i = 0; i < 12; ++i) {
    const char plain = i < 11 ? static_cast<char>('a' + i) : '\0';
    EXPECT_EQ(static_cast<char>(stored[i] ^ kSecKey), plain) << i;
  }
  ASSERT_TRUE(t.LoadRecord());
  EXPECT_EQ(t.BufferedField("I_MIMA"), "abcdefghijk");
  // The cut never leaves half a double-byte character.
  const std::string gbk = "a" + G("现金现金现金");  // 13 bytes
  ASSERT_TRUE(t.SetFieldValue("I_MIMA", gbk));
  EXPECT_EQ(t.FieldValue("I_MIMA"), "a" + G("现金现金现"));
  ASSERT_TRUE(t.SetFieldValue("I_MIMA", "pw"));
  EXPECT_EQ(t.FieldValue("I_MIMA"), "pw");
}

TEST(FieldDeclarations, TypesWidthsAndFlags) {
  const struct {
    const char* line;
    const char* name;
    int type;
    int width;
    bool key, sec;
  } cases[] = {
      {"I_NAME String(12) key", "I_NAME", 0, 12, true, false},
      {"I_ID Integer", "I_ID", 0, 10, false, false},
      {"I_MEM Memo(600)", "I_MEM", 0, 600, false, false},
      {"I_NOTE Var", "I_NOTE", 10, 16, false, false},
      {"I_DATE Date", "I_DATE", 3, 10, false, false},
      {"I_X num", "I_X", 1, 20, false, false},
      {"I_Y FLOAT", "I_Y", 2, 16, false, false},
      {"I_Z datetime", "I_Z", 4, 20, false, false},
      {"I_A auto", "I_A", 11, 10, false, false},
      {"I_P String(12) sec", "I_P", 0, 12, false, true},
      {"I_Q Char() other", "I_Q", 0, 10, false, false},
      {"I_R Char(x)", "I_R", 0, 10, false, false},
      {"I_S Char(0)", "I_S", 0, 10, false, false},
      {"I_T num(8)", "I_T", 1, 8, false, false},
      {"I_U", "I_U", 0, 10, false, false},
  };
  for (const auto& c : cases) {
    std::string name;
    uint8_t type = 99;
    int32_t width = 0;
    bool key = false, sec = false;
    ASSERT_TRUE(ParseFieldDeclaration(c.line, name, type, width, key, sec)) << c.line;
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(type, c.type) << c.line;
    EXPECT_EQ(width, c.width) << c.line;
    EXPECT_EQ(key, c.key) << c.line;
    EXPECT_EQ(sec, c.sec) << c.line;
  }
  std::string name;
  uint8_t type;
  int32_t width;
  bool key, sec;
  EXPECT_FALSE(ParseFieldDeclaration("", name, type, width, key, sec));
  EXPECT_FALSE(ParseFieldDeclaration("   ", name, type, width, key, sec));
}

TEST(FixedFields, CutNeverSplitsADoubleByteCharacter) {
  const struct { std::string in; int width; std::string out; } cases[] = {
      {G("现金现金现金现"), 12, G("现金现金现金")},
      {"ab" + G("现金现金现金"), 12, "ab" + G("现金现金现")},
      {G("现") + "ab" + G("现"), 5, G("现") + "ab "},
      {"abc", 5, "abc  "},
  };
  for (const auto& c : cases) {
    std::string out(static_cast<size_t>(c.width), '?');
    EncodeFixed(c.in, c.width, out.data());
    EXPECT_EQ(out, c.out) << GbkToUtf8(c.in);
  }
}

}  // namespace
}  // namespace qirn
