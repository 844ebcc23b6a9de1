// Voucher throughput as a book grows: books of 2,000, 20,000 and 100,000 four-line vouchers
// over 12 periods, filled through SavePZ (journal included); then 1,000 more saves and 2,000
// reads of random vouchers with GetPZ are timed on the full book (after the first read, which
// builds the line index and is timed apart). The same work runs on
// SQLite (a heads and a lines table indexed on type, period and number; one transaction per
// voucher; WAL, synchronous=NORMAL) as the reference. QIRN_BENCH_SIZES="2000,20000" sets other
// book sizes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <optional>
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
#include "tablestore/book_log.h"

namespace qirn {
namespace {

using namespace voucher_book;

// The last 1000 of each book's n saves are timed. Sizes drops any size not above this, so the
// untimed fill count stays positive.
constexpr int kTimedSaves = 1000;
constexpr int kTimedReads = 2000;
// Vouchers are dealt round-robin over these periods by PeriodOf.
constexpr int kPeriods = 12;

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Reads a comma-separated list from QIRN_BENCH_SIZES or the default; for example "500,2000" yields
// {2000}.
std::vector<int> Sizes() {
  std::vector<int> sizes;
  const char* env = std::getenv("QIRN_BENCH_SIZES");
  for (const std::string& part : SplitStr(",", env != nullptr ? env : "2000,20000,100000"))
    if (ToInt(part) > kTimedSaves) sizes.push_back(ToInt(part));
  return sizes;
}




// Builds the command text SavePZ takes: CRLF-separated MV= head values, a DF= line naming the line
// fields tab-separated, then one DV= line per voucher line in DF's order. The day of the month is
// 1 + i % 28, so i = 30 gives day 3.
std::string VoucherText(int i) {
  std::string t = "Mode=Add\r\nMV=i_pzh=" + G("自动") + "\r\nMV=i_date=2024-1-" +
                  std::to_string(1 + i % 28) + "\r\nMV=i_make=admin\r\nMV=i_app=1\r\n"
                  "DF=i_mem\ti_kmno\ti_j\ti_d\r\n";
  for (const Line& l : VoucherLines(i)) t += "DV=" + l.memo + "\t" + l.code + "\t" + l.debit + "\t" + l.credit + "\r\n";
  return t;
}

// i = 0 gives "1", i = 11 gives "12" and i = 12 gives "1" again, so each period gets at least n /
// 12 vouchers.
std::string PeriodOf(int i) { return std::to_string(1 + i % kPeriods); }

// save and read are operations per second; fill_s and first_read_s are elapsed seconds.
struct Rates {
  double save = 0, read = 0, fill_s = 0, first_read_s = 0;
};

// ---- Ours --------------------------------------------------------------------------------

Rates RunOurs(int n, int64_t& book_bytes) {
  TempFolder dir;
  const std::string path = JoinPath(dir.path, "B.wdb");
  MakeBook(path, kPeriods);
  TBaseData book;
  book.OpenBook(path);
  Rates r;
  auto t0 = Clock::now();
  // The untimed fill: only its total duration is kept, in fill_s.
  for (int i = 0; i < n - kTimedSaves; ++i) book.SavePZ("0", PeriodOf(i), VoucherText(i));
  r.fill_s = Since(t0);
  // The texts are built before the clock starts, so string building is outside the save rate.
  std::vector<std::string> texts;
  for (int i = n - kTimedSaves; i < n; ++i) texts.push_back(VoucherText(i));
  t0 = Clock::now();
  for (int k = 0; k < kTimedSaves; ++k) {
    const int i = n - kTimedSaves + k;
    // A save succeeds when the reply begins with "OK="; on failure the partial Rates, with save
    // still 0, is returned.
    if (book.SavePZ("0", PeriodOf(i), texts[static_cast<size_t>(k)]).rfind("OK=", 0) != 0) {
      std::fprintf(stderr, "save failed\n");
      return r;
    }
  }
  r.save = kTimedSaves / Since(t0);
  // The first read builds the line index (the saves built the head index); it is timed apart.
  t0 = Clock::now();
  // Arguments are number, type, period, as in the random reads below: voucher 1, type "0", period
  // 1.
  size_t bytes = book.GetPZ("1", "0", "1").size();
  r.first_read_s = Since(t0);
  // Seeded as RunSqlite is, so both stores read the same sequence of vouchers.
  std::mt19937 rng(7);
  // n = 2000 gives 166. Every period holds at least that many vouchers, so the drawn numbers stay
  // within the saved range, assuming numbers run from 1.
  const int per_period = n / kPeriods;
  t0 = Clock::now();
  for (int k = 0; k < kTimedReads; ++k) {
    const int period = 1 + static_cast<int>(rng() % kPeriods);
    const int number = 1 + static_cast<int>(rng() % static_cast<unsigned>(per_period));
    bytes += book.GetPZ(std::to_string(number), "0", std::to_string(period)).size();
  }
  r.read = kTimedReads / Since(t0);
  benchmark::DoNotOptimize(bytes);
  book_bytes = FileSizeOf(path);
  book.CloseBook();
  return r;
}

// ---- SQLite ------------------------------------------------------------------------------

using sqlite_book::Text;

// inserts is optional so it can be emplaced after MakeVoucherTables, because VoucherInserts
// prepares its inserts against pzh and pz when it is built. Declared after sql, it is destroyed
// before the connection.
struct SqlVouchers {
  sqlite_book::Sql sql;
  std::optional<sqlite_book::VoucherInserts> inserts;
  sqlite3_stmt *max = nullptr, *get_head = nullptr, *get_lines = nullptr;
  explicit SqlVouchers(const std::string& path) : sql(path, "NORMAL") {
    sqlite_book::MakeVoucherTables(sql);
    inserts.emplace(sql);
    // coalesce turns the empty-period NULL into 0, so the first voucher of a period is numbered 1.
    max = sql.Prepare("SELECT coalesce(max(pzh), 0) FROM pzh WHERE type=?1 AND period=?2");
    get_head = sql.Prepare("SELECT date, make, app FROM pzh WHERE type=?1 AND period=?2 AND pzh=?3");
    get_lines = sql.Prepare(
        "SELECT mem, kmno, j, d FROM pz WHERE type=?1 AND period=?2 AND pzh=?3 ORDER BY rowid");
  }
  ~SqlVouchers() {
    for (sqlite3_stmt* s : {max, get_head, get_lines}) sqlite3_finalize(s);
  }
  // One voucher in one transaction, numbered after the highest of its type and period.
  bool Save(int i) {
    const std::string type = "0", period = PeriodOf(i);
    sql.Exec("BEGIN");
    Text(max, 1, type);
    Text(max, 2, period);
    sqlite3_step(max);
    // Example: a period holding numbers 1..9 gives the new voucher 10.
    const int64_t number = sqlite3_column_int64(max, 0) + 1;
    sqlite3_reset(max);
    inserts->Insert(type, period, number, "2024-1-" + std::to_string(1 + i % 28), VoucherLines(i));
    sql.Exec("COMMIT");
    return true;
  }
  // One voucher read back as text of about the shape GetPZ gives.
  size_t Read(const std::string& period, int64_t number) {
    std::string out = "MV=i_pzh=" + std::to_string(number) + "\r\n";
    Text(get_head, 1, "0");
    Text(get_head, 2, period);
    sqlite3_bind_int64(get_head, 3, number);
    // A missing head adds no MV lines, but the lines query still runs.
    if (sqlite3_step(get_head) == SQLITE_ROW) {
      for (int c = 0; c < 3; ++c) {
        out += "MV=";
        // A NULL column contributes nothing but keeps its MV= line.
        if (const unsigned char* v = sqlite3_column_text(get_head, c)) out += reinterpret_cast<const char*>(v);
        out += "\r\n";
      }
    }
    sqlite3_reset(get_head);
    Text(get_lines, 1, "0");
    Text(get_lines, 2, period);
    sqlite3_bind_int64(get_lines, 3, number);
    while (sqlite3_step(get_lines) == SQLITE_ROW) {
      out += "DV=";
      for (int c = 0; c < 4; ++c) {
        if (const unsigned char* v = sqlite3_column_text(get_lines, c)) out += reinterpret_cast<const char*>(v);
        out += '\t';
      }
      out += "\r\n";
    }
    sqlite3_reset(get_lines);
    return out.size();
  }
};

// Same sequence as RunOurs, but with no first read timed apart.
Rates RunSqlite(int n) {
  TempFolder dir;
  SqlVouchers v(DiskPath(JoinPath(dir.path, "b.sqlite")));
  Rates r;
  auto t0 = Clock::now();
  for (int i = 0; i < n - kTimedSaves; ++i) v.Save(i);
  r.fill_s = Since(t0);
  t0 = Clock::now();
  for (int i = n - kTimedSaves; i < n; ++i) v.Save(i);
  r.save = kTimedSaves / Since(t0);
  std::mt19937 rng(7);
  const int per_period = n / kPeriods;
  size_t bytes = 0;
  t0 = Clock::now();
  for (int k = 0; k < kTimedReads; ++k) {
    const int period = 1 + static_cast<int>(rng() % kPeriods);
    const int number = 1 + static_cast<int>(rng() % static_cast<unsigned>(per_period));
    bytes += v.Read(std::to_string(period), number);
  }
  r.read = kTimedReads / Since(t0);
  benchmark::DoNotOptimize(bytes);
  return r;
}

void BM_VouchersAsTheBookGrows(benchmark::State& state) {
  for (auto _ : state) {
    double first_save = 0, first_read = 0;
    // first_save and first_read come from the first size in Sizes order, which is the smallest
    // only when the list is ascending.
    for (const int n : Sizes()) {
      int64_t book_bytes = 0;
      const Rates ours = RunOurs(n, book_bytes);
      const Rates lite = RunSqlite(n);
      if (first_save == 0) {
        first_save = ours.save;
        first_read = ours.read;
      }
      std::printf(
          "vouchers=%d  ours: save %.0f/s read %.0f/s (fill %.1f s, first read %.3f s, book %lld bytes)  "
          "sqlite: save %.0f/s read %.0f/s (fill %.1f s)  ours/sqlite: save %.2f read %.2f  "
          "of the smallest book: save %.2f read %.2f\n",
          n, ours.save, ours.read, ours.fill_s, ours.first_read_s, static_cast<long long>(book_bytes), lite.save,
          lite.read, lite.fill_s, ours.save / lite.save, ours.read / lite.read,
          ours.save / first_save, ours.read / first_read);
      std::fflush(stdout);
      const std::string tag = std::to_string(n);
      // Counter names carry the size, for example save_per_s_20000.
      state.counters["save_per_s_" + tag] = ours.save;
      state.counters["read_per_s_" + tag] = ours.read;
      state.counters["sqlite_save_per_s_" + tag] = lite.save;
      state.counters["sqlite_read_per_s_" + tag] = lite.read;
    }
  }
}
// One iteration, so each size is built and measured once.
BENCHMARK(BM_VouchersAsTheBookGrows)->Iterations(1)->Unit(benchmark::kSecond);

// The cost of durability: 20,000 saves into a new book with each command's frame left to the
// system (range 0, sync_writes=0), and 5,000 synced before the command counts as done (1).
void BM_SaveCrashSafetyCost(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  // Mode 1 syncs each command and runs 5,000 saves; mode 0 runs 20,000.
  const int n = mode == 1 ? 5000 : 20000;
  SetSyncWrites(mode == 1);
  for (auto _ : state) {
    std::string dir = (std::filesystem::temp_directory_path() / "qirn_undo_XXXXXX").string();
    // On failure the case is marked skipped and the loop is left.
    if (::mkdtemp(dir.data()) == nullptr) {
      state.SkipWithError("no temporary folder");
      break;
    }
    const std::string path = JoinPath(dir, "B.wdb");
    MakeBook(path, kPeriods);
    double rate = 0;
    {
      TBaseData book;
      book.OpenBook(path);
      std::vector<std::string> texts;
      for (int i = 0; i < n; ++i) texts.push_back(VoucherText(i));
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < n; ++i) {
        // Each save gets its own command scope, committed before the next save starts.
        CommandScope scope(*book.BookFile);
        book.SavePZ("0", PeriodOf(i), texts[static_cast<size_t>(i)]);
        scope.Commit();
      }
      // The rate covers only the saves; the texts were built before t0.
      rate = n / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    std::printf("%s: %d saves, %.0f/s\n", mode == 0 ? "sync_writes=0" : "synced", n, rate);
    std::fflush(stdout);
    state.counters["save_per_s"] = rate;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Sync writes are left on afterwards, whatever mode ran.
  SetSyncWrites(true);
}
BENCHMARK(BM_SaveCrashSafetyCost)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace qirn

BENCHMARK_MAIN();
