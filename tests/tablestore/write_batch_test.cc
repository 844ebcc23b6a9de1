// Batched writes of a book file: what a batch holds reads back at once through its object,
// lands as the same bytes the unbatched writes would have made (across the spills of a long
// batch), and a batched command is all or nothing across a crash or a failure.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "common/disk.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_file.h"
#include "tablestore/book_log.h"
#include "test_support.h"

namespace qirn {
namespace {

void MakeBook(const std::string& path, int rows) {
  TBaseDB db;
  ASSERT_TRUE(db.Open(path, "", "", "0"));
  ASSERT_TRUE(db.CreateTable("t", {"I_NO Text(10)", "I_NUM Float", "I_NOTE Var"}));
  ASSERT_TRUE(db.CreateTable("u", {"I_NO Text(10)"}));
  TBaseTable t(&db);
  ASSERT_TRUE(t.Open("t"));
  for (int i = 0; i < rows; ++i) t.AppendValues({"I_NO=r" + std::to_string(i), "I_NOTE=n"});
}

// The rows of table t as "no|num|note" texts, in chain order.
std::vector<std::string> Rows(TBaseTable& t) {
  std::vector<std::string> rows;
  for (bool on = t.Open("t"); on; on = t.Next())
    rows.push_back(t.FieldValue("I_NO") + "|" + t.FieldValue("I_NUM") + "|" + t.FieldValue("I_NOTE"));
  return rows;
}

// One seeded run of appends (past several spills), field writes that grow and shrink memo
// values, deletes and appends to a second table. With `batched`, the whole run is one batch
// with a nested batch inside; every few steps the rows read back are checked against the rows
// the unbatched run read at the same step.
void RunSteps(const std::string& path, bool batched, std::map<int, std::vector<std::string>>& seen) {
  TBaseDB db;
  ASSERT_TRUE(db.Open(path, "", "", "1"));
  TBaseTable t(&db), u(&db);
  ASSERT_TRUE(u.Open("u"));
  std::mt19937 rng(5);
  std::optional<BookFileBatch> batch, inner;
  if (batched) batch.emplace(&db.File());
  for (int step = 0; step < 4000; ++step) {
    if (batched && step == 1500) inner.emplace(&db.File());
    if (batched && step == 2500) inner->Commit();
    ASSERT_TRUE(t.Open("t"));
    const int r = static_cast<int>(rng() % 10);
    if (r < 6) {
      const std::string note(2000 + rng() % 10000, static_cast<char>('a' + step % 26));
      ASSERT_TRUE(t.AppendValues({"I_NO=s" + std::to_string(step), "I_NUM=" + std::to_string(step),
                                  "I_NOTE=" + note}));
    } else if (r < 9) {
      const int skip = static_cast<int>(rng() % 50);
      for (int i = 0; i < skip && t.Next();) ++i;
      if (!t.Eof()) {
        t.SetFieldValue(r == 6 ? "I_NUM" : "I_NOTE", std::string(rng() % 4000, 'w'));
        if (r == 8) t.Delete();
      }
    } else {
      ASSERT_TRUE(u.AppendValues({"I_NO=" + std::to_string(step)}));
    }
    if (step % 500 == 499) {
      if (batched) {
        EXPECT_EQ(Rows(t), seen[step]) << "step " << step;
      } else {
        seen[step] = Rows(t);
      }
    }
  }
  if (batched) batch->Commit();
}

TEST(WriteBatch, HeldWritesReadBackAtOnceAndLandAsTheUnbatchedWritesWould) {
  TempDir dir;
  const std::string plain = dir.path() + "/plain.wdb", held = dir.path() + "/held.wdb";
  MakeBook(plain, 20);
  MakeBook(held, 20);
  std::map<int, std::vector<std::string>> seen;
  RunSteps(plain, false, seen);
  RunSteps(held, true, seen);
  ASSERT_GT(FileSizeOf(held), int64_t{12} << 20);  // the batch spilled more than once
  EXPECT_TRUE(ReadWholeFile(plain) == ReadWholeFile(held));
  TBaseDB db;  // another object sees it all
  ASSERT_TRUE(db.Open(held, "", "", "1"));
  TBaseTable t(&db);
  EXPECT_EQ(Rows(t), seen[3999]);
}

// Copies made by pread give the bytes View gives: outside a batch, and within one over held
// pages, the held tail (a gap in it included), the edge between file and tail, and across a
// spill; a range that leaves the file gives neither.
TEST(WriteBatch, UnmappedReadsGiveTheBytesViewGives) {
  TempDir dir;
  BookFile f;
  ASSERT_TRUE(f.CreateNew(dir.path() + "/f.wdb"));
  std::mt19937 rng(11);
  auto bytes = [&](size_t n) {
    std::string b(n, '\0');
    for (char& c : b) c = static_cast<char>(rng());
    return b;
  };
  f.Write(0, bytes(300000).data(), 300000);
  auto check = [&](const char* when) {
    for (int i = 0; i < 300; ++i) {
      const int64_t size = f.KnownSize();
      const int64_t offset = static_cast<int64_t>(rng() % static_cast<uint64_t>(size));
      const size_t n = 1 + rng() % (i % 3 == 0 ? 300000 : 9000);
      std::string copy(n, '\0');
      const bool read = f.ReadUnmapped(offset, copy.data(), n);
      const char* view = f.View(offset, n);
      ASSERT_EQ(read, view != nullptr) << when << " " << offset << "+" << n;
      if (read) {
        EXPECT_TRUE(copy == std::string(view, n)) << when << " " << offset << "+" << n;
      }
    }
    std::string edge(4096, '\0');
    EXPECT_TRUE(f.ReadUnmapped(f.KnownSize() - 4096, edge.data(), edge.size())) << when;
    EXPECT_FALSE(f.ReadUnmapped(f.KnownSize() - 4095, edge.data(), edge.size())) << when;
  };
  check("before the batch");
  f.BeginBatch();
  for (int round = 0; round < 12; ++round) {
    for (int w = 0; w < 40; ++w) {  // writes over what the file holds
      const std::string b = bytes(1 + rng() % 6000);
      f.Write(static_cast<int64_t>(rng() % static_cast<uint64_t>(f.KnownSize() - b.size())),
              b.data(), b.size());
    }
    const std::string tail = bytes(round == 5 ? 4u << 20 : 1 + rng() % 20000);
    const int64_t gap = round % 4 == 1 ? 1 + static_cast<int64_t>(rng() % 5000) : 0;
    f.Write(f.KnownSize() + gap, tail.data(), tail.size());
    check(round < 5 ? "within the batch" : "after a spill");
  }
  f.EndBatch();
  check("after the batch");
}

// A command that appends past two spills and rewrites rows that were in the file before.
void BatchedCommand(TBaseDB& db, bool fail) {
  CommandScope scope(db);
  BookFileBatch batch(&db.File());
  TBaseTable t(&db);
  t.Open("t");
  for (bool on = t.First(); on; on = t.Next()) t.SetFieldValue("I_NUM", "7");
  for (int i = 0; i < 2500; ++i) t.AppendValues({"I_NO=x", "I_NOTE=" + std::string(4000, 'q')});
  t.First();
  t.SetFieldValue("I_NOTE", std::string(9000, 'z'));
  if (fail) throw std::runtime_error("the command fails");
  batch.Commit();
}

TEST(WriteBatch, ABatchedCommandIsAllOrNothingAcrossACrashOrAFailure) {
  TempDir dir;
  const std::string path = dir.path() + "/b.wdb";
  MakeBook(path, 30);
  const std::string before = ReadWholeFile(path);
  {
    TBaseDB db;
    ASSERT_TRUE(db.Open(path, "", "", "1"));
    EXPECT_THROW(BatchedCommand(db, true), std::runtime_error);
  }
  EXPECT_TRUE(ReadWholeFile(path) == before);
  {
    TBaseDB db;
    ASSERT_TRUE(db.Open(path, "", "", "1"));
    BatchedCommand(db, false);
  }
  const std::string after = ReadWholeFile(path);
  ASSERT_NE(after.size(), before.size());

  int points = 0;
  for (long k = 1;; ++k) {
    WriteWholeFile(path, before);
    DeleteFileAt(UndoPathOf(path));
    const pid_t pid = ::fork();
    if (pid == 0) {
      TBaseDB db;
      if (db.Open(path, "", "", "1")) {
        KillAfterFileWrites(k);
        BatchedCommand(db, false);
        KillAfterFileWrites(0);
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFSIGNALED(status)) break;
    ++points;
    {
      TBaseDB db;  // opening puts back what the unfinished command changed
      ASSERT_TRUE(db.Open(path, "", "", "1"));
    }
    const std::string now = ReadWholeFile(path);
    ASSERT_TRUE(now == before || now == after) << "k=" << k;
  }
  EXPECT_GE(points, 3);
}

}  // namespace
}  // namespace qirn
