// The book of the ledger benchmarks: 200 detail accounts under 10 parents and one busy
// account, four-line vouchers spread over 12 periods, and the timing helpers they share.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn::bench_book {

constexpr int kPeriods = 12;
constexpr int kParents = 10;   // first-level accounts 1002, 1003, ... with 20 children each
constexpr int kChildren = 20;  // 1001 (the busy account) has none: 1 + 10 * 20 - 10 parents

struct Line {
  int period, pzh;
  std::string kmno, memo;
  double j, d;
};

// The detail accounts: 1001 and the children of the parents; 200 accounts in all with the
// parents' own codes left out of the lines.
inline std::vector<std::string> DetailAccounts() {
  std::vector<std::string> codes = {"1001"};
  for (int p = 0; p < kParents; ++p) {
    for (int c = 1; c <= kChildren && codes.size() < 200; ++c) {
      codes.push_back(std::to_string(1002 + p) + (c < 10 ? "0" : "") + std::to_string(c));
    }
  }
  return codes;
}

// Voucher v (0-based) of n: period, the four lines (1001 debit, another debit, two credits).
inline std::vector<Line> VoucherLines(int v, int n, const std::vector<std::string>& accounts, int pzh) {
  const int period = 1 + static_cast<int>(static_cast<int64_t>(v) * kPeriods / n);
  const size_t others = accounts.size() - 1;
  const double a = 100 + (v * 37) % 900 + 0.25, b = 10 + (v * 13) % 90;
  const std::string& x = accounts[1 + (v * 7919u) % others];
  const std::string& y = accounts[1 + (v * 104729u + 3) % others];
  const std::string& z = accounts[1 + (v * 1299709u + 5) % others];
  const std::string memo = "memo" + std::to_string(v);
  return {{period, pzh, "1001", memo, a, 0},
          {period, pzh, x, "", b, 0},
          {period, pzh, y, "", 0, a},
          {period, pzh, z, "", 0, b}};
}

inline std::string VoucherText(const std::vector<Line>& lines, int day) {
  std::string t = "Mode=Add\r\nMV=i_pzh=0\r\nMV=i_date=2024-" + std::to_string(lines[0].period) +
                  "-" + std::to_string(day) +
                  "\r\nMV=i_make=admin\r\nDF=i_mem\ti_kmno\ti_j\ti_d\r\n";
  for (const Line& l : lines) {
    t += "DV=" + l.memo + "\t" + l.kmno + "\t" + (l.j ? FloatText(l.j) : "") + "\t" +
         (l.d ? FloatText(l.d) : "") + "\r\n";
  }
  return t;
}

// A new temporary folder "<temp>/<prefix>XXXXXX".
inline std::string NewBenchFolder(const char* prefix) {
  std::string dir = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(dir.data()) == nullptr) throw std::runtime_error("no temporary folder");
  return dir;
}

// The body of main: the run for each voucher count given (default 10000 and 100000).
inline int RunForCounts(int argc, char** argv, void (*run)(int)) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {10000, 100000};
  for (int n : counts) run(n);
  return 0;
}

inline double Seconds(const std::function<void()>& work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The best of kRuns runs (QIRN_BENCH_RUNS, 5 by default).
inline const int kRuns = std::getenv("QIRN_BENCH_RUNS") ? std::atoi(std::getenv("QIRN_BENCH_RUNS")) : 5;
inline double Best(const std::function<void()>& work) {
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) best = std::min(best, Seconds(work));
  return best;
}

inline void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string e = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error(e);
  }
}

// A prepared statement; a text that does not prepare throws.
inline sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  return st;
}

// Steps an insert to its end, then resets it; a failed step throws.
inline void StepInsert(sqlite3* db, sqlite3_stmt* st) {
  if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
  sqlite3_reset(st);
}

// The lines of n vouchers, made afresh as SaveLedgerVouchers makes them, inserted through
// `insert_sql`, whose parameters are period, number, sequence, account, memo, debit and
// credit. The number of lines.
inline size_t InsertLedgerLines(sqlite3* db, const char* insert_sql, int n,
                                const std::vector<std::string>& accounts) {
  sqlite3_stmt* ins = Prepare(db, insert_sql);
  std::vector<int> next_pzh(kPeriods + 1, 1);
  size_t i = 0;
  for (int v = 0; v < n; ++v) {
    const int period = 1 + static_cast<int>(static_cast<int64_t>(v) * kPeriods / n);
    for (const Line& l : VoucherLines(v, n, accounts, next_pzh[period]++)) {
      sqlite3_bind_int(ins, 1, l.period);
      sqlite3_bind_int(ins, 2, l.pzh);
      sqlite3_bind_int64(ins, 3, static_cast<int64_t>(i++));
      sqlite3_bind_text(ins, 4, l.kmno.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 5, l.memo.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(ins, 6, l.j);
      sqlite3_bind_double(ins, 7, l.d);
      StepInsert(db, ins);
    }
  }
  sqlite3_finalize(ins);
  return i;
}

// The lines of n vouchers in a new SQLite file (WAL, one transaction), one table "pz" with
// indexes on account and period; the open database and the number of lines.
inline sqlite3* LoadLedgerLines(const std::string& file, int n,
                                const std::vector<std::string>& accounts, size_t* lines) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  Exec(db,
       "CREATE TABLE pz(period INTEGER, pzh INTEGER, seq INTEGER, kmno TEXT, mem TEXT, "
       "j REAL, d REAL)");
  Exec(db, "BEGIN");
  const size_t i = InsertLedgerLines(db, "INSERT INTO pz VALUES(?,?,?,?,?,?,?)", n, accounts);
  if (lines) *lines = i;
  Exec(db, "COMMIT");
  Exec(db, "CREATE INDEX pz_kmno ON pz(kmno); CREATE INDEX pz_period ON pz(period);");
  return db;
}

// Steps a statement to its end, reading every column of every row in its own type.
inline size_t Drain(sqlite3_stmt* st) {
  size_t bytes = 0;
  double sum = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER:
          sum += static_cast<double>(sqlite3_column_int64(st, c));
          break;
        case SQLITE_FLOAT:
          sum += sqlite3_column_double(st, c);
          break;
        default:
          bytes += static_cast<size_t>(sqlite3_column_bytes(st, c));
          benchmark::DoNotOptimize(sqlite3_column_text(st, c));
      }
    }
  }
  sqlite3_reset(st);
  benchmark::DoNotOptimize(sum);
  return bytes;
}

// The book at path, through its own commands: 12 periods, an operator, the chart of the
// parents and the detail accounts, an opening of 1000 on each detail account; opened in book.
inline void MakeLedgerBook(const std::string& path, const std::vector<std::string>& accounts,
                           TBaseData& book) {
  {
    TBaseDB db;
    db.Open(path, "", "", "0");
    TBaseData::CreateTables(db);
    TBaseTable t(&db);
    t.Open("Period");
    for (int p = 1; p <= kPeriods; ++p)
      t.AppendValues({"I_YEAR=2024", "I_PERIOD=" + std::to_string(p), "I_MODIFY=0"});
    t.Open("MyUser");
    t.AppendValues({"I_NAME=admin", "I_MIMA=pw", "I_POWER=1111111111"});
  }
  book.OpenBook(path);
  for (int p = 0; p < kParents; ++p) {
    book.InsertSubject("i_kmno=" + std::to_string(1002 + p) + "\r\ni_kmname=P" + std::to_string(p));
  }
  std::string opening;
  for (const std::string& code : accounts) {
    book.InsertSubject("i_kmno=" + code + "\r\ni_kmname=A" + code + "\r\ni_km=A" + code);
    opening += code + "\t0\t0\t" + G("借") + "\t1000\t0\t0\r\n";
  }
  book.Rep_Bg_Save("1", opening);
}

// n vouchers saved through SavePZ, numbered from next_pzh per period.
inline void SaveLedgerVouchers(TBaseData& book, int n, const std::vector<std::string>& accounts,
                               std::vector<int>& next_pzh) {
  for (int v = 0; v < n; ++v) {
    const int period = 1 + static_cast<int>(static_cast<int64_t>(v) * kPeriods / n);
    std::vector<Line> lines = VoucherLines(v, n, accounts, next_pzh[period]++);
    if (book.SavePZ("0", std::to_string(period), VoucherText(lines, 1 + v % 28)).rfind("OK=", 0))
      throw std::runtime_error("save failed");
  }
}

}  // namespace qirn::bench_book
