// Rebuild benchmark: the ledger benchmark's book of N four-line vouchers, made through the
// book's own journaled commands, rebuilt from its journal (DB_RestoreTo_B, staging as the
// rebuild does, and without staging) beside the journal's records replayed alone into a book
// holding the snapshot, and beside SQLite loading the same lines (WAL, one transaction, the
// two indexes). Prints each time (wall clock and processor), its ratio to SQLite's load, and
// the peak memory each adds.
// Usage: rebuild_bench [vouchers ...] (default 10000 100000).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "accountbook/base_data.h"
#include "bench/ledger_bench_book.h"
#include "common/disk.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/table_script.h"

namespace qirn {
namespace {

using namespace bench_book;

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key) + 1);
  }
  return 0;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Measured {
  double seconds = 0;
  double cpu = 0;  // processor time (user and system): what a busy machine does not inflate
  long peak_added_kb = 0;  // the highest resident size during the work, over the size before
};

// The time of one run of the work and the memory it adds at its peak: freed memory is given
// back and the kernel's high-water mark reset to the present size first.
Measured Measure(const std::function<void()>& work) {
  malloc_trim(0);  // memory freed by earlier work goes back first, so that it is not reused unseen
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKb("VmRSS:");
  Measured m;
  const double cpu = CpuSeconds();
  m.seconds = Seconds(work);
  m.cpu = CpuSeconds() - cpu;
  m.peak_added_kb = StatusKb("VmHWM:") - before;
  return m;
}

void Run(int n) {
  const std::string dir = NewBenchFolder("qirn_rbench_");
  const std::string path = JoinPath(dir, "L.wdb");
  const std::vector<std::string> accounts = DetailAccounts();
  {
    TBaseData book;
    MakeLedgerBook(path, accounts, book);
    std::vector<int> next_pzh(kPeriods + 1, 1);
    SaveLedgerVouchers(book, n, accounts, next_pzh);
  }
  const std::string journal = JoinPath(dir, "L.wdd");
  const int64_t journal_bytes = FileSizeOf(journal), book_bytes = FileSizeOf(path);

  // The records replayed alone: the snapshot loaded into a new book, then every record run.
  const std::string replayed = JoinPath(dir, "replayed.wdb");
  const Measured replay = Measure([&] {
    TBaseData target;
    target.BookFile->Open(replayed, "", "", "0");
    TBaseData::CreateTables(*target.BookFile);
    const TextList lines = SplitLines(ReadWholeFile(journal));
    int init = -1;
    for (size_t i = 0; i < lines.size() && init < 0; ++i)
      if (lines[i] == "DB_Init_End") init = static_cast<int>(i);
    RunTableScript(*target.CursorA, JoinLines(TextList(lines.begin(), lines.begin() + init)),
                   ScriptMode::kAdd);
    target.ReplayJournal("", lines, false, nullptr, init);
  });

  TBaseData rebuilder;
  bool ok = true;
  const Measured staged = Measure([&] {
    ok = ok && rebuilder.DB_RestoreTo_B("", journal, true, nullptr, "", "", "",
                                        JoinPath(dir, "staged.wdb"));
  });
  const Measured plain = Measure([&] {
    ok = ok && rebuilder.DB_RestoreTo_B("", journal, false, nullptr, "", "", "",
                                        JoinPath(dir, "plain.wdb"));
  });
  if (!ok) throw std::runtime_error("a rebuild failed");
  for (const char* f : {"replayed.wdb", "staged.wdb", "plain.wdb"}) {
    TBaseDB db;
    db.Open(JoinPath(dir, f), "", "", "1");
    TBaseTable t(&db);
    if (!t.Open("Pzh") || t.RecordCount() != n) throw std::runtime_error("vouchers missing");
  }

  // SQLite: the same lines in one transaction, then the two indexes.
  const Measured lite = Measure([&] {
    sqlite3_close(LoadLedgerLines(DiskPath(JoinPath(dir, "lines.sqlite")), n, accounts, nullptr));
  });

  std::printf("vouchers=%d journal=%.1f MB book=%.1f MB\n", n, journal_bytes / 1048576.0,
              book_bytes / 1048576.0);
  const struct {
    const char* what;
    Measured m;
  } rows[] = {
      {"journal replayed alone", replay},
      {"rebuild (DB_RestoreTo_B, staging)", staged},
      {"rebuild without staging", plain},
      {"sqlite: the same lines loaded", lite},
  };
  for (const auto& r : rows) {
    std::printf("  %-36s %8.2f s (cpu %6.2f s)  ratio to sqlite %6.2f (cpu %6.2f)  peak +%.1f MB\n",
                r.what, r.m.seconds, r.m.cpu, r.m.seconds / lite.seconds, r.m.cpu / lite.cpu,
                r.m.peak_added_kb / 1024.0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace qirn

int main(int argc, char** argv) { return qirn::bench_book::RunForCounts(argc, argv, &qirn::Run); }
