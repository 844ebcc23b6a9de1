// Renumbering beside SQLite: a period of 2,000 and 20,000 four-line vouchers, then a voucher
// inserted at number 1 (SavePZ in mode Insert: every later voucher moves up) and number 1
// deleted again (DeletePZH_Noop: every later voucher moves down), each through the book's
// own command with its journal and undo file. SQLite does the same in one transaction each:
// heads and lines keep the number, indexed on type, period and number, WAL, a durable commit
// (synchronous=FULL). Each side inserts and deletes five times; the medians are printed. In a
// period larger than 2,000 vouchers the same is done at the number that moves the last 2,000
// alone: the cost follows the vouchers moved, not the book.
// QIRN_BENCH_SIZES="2000,20000" sets other sizes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "accountbook/base_data.h"
#include "bench/voucher_book.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

using namespace voucher_book;

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

std::vector<int> Sizes() {
  std::vector<int> sizes;
  const char* env = std::getenv("QIRN_BENCH_SIZES");
  for (const std::string& part : SplitStr(",", env != nullptr ? env : "2000,20000"))
    if (ToInt(part) > 0) sizes.push_back(ToInt(part));
  return sizes;
}

std::string VoucherText(int i, const std::string& mode, const std::string& number) {
  std::string t = "Mode=" + mode + "\r\nMV=i_pzh=" + number + "\r\nMV=i_date=2024-1-" +
                  std::to_string(1 + i % 28) +
                  "\r\nMV=i_make=admin\r\nMV=i_app=1\r\n"
                  "DF=i_mem\ti_kmno\ti_j\ti_d\r\n";
  for (const Line& l : VoucherLines(i))
    t += "DV=" + l.memo + "\t" + l.code + "\t" + l.debit + "\t" + l.credit + "\r\n";
  return t;
}

constexpr int kRounds = 5;

struct Times {
  double insert = 0, remove = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class Fn>
Times Rounds(Fn&& round) {
  std::vector<double> ins, del;
  for (int r = 0; r < kRounds; ++r) {
    const Times t = round();
    ins.push_back(t.insert);
    del.push_back(t.remove);
  }
  return {Median(ins), Median(del)};
}

constexpr int kTailMoved = 2000;

Times RunOurs(int n, int at) {
  TempFolder dir;
  const std::string path = JoinPath(dir.path, "B.wdb");
  MakeBook(path, 1);
  TBaseData book;
  book.OpenBook(path);
  const std::string automatic = G("自动");
  for (int i = 0; i < n; ++i) book.SavePZ("0", "1", VoucherText(i, "Add", automatic));
  const std::string number = std::to_string(at);
  const std::string text = VoucherText(n, "Insert", number);
  const Times t = Rounds([&] {
    Times r;
    auto t0 = Clock::now();
    const std::string saved = book.SavePZ("0", "1", text);
    r.insert = Since(t0);
    t0 = Clock::now();
    const std::string deleted = book.DeletePZH_Noop(number, "0", "1");
    r.remove = Since(t0);
    if (saved != "OK=" + number || deleted != "1" || book.MaxPZH("0", "1") != std::to_string(n))
      std::fprintf(stderr, "renumbering went wrong: %s %s\n", saved.c_str(), deleted.c_str());
    return r;
  });
  book.CloseBook();
  return t;
}

struct Sql {
  sqlite3* db = nullptr;
  ~Sql() { sqlite3_close(db); }
  void Exec(const char* s) {
    char* err = nullptr;
    if (sqlite3_exec(db, s, nullptr, nullptr, &err) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", err != nullptr ? err : "?");
      sqlite3_free(err);
    }
  }
  sqlite3_stmt* Prepare(const char* s) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, s, -1, &st, nullptr);
    return st;
  }
};

void Text(sqlite3_stmt* s, int at, const std::string& v) {
  sqlite3_bind_text(s, at, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

void InsertVoucher(sqlite3_stmt* head, sqlite3_stmt* line, int i, int64_t number) {
  Text(head, 1, "0");
  Text(head, 2, "1");
  sqlite3_bind_int64(head, 3, number);
  Text(head, 4, "2024-1-" + std::to_string(1 + i % 28));
  sqlite3_step(head);
  sqlite3_reset(head);
  for (const Line& l : VoucherLines(i)) {
    Text(line, 1, "0");
    Text(line, 2, "1");
    sqlite3_bind_int64(line, 3, number);
    Text(line, 4, l.memo);
    Text(line, 5, l.code);
    Text(line, 6, l.debit);
    Text(line, 7, l.credit);
    sqlite3_step(line);
    sqlite3_reset(line);
  }
}

Times RunSqlite(int n, int at) {
  TempFolder dir;
  Sql sql;
  sqlite3_open(DiskPath(JoinPath(dir.path, "b.sqlite")).c_str(), &sql.db);
  sql.Exec("PRAGMA journal_mode=WAL");
  sql.Exec("PRAGMA synchronous=FULL");
  sql.Exec("CREATE TABLE pzh(type TEXT, period TEXT, pzh INTEGER, date TEXT, make TEXT, app TEXT)");
  sql.Exec(
      "CREATE TABLE pz(type TEXT, period TEXT, pzh INTEGER, mem TEXT, kmno TEXT, j TEXT, d TEXT)");
  sql.Exec("CREATE INDEX pzh_key ON pzh(type, period, pzh)");
  sql.Exec("CREATE INDEX pz_key ON pz(type, period, pzh)");
  sqlite3_stmt* head = sql.Prepare("INSERT INTO pzh VALUES(?1, ?2, ?3, ?4, 'admin', '1')");
  sqlite3_stmt* line = sql.Prepare("INSERT INTO pz VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  sql.Exec("BEGIN");
  for (int i = 0; i < n; ++i) InsertVoucher(head, line, i, i + 1);
  sql.Exec("COMMIT");
  const Times t = Rounds([&] {
    Times r;
    auto t0 = Clock::now();
    sql.Exec("BEGIN");
    const std::string from = std::to_string(at);
    sql.Exec(("UPDATE pzh SET pzh=pzh+1 WHERE type='0' AND period='1' AND pzh>=" + from).c_str());
    sql.Exec(("UPDATE pz SET pzh=pzh+1 WHERE type='0' AND period='1' AND pzh>=" + from).c_str());
    InsertVoucher(head, line, n, at);
    sql.Exec("COMMIT");
    r.insert = Since(t0);
    t0 = Clock::now();
    sql.Exec("BEGIN");
    sql.Exec(("DELETE FROM pzh WHERE type='0' AND period='1' AND pzh=" + from).c_str());
    sql.Exec(("DELETE FROM pz WHERE type='0' AND period='1' AND pzh=" + from).c_str());
    sql.Exec(("UPDATE pzh SET pzh=pzh-1 WHERE type='0' AND period='1' AND pzh>" + from).c_str());
    sql.Exec(("UPDATE pz SET pzh=pzh-1 WHERE type='0' AND period='1' AND pzh>" + from).c_str());
    sql.Exec("COMMIT");
    r.remove = Since(t0);
    return r;
  });
  sqlite3_finalize(head);
  sqlite3_finalize(line);
  return t;
}

void BM_RenumberBesideSqlite(benchmark::State& state) {
  for (auto _ : state) {
    for (const int n : Sizes()) {
      std::vector<int> starts = {1};
      if (n > kTailMoved) starts.push_back(n - kTailMoved + 1);
      for (const int at : starts) {
        const int moved = n - at + 1;
        const Times ours = RunOurs(n, at);
        const Times lite = RunSqlite(n, at);
        std::printf(
            "vouchers=%d moved=%d  insert: ours %.3f s sqlite %.3f s ratio %.2f (%.2f us a "
            "voucher moved)  delete: ours %.3f s sqlite %.3f s ratio %.2f\n",
            n, moved, ours.insert, lite.insert, ours.insert / lite.insert,
            ours.insert / moved * 1e6, ours.remove, lite.remove, ours.remove / lite.remove);
        std::fflush(stdout);
        const std::string tag = std::to_string(n) + "_" + std::to_string(moved);
        state.counters["insert_ratio_" + tag] = ours.insert / lite.insert;
        state.counters["delete_ratio_" + tag] = ours.remove / lite.remove;
      }
    }
  }
}
BENCHMARK(BM_RenumberBesideSqlite)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace qirn

BENCHMARK_MAIN();
