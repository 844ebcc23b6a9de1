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
#include "bench/sqlite_book.h"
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

Times RunSqlite(int n, int at) {
  TempFolder dir;
  sqlite_book::Sql sql(DiskPath(JoinPath(dir.path, "b.sqlite")));
  sqlite_book::MakeVoucherTables(sql);
  sqlite_book::VoucherInserts inserts(sql);
  auto insert = [&](int i, int64_t number) {
    inserts.Insert("0", "1", number, "2024-1-" + std::to_string(1 + i % 28), VoucherLines(i));
  };
  sql.Exec("BEGIN");
  for (int i = 0; i < n; ++i) insert(i, i + 1);
  sql.Exec("COMMIT");
  const Times t = Rounds([&] {
    Times r;
    auto t0 = Clock::now();
    sql.Exec("BEGIN");
    const std::string from = std::to_string(at);
    sql.Exec(("UPDATE pzh SET pzh=pzh+1 WHERE type='0' AND period='1' AND pzh>=" + from).c_str());
    sql.Exec(("UPDATE pz SET pzh=pzh+1 WHERE type='0' AND period='1' AND pzh>=" + from).c_str());
    insert(n, at);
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
