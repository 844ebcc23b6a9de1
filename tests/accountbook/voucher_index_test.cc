// The voucher indexes against plain walks: a seeded run of saves in every mode, renumbering,
// marks, writes through other cursors and through a second book object on the same file, a
// whole-table clear, a compaction and a journal replay; after every step each indexed answer
// must equal what a walk of the tables answers. QIRN_INDEX_STEPS and QIRN_INDEX_SEED run it
// longer or otherwise by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>

#include "accountbook/replay.h"
#include "accountbook/voucher_index.h"
#include "common/numbers.h"
#include "tablestore/table_script.h"
#include "voucher_test_book.h"

namespace qirn {
namespace {

std::string Folded(std::string_view s) {
  std::string out(Trim(std::string(s)));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// What a walk of one table says: the records of each voucher key, of each account code and
// of each period, in table order.
struct Walked {
  std::vector<int32_t> all;
  std::map<std::vector<std::string>, std::vector<int32_t>> voucher;
  std::map<std::string, std::vector<int32_t>> account, period;
};

Walked Walk(TBaseDB* db, const char* table) {
  Walked w;
  TBaseTable t(db);
  if (!t.Open(table)) return w;
  for (bool ok = t.First(); ok; ok = t.Next()) {
    const int32_t rec = t.RecordOffset();
    w.all.push_back(rec);
    const std::string period = Folded(t.FieldValue("I_PERIOD"));
    w.voucher[{period, Folded(t.FieldValue("I_TYPE")), Folded(t.FieldValue("I_PZH"))}].push_back(rec);
    w.period[period].push_back(rec);
    if (t.FieldIndex("I_KMNO") >= 0) w.account[Folded(t.FieldValue("I_KMNO"))].push_back(rec);
  }
  return w;
}

// Every indexed answer of one table equals the walk's.
void ExpectIndexesAgree(TBaseDB* db, const char* table, const std::string& step) {
  SCOPED_TRACE(step + " " + table);
  const Walked w = Walk(db, table);
  TBaseTable t(db);
  ASSERT_TRUE(t.Open(table));
  EXPECT_EQ(t.IndexedRecords(VoucherIndex(), {}), w.all);
  for (const auto& [key, recs] : w.voucher)
    ASSERT_EQ(VoucherRecords(t, key[0], key[1], key[2]), recs) << key[0] << "/" << key[1] << "/" << key[2];
  for (const auto& [period, recs] : w.period) ASSERT_EQ(VoucherRecordsOfPeriod(t, period), recs);
  EXPECT_TRUE(VoucherRecords(t, "1", "0", "999999").empty());
  if (t.FieldIndex("I_KMNO") < 0) return;
  EXPECT_EQ(LinesOfCodePrefix(t, ""), w.all);
  for (const auto& [code, recs] : w.account) ASSERT_EQ(LinesOfCode(t, code), recs) << code;
  for (const char* prefix : {"9", "90", "900", "1001", "x"}) {
    std::vector<int32_t> want;
    for (const int32_t rec : w.all) {
      t.GoToRecord(rec);
      if (Folded(t.FieldValue("I_KMNO")).rfind(prefix, 0) == 0) want.push_back(rec);
    }
    ASSERT_EQ(LinesOfCodePrefix(t, prefix), want) << prefix;
  }
}

// MaxPZH against the walk's largest number of each type and period.
void ExpectMaxAgrees(TBaseData& book, const std::string& step) {
  TBaseTable t(book.BookFile.get());
  ASSERT_TRUE(t.Open("Pzh"));
  for (const char* type : {"0", "1", "2"}) {
    for (const char* period : {"1", "2", "3", "4"}) {
      double best = 0;
      for (bool ok = t.First(); ok; ok = t.Next()) {
        if (IsSameText(t.FieldValue("I_TYPE"), type) && IsSameText(t.FieldValue("I_PERIOD"), period))
          best = std::max(best, std::floor(ToFloat(t.FieldValue("I_PZH"))));
      }
      EXPECT_EQ(book.MaxPZH(type, period), IntText(static_cast<int64_t>(best)))
          << step << " " << type << "/" << period;
    }
  }
}

void ExpectAllAgree(TBaseData& book, const std::string& step) {
  ExpectIndexesAgree(book.BookFile.get(), "Pzh", step);
  ExpectIndexesAgree(book.BookFile.get(), "Pz", step);
  ExpectMaxAgrees(book, step);
}

int EnvOr(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

class Runner {
 public:
  Runner(TBaseData& book, uint32_t seed) : book_(book), rng_(seed) {}

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::string Type() { return std::to_string(Pick(0, 2)); }
  std::string Period() { return std::to_string(Pick(1, 4)); }
  std::string Code() {
    static const char* codes[] = {"9001", "9002", "1001", "100101", "10019", "2202"};
    return codes[Pick(0, 5)];
  }
  std::string Lines(int n) {
    std::string text = "DF=i_mem\ti_kmno\ti_j\ti_d\r\n";
    for (int i = 0; i < n; ++i)
      text += "DV=m" + std::to_string(Pick(0, 999)) + "\t" + Code() + "\t" +
              std::to_string(Pick(1, 500)) + "\t\r\n";
    return text;
  }

  // One step; its name for the trace.
  std::string Step(TBaseDB& second) {
    const std::string type = Type(), period = Period();
    const int max = ToInt(book_.MaxPZH(type, period));
    switch (Pick(0, 11)) {
      case 0:
      case 1:
      case 2:
        book_.SavePZ(type, period, "Mode=Add\r\nMV=i_pzh=0\r\n" + Lines(Pick(1, 5)));
        return "add";
      case 3:
        if (max > 0)
          book_.SavePZ(type, period,
                       "Mode=Update\r\nMV=i_pzh=" + std::to_string(Pick(1, max)) + "\r\n" +
                           Lines(Pick(1, 6)));
        return "update";
      case 4:
        book_.SavePZ(type, period,
                     "Mode=Insert\r\nMV=i_pzh=" + std::to_string(Pick(0, max + 1)) + "\r\n" +
                         Lines(Pick(1, 4)));
        return "insert";
      case 5:
        if (max > 0) book_.DeletePZH_Noop(std::to_string(Pick(1, max)), type, period);
        return "delete";
      case 6:
        if (max > 0) book_.InsertPZH_Noop(std::to_string(Pick(1, max)), type, period);
        return "make room";
      case 7:
        if (max > 0) book_.PZ_Chk(period, type, std::to_string(Pick(1, max)), "chk");
        book_.PZ_Rec_All(period, "rec");
        return "marks";
      case 8: {
        // Another cursor of the same object: a line appended, another's account moved, one
        // deleted.
        TBaseTable t(book_.BookFile.get());
        t.Open("Pz");
        t.AppendValues({"I_TYPE=" + type, "I_PERIOD=" + period,
                        "I_PZH=" + std::to_string(Pick(1, max + 1)), "I_KMNO=" + Code()});
        const int count = t.RecordCount();
        t.First();
        for (int i = Pick(0, count - 1); i > 0; --i) t.Next();
        if (!t.Eof()) t.SetFieldValue("I_KMNO", Code());
        if (!t.Eof() && Pick(0, 1) == 0) t.Delete();
        return "other cursor";
      }
      case 9: {
        // A second book object on the same file renumbers a head and inserts one.
        TBaseTable t(&second);
        t.Open("Pzh");
        if (!t.Eof()) t.SetFieldValue("I_PZH", std::to_string(Pick(1, 30)));
        if (!t.Eof()) {
          t.Insert();
          t.SetFieldValue("I_TYPE", type);
          t.SetFieldValue("I_PERIOD", period);
          t.SetFieldValue("I_PZH", std::to_string(max + 1));
        }
        return "second object";
      }
      case 10: {
        // Lines whose number is no plain number, and a period written otherwise.
        TBaseTable t(book_.BookFile.get());
        t.Open("Pz");
        t.AppendValues({"I_TYPE=" + type, "I_PERIOD=0" + period, "I_PZH=2.5", "I_KMNO=9001"});
        return "odd texts";
      }
      default:
        book_.SavePZ(type, period, "Mode=Add\r\nMV=i_pzh=0\r\n" + Lines(Pick(1, 3)));
        return "add";
    }
  }

 private:
  TBaseData& book_;
  std::mt19937 rng_;
};

TEST(VoucherIndex, EveryIndexedAnswerEqualsAWalkThroughARandomRun) {
  InitReplayRegistry();
  const int steps = EnvOr("QIRN_INDEX_STEPS", 300);
  const auto seed = static_cast<uint32_t>(EnvOr("QIRN_INDEX_SEED", 20261214));
  VoucherTestBook live(4);
  TBaseData& d = live.book;
  TBaseDB second;
  ASSERT_TRUE(second.Open(live.path(), "", "", "1"));
  Runner run(d, seed);
  for (int i = 0; i < steps; ++i) {
    const std::string step = "step " + std::to_string(i) + " " + run.Step(second);
    ExpectAllAgree(d, step);
    if (HasFatalFailure() || HasFailure()) return;
    if (i == steps / 3) {
      // A whole-table clear, then the voucher lines of a fresh save.
      TBaseTable t(d.BookFile.get());
      ASSERT_TRUE(t.Open("Pz"));
      t.Clear();
      ExpectAllAgree(d, "after a clear");
    }
  }

  // A compacted copy opened in the book's place: its indexes are its own.
  second.Close();
  const std::string compact = JoinPath(live.folder(), "C.wdb");
  {
    TBaseTable t(d.BookFile.get());
    ASSERT_TRUE(t.Open("Pzh"));
    ASSERT_TRUE(t.SaveCompact(compact));
  }
  TBaseData copy;
  ASSERT_EQ(copy.OpenBook(compact), "1");
  ExpectAllAgree(copy, "compacted copy");
  Runner more(copy, seed + 1);
  TBaseDB copy_second;
  ASSERT_TRUE(copy_second.Open(compact, "", "", "1"));
  for (int i = 0; i < steps / 5; ++i) {
    ExpectAllAgree(copy, "copy step " + std::to_string(i) + " " + more.Step(copy_second));
    if (HasFailure()) return;
  }

  // The journal replayed into an empty book: the replay's writes keep its indexes too (they
  // are in use before it starts).
  const std::string target = JoinPath(live.folder(), "R.wdb");
  MakeEmptyBook(target);
  TBaseData rebuilt;
  ASSERT_EQ(rebuilt.OpenBook(target), "1");
  ExpectAllAgree(rebuilt, "empty rebuilt book");
  RebuildFromJournal(live.Journal(), rebuilt);
  ExpectAllAgree(rebuilt, "rebuilt");
}

// Renumbering moves whole index groups where it can and goes record by record otherwise;
// either way the book must end as the record-by-record rule says: a stored number counts
// when it reads as a whole number, the type matches without regard to letter case, the
// period when it reads as the number asked, and a number moved past the largest 32-bit one
// is written in full.
TEST(VoucherIndex, RenumberingWritesWhatTheRecordByRecordRuleWrites) {
  const struct {
    const char* name;
    std::vector<std::vector<std::string>> heads;  // type, period, number, in table order
    bool remove;
    const char *number, *type, *period;
    std::vector<std::string> want;  // "<type>/<period>/<pzh>" in table order afterwards
  } cases[] = {
      {"plain up", {{"0", "1", "1"}, {"0", "1", "2"}, {"1", "1", "2"}}, false, "1", "0", "1",
       {"0/1/2", "0/1/3", "1/1/2"}},
      {"plain down", {{"0", "1", "1"}, {"0", "1", "2"}, {"0", "1", "3"}}, true, "2", "0", "1",
       {"0/1/1", "0/1/2"}},
      {"past the largest 32-bit number", {{"0", "1", "2147483646"}, {"0", "1", "2147483647"}},
       false, "2147483646", "0", "1", {"0/1/2147483647", "0/1/2147483648"}},
      {"a number written with a zero in front", {{"0", "1", "05"}, {"0", "1", "5"}, {"0", "1", "6"}},
       false, "5", "0", "1", {"0/1/6", "0/1/6", "0/1/7"}},
      {"a number that is no whole number", {{"0", "1", "1.5"}, {"0", "1", "2"}}, false, "1", "0",
       "1", {"0/1/1.5", "0/1/3"}},
      {"letter case of the type", {{"a", "1", "1"}, {"A", "1", "2"}, {"b", "1", "1"}}, false, "1",
       "A", "1", {"a/1/2", "A/1/3", "b/1/1"}},
      {"a period with a zero in front", {{"0", "01", "1"}, {"0", "1", "2"}}, true, "1", "0", "1",
       {"0/1/1"}},
      {"a period with a space in front", {{"0", " 1", "1"}, {"0", "1", "2"}}, false, "1", "0", "1",
       {"0/1/2", "0/1/3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VoucherTestBook b;
    TBaseData& d = b.book;
    {
      TBaseTable t(d.BookFile.get());
      ASSERT_TRUE(t.Open("Pzh"));
      for (const auto& h : c.heads)
        t.AppendValues({"I_TYPE=" + h[0], "I_PERIOD=" + h[1], "I_PZH=" + h[2]});
    }
    if (c.remove)
      d.DeletePZH_Noop(c.number, c.type, c.period);
    else
      d.InsertPZH_Noop(c.number, c.type, c.period);
    EXPECT_EQ(b.Keys("Pzh"), c.want);
    ExpectIndexesAgree(d.BookFile.get(), "Pzh", c.name);
  }
}

// A chain cut short by an interrupted delete (a record with next link -1 before the entry's
// last record) must not swallow appends: each appended record is reachable, counted and
// still there after the book is opened again.
TEST(VoucherIndex, AppendsAfterACutShortDeleteStayReachable) {
  VoucherTestBook b;
  TBaseData& d = b.book;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(d.SavePZ("0", "1", "Mode=Add\r\nMV=i_pzh=0\r\nDF=i_mem\r\nDV=x\r\n"), "OK=" + std::to_string(i + 1));
  std::vector<int32_t> recs;
  {
    TBaseTable t(d.BookFile.get());
    ASSERT_TRUE(t.Open("Pz"));
    for (bool ok = t.First(); ok; ok = t.Next()) recs.push_back(t.RecordOffset());
  }
  ASSERT_EQ(recs.size(), 3u);
  // The delete of the last line got as far as unlinking it from the line before.
  {
    TBaseTable t(d.BookFile.get());
    ASSERT_TRUE(t.Open("Pz"));
    d.BookFile->File().WriteInt(recs[1] + kHeadNextAt, kNoOffset);
    d.BookFile->File().WriteInt(recs[2] + kHeadPrevAt, kNoOffset);
  }
  ASSERT_EQ(d.SavePZ("0", "1", "Mode=Add\r\nMV=i_pzh=0\r\nDF=i_mem\r\nDV=a\r\nDV=b\r\n"), "OK=4");
  auto mems = [](TBaseData& book) {
    std::string out;
    TBaseTable t(book.BookFile.get());
    if (t.Open("Pz"))
      for (bool ok = t.First(); ok; ok = t.Next()) out += t.FieldValue("I_MEM") + ",";
    return out;
  };
  EXPECT_EQ(mems(d), "x,x,a,b,");
  EXPECT_EQ(b.Count("Pz"), 4);
  EXPECT_NE(d.GetPZ("4", "0", "1").find("DV=\t\ta\t"), std::string::npos);
  d.CloseBook();
  TBaseData again;
  ASSERT_EQ(again.OpenBook(b.path()), "1");
  EXPECT_EQ(mems(again), "x,x,a,b,");
  TBaseTable t(again.BookFile.get());
  ASSERT_TRUE(t.Open("Pz"));
  EXPECT_EQ(t.Entry().RecordCount(), 4);
}

}  // namespace
}  // namespace qirn
