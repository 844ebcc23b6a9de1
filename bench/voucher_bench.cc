// Voucher throughput: 20,000 four-line vouchers saved into one book through SavePZ (journal
// included), then each read back with GetPZ; vouchers per second, book and journal sizes.
// QIRN_BENCH_VOUCHERS sets another count. The save runs three ways: without the undo file
// (the cost of crash safety is the difference), with it, and with it and the power-loss
// setting (fsync; a tenth of the vouchers, it is slow on purpose).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/undo_log.h"

namespace qirn {
namespace {

int VoucherCount() {
  const char* env = std::getenv("QIRN_BENCH_VOUCHERS");
  int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : 20000;
}

// A book with its tables, one period and the two accounts the vouchers use.
void MakeBook(const std::string& path) {
  TBaseDB db;
  db.Open(path, "", "", "0");
  TBaseData::CreateTables(db);
  TBaseTable t(&db);
  t.Open("Period");
  t.AppendValues({"I_YEAR=2024", "I_PERIOD=1", "I_MODIFY=0"});
  t.Open("Subject");
  t.AppendValues({"I_KMNO=1001", "I_KMNAME=" + G("现金"), "I_KM=" + G("现金")});
  t.AppendValues({"I_KMNO=6602", "I_KMNAME=" + G("管理费用"), "I_KM=" + G("管理费用")});
  db.Close();
}

std::string VoucherText(int i) {
  const std::string memo = G("报销差旅费") + std::to_string(i);
  const std::string amount = std::to_string(100 + i % 900) + ".50";
  std::string t = "Mode=Add\r\nMV=i_pzh=" + G("自动") + "\r\nMV=i_date=2024-1-" +
                  std::to_string(1 + i % 28) + "\r\nMV=i_make=admin\r\nMV=i_app=1\r\n"
                  "DF=i_mem\ti_kmno\ti_j\ti_d\r\n";
  t += "DV=" + memo + "\t6602\t" + amount + "\t\r\n";
  t += "DV=" + memo + "\t6602\t1\t\r\n";
  t += "DV=" + memo + "\t1001\t\t" + amount + "\r\n";
  t += "DV=" + memo + "\t1001\t\t1\r\n";
  return t;
}

// state.range(0): 0 no undo file, 1 undo file, 2 undo file and fsync.
void BM_VoucherSaveAndRead(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const int n = mode == 2 ? std::max(1, VoucherCount() / 10) : VoucherCount();
  SetUndoEnabled(mode != 0);
  SetSyncWrites(mode == 2);
  for (auto _ : state) {
    std::string dir = (std::filesystem::temp_directory_path() / "qirn_vbench_XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
      state.SkipWithError("no temporary folder");
      return;
    }
    const std::string path = JoinPath(dir, "B.wdb");
    MakeBook(path);
    TBaseData book;
    book.OpenBook(path);
    std::vector<std::string> texts;
    texts.reserve(n);
    for (int i = 0; i < n; ++i) texts.push_back(VoucherText(i));

    using Clock = std::chrono::steady_clock;
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
      if (book.SavePZ("0", "1", texts[i]) != "OK=" + std::to_string(i + 1)) {
        state.SkipWithError("save failed");
        return;
      }
    }
    auto t1 = Clock::now();
    size_t bytes = 0;
    for (int i = 1; i <= n; ++i) bytes += book.GetPZ(std::to_string(i), "0", "1").size();
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(bytes);

    const double save_s = std::chrono::duration<double>(t1 - t0).count();
    const double read_s = std::chrono::duration<double>(t2 - t1).count();
    const int64_t book_bytes = FileSizeOf(path);
    const int64_t journal_bytes = FileSizeOf(JoinPath(dir, "B.wdd"));
    state.counters["vouchers"] = n;
    state.counters["save_per_s"] = n / save_s;
    state.counters["read_per_s"] = n / read_s;
    state.counters["book_bytes"] = static_cast<double>(book_bytes);
    state.counters["journal_bytes"] = static_cast<double>(journal_bytes);
    std::printf("%s: vouchers=%d save=%.1f/s (%.2f s) read=%.1f/s (%.2f s) book=%lld bytes "
                "journal=%lld bytes\n",
                mode == 0 ? "no undo" : mode == 1 ? "undo" : "undo+fsync", n, n / save_s, save_s, n / read_s, read_s, static_cast<long long>(book_bytes),
                static_cast<long long>(journal_bytes));
    book.CloseBook();
    SetUndoEnabled(true);
    SetSyncWrites(false);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
}
BENCHMARK(BM_VoucherSaveAndRead)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace qirn

BENCHMARK_MAIN();
