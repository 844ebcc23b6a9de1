// Stock posting at scale: an inventory book of 2,000 goods and 5 stores; bills of 5 lines
// saved through the bill operation, posted incrementally, then the ledger rebuilt from the
// opening stock, and the book carried forward into a new one. The floor is one plain walk
// over the bill lines reading what posting reads.
// Counters: bills per second saved and posted (also of the first and the last 5,000 bills of
// the run, and in CPU time, which a busy machine disturbs less), rebuild, carry-forward and
// walk seconds and their ratios, the book file's MB, peak MB and its ratio to the file. The
// outside peer: SQLite reading the same lines, the same fields, from a table of its own in the
// same run (sqlite_walk_s), against which the walk and the rebuild are measured too.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "common/text.h"
#include "inventory/jxc_data.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tests/test_support.h"

namespace qirn {
namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

// The fields of the lines that the walk reads: those posting reads.
const char* const kWalkFields[] = {"i_btype", "i_bno",  "i_no",      "i_num",      "i_price",
                                   "i_total", "i_unit", "i_pno",     "i_dist",     "i_disp",
                                   "i_tax",   "i_calcnum", "i_ot",   "i_bdate",    "i_if",
                                   "i_jj_make", "i_jj_price", "i_jj_total"};

// SQLite's time to read every line's fields from a table of them (texts as the walk reads
// them), the table written first in one transaction.
double SqliteWalkSeconds(const std::string& dir, const std::vector<std::vector<std::string>>& lines) {
  sqlite3* db = nullptr;
  sqlite3_open(DiskPath(JoinPath(dir, "lines.sqlite")).c_str(), &db);
  const size_t cols = lines.empty() ? 1 : lines[0].size();
  std::string create = "CREATE TABLE lib(", insert = "INSERT INTO lib VALUES(", select = "SELECT ";
  for (size_t c = 0; c < cols; ++c) {
    create += (c ? ",f" : "f") + std::to_string(c) + " TEXT";
    insert += c ? ",?" : "?";
    select += (c ? ",f" : "f") + std::to_string(c);
  }
  sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* put = nullptr;
  sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &put, nullptr);
  for (const auto& line : lines) {
    for (size_t c = 0; c < cols; ++c) {
      sqlite3_bind_text(put, static_cast<int>(c + 1), line[c].data(), static_cast<int>(line[c].size()),
                        SQLITE_STATIC);
    }
    sqlite3_step(put);
    sqlite3_reset(put);
  }
  sqlite3_finalize(put);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* get = nullptr;
  sqlite3_prepare_v2(db, (select + " FROM lib").c_str(), -1, &get, nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  size_t bytes = 0;
  while (sqlite3_step(get) == SQLITE_ROW) {
    for (size_t c = 0; c < cols; ++c) bytes += static_cast<size_t>(sqlite3_column_bytes(get, static_cast<int>(c)));
  }
  const double took = Seconds(t0);
  benchmark::DoNotOptimize(bytes);
  sqlite3_finalize(get);
  sqlite3_close(db);
  return took;
}

void BM_StockPosting(benchmark::State& state) {
  const int bills = static_cast<int>(state.range(0));
  constexpr int kGoods = 2000, kStores = 5, kLines = 5, kPostEvery = 1000;
  for (auto _ : state) {
    TempDir dir;
    const std::string file = JoinPath(dir.path(), "bench.jdb");
    TJxcData book;
    book.NewBook(file, "op_name=a\r\nop_pass=b\r\n");
    book.OpenBook(file);
    std::string stores[kStores];
    for (int s = 0; s < kStores; ++s) stores[s] = G("仓库") + std::to_string(s + 1);
    {
      TBaseTable w(book.BookDb.get());
      w.Open("wareno");
      for (int g = 0; g < kGoods; ++g) {
        w.AppendRow({"i_no", "i_name", "i_unit", "i_inprice"},
                    {"G" + IntZeroPad(g, 5), "goods", "pc", "3"});
      }
      w.Open("bg");
      for (int g = 0; g < kGoods; ++g) {
        w.AppendRow({"i_no", "i_unit", "i_num", "i_price", "i_total", "i_lib"},
                    {"G" + IntZeroPad(g, 5), "pc", "1000", "3", "3000", stores[g % kStores]});
      }
    }
    book.set_config_table("Allow_Lib_num_neg=1\r\n");
    book.rec_bg();
    std::mt19937 rng(7);
    const std::string kIn = G("进货入库单"), kOut = G("销售出库单");
    double save_s = 0, post_s = 0, post_cpu = 0;
    double first_s = 0, last_s = 0;  // posting the first and the last 5,000 bills
    constexpr int kEdge = 5000;
    for (int b = 0; b < bills; ++b) {
      const bool purchase = rng() % 3 == 0;
      std::string txt = "bill_action=Add\r\nbill_main_table=libio\r\nbill_detail_table=lib\r\n"
                        "bill_name_field=i_btype\r\nbill_no_field=i_bno\r\nbill_name=" +
                        (purchase ? kIn : kOut) + "\r\nbill_no=" + std::to_string(b + 1) +
                        "\r\nmain=i_date=2024-1-1\r\nmain=i_inlib=" + stores[rng() % kStores] +
                        "\r\nF=i_no\ti_num\ti_price\ti_total\r\n";
      for (int l = 0; l < kLines; ++l) {
        const int qty = 1 + static_cast<int>(rng() % 20);
        const double price = 1 + (rng() % 900) / 100.0;
        txt += "V=G" + IntZeroPad(rng() % kGoods, 5) + "\t" + std::to_string(qty) + "\t" +
               FloatText(price) + "\t" + FloatText(qty * price) + "\r\n";
      }
      auto t0 = std::chrono::steady_clock::now();
      book.save_bill(txt);
      save_s += Seconds(t0);
      if ((b + 1) % kPostEvery == 0 || b + 1 == bills) {
        t0 = std::chrono::steady_clock::now();
        const double c0 = CpuSeconds();
        book.rec_bill();
        const double took = Seconds(t0);
        post_s += took;
        post_cpu += CpuSeconds() - c0;
        if (b < kEdge) first_s += took;
        if (b >= bills - kEdge) last_s += took;
      }
    }
    auto t0 = std::chrono::steady_clock::now();
    double c0 = CpuSeconds();
    const std::string rebuilt = book.rec_bg();
    const double rebuild_s = Seconds(t0), rebuild_cpu = CpuSeconds() - c0;
    // The carry-forward into a new book: the closing stock, debts and members as openings.
    t0 = std::chrono::steady_clock::now();
    c0 = CpuSeconds();
    const std::string carried = book.Out_book(dir.path(), "next", "0", "", "", "", "1");
    const double carry_s = Seconds(t0), carry_cpu = CpuSeconds() - c0;
    // The floor: one walk over the bill lines reading the fields posting reads.
    t0 = std::chrono::steady_clock::now();
    c0 = CpuSeconds();
    size_t bytes = 0;
    {
      TBaseTable lib(book.BookDb.get());
      lib.Open("lib");
      std::vector<int> idx;
      for (const char* f : kWalkFields) idx.push_back(lib.FieldIndex(f));
      for (bool ok = lib.First(); ok; ok = lib.Next()) {
        for (int i : idx) bytes += lib.FieldByIndex(i).size();
      }
    }
    const double walk_s = Seconds(t0), walk_cpu = CpuSeconds() - c0;
    benchmark::DoNotOptimize(bytes);
    const double peak_mb = PeakMb();  // before the peer's copy of the lines
    // The same lines and fields for the outside peer.
    std::vector<std::vector<std::string>> lines;
    {
      TBaseTable lib(book.BookDb.get());
      lib.Open("lib");
      std::vector<int> idx;
      for (const char* f : kWalkFields) idx.push_back(lib.FieldIndex(f));
      for (bool ok = lib.First(); ok; ok = lib.Next()) {
        auto& line = lines.emplace_back();
        for (int i : idx) line.push_back(lib.FieldByIndex(i));
      }
    }
    const double sqlite_walk_s = SqliteWalkSeconds(dir.path(), lines);
    if (rebuilt != "R=OK") state.SkipWithError("rebuild failed");
    if (carried != "R=OK") state.SkipWithError("carry-forward failed");
    const double file_mb = static_cast<double>(FileSizeOf(file)) / (1 << 20);
    const int edge = std::min(bills, kEdge);
    state.counters["save_bills_per_s"] = bills / save_s;
    state.counters["post_bills_per_s"] = bills / post_s;
    state.counters["post_bills_per_cpu_s"] = bills / post_cpu;
    state.counters["post_first5k_per_s"] = edge / first_s;
    state.counters["post_last5k_per_s"] = edge / last_s;
    state.counters["rebuild_s"] = rebuild_s;
    state.counters["carry_s"] = carry_s;
    state.counters["walk_s"] = walk_s;
    state.counters["rebuild_per_walk"] = rebuild_s / walk_s;
    state.counters["rebuild_per_walk_cpu"] = rebuild_cpu / walk_cpu;
    state.counters["sqlite_walk_s"] = sqlite_walk_s;
    state.counters["walk_per_sqlite"] = walk_s / sqlite_walk_s;
    state.counters["rebuild_per_sqlite"] = rebuild_s / sqlite_walk_s;
    state.counters["carry_per_walk"] = carry_s / walk_s;
    state.counters["carry_per_walk_cpu"] = carry_cpu / walk_cpu;
    state.counters["ledger_rows"] = book.TableCount("libinfo");
    state.counters["file_mb"] = file_mb;
    state.counters["peak_mb"] = peak_mb;
    state.counters["peak_per_file"] = peak_mb / file_mb;
  }
}
// The rebuild alone, on bills written straight into their tables (no save checks).
void BM_Rebuild(benchmark::State& state) {
  const int bills = static_cast<int>(state.range(0));
  constexpr int kGoods = 2000, kStores = 5, kLines = 5;
  TempDir dir;
  const std::string file = JoinPath(dir.path(), "rebuild.jdb");
  TJxcData book;
  book.NewBook(file, "op_name=a\r\nop_pass=b\r\n");
  book.OpenBook(file);
  std::mt19937 rng(7);
  {
    TBaseTable w(book.BookDb.get());
    w.Open("wareno");
    for (int g = 0; g < kGoods; ++g) w.AppendRow({"i_no", "i_inprice"}, {"G" + IntZeroPad(g, 5), "3"});
    w.Open("bg");
    for (int g = 0; g < kGoods; ++g) {
      w.AppendRow({"i_no", "i_num", "i_price", "i_total", "i_lib"},
                  {"G" + IntZeroPad(g, 5), "1000", "3", "3000", "S" + std::to_string(g % kStores)});
    }
    TBaseTable h(book.BookDb.get());
    h.Open("libio");
    w.Open("lib");
    const std::string kIn = G("进货入库单"), kOut = G("销售出库单");
    for (int b = 0; b < bills; ++b) {
      const std::string& type = rng() % 3 == 0 ? kIn : kOut;
      const std::string no = std::to_string(b + 1);
      h.AppendRow({"i_btype", "i_bno", "i_date", "i_inlib"},
                  {type, no, "2024-1-1", "S" + std::to_string(rng() % kStores)});
      for (int l = 0; l < kLines; ++l) {
        w.AppendRow({"i_btype", "i_bno", "i_no", "i_num", "i_price", "i_total"},
                    {type, no, "G" + IntZeroPad(rng() % kGoods, 5), std::to_string(1 + rng() % 20),
                     "2.5", "25"});
      }
    }
  }
  book.set_config_table("Allow_Lib_num_neg=1\r\n");
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (book.rec_bg() != "R=OK") state.SkipWithError("rebuild failed");
    state.counters["rebuild_s"] = Seconds(t0);
    state.counters["file_mb"] = static_cast<double>(FileSizeOf(file)) / (1 << 20);
    state.counters["peak_mb"] = PeakMb();
  }
}
BENCHMARK(BM_Rebuild)->Arg(5000)->Arg(50000)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK(BM_StockPosting)->Arg(5000)->Arg(50000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace qirn

BENCHMARK_MAIN();
