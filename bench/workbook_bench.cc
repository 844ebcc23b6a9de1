// Workbook writing: a grid of 50,000 rows by 12 columns of mixed text and numbers saved as
// .xls by our BIFF8 writer, and the same grid saved as .xlsx by libxlsxwriter as the
// reference. Time is Google Benchmark's; peak memory is the extra peak resident memory of a
// fresh process that makes the grid and saves one workbook, over one that only makes the grid.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/workbook.h"

namespace qirn {
namespace {

constexpr int kRows = 50000;
constexpr int kTextColumns = 6;
constexpr int kNumberColumns = 6;

struct Grid {
  std::vector<std::string> gbk;   // kRows * kTextColumns, row by row
  std::vector<std::string> utf8;  // the same texts in UTF-8 for libxlsxwriter
  std::vector<double> numbers;    // kRows * kNumberColumns
};

// Texts as a ledger has them: codes, names that repeat, memos that differ row by row.
const Grid& TheGrid() {
  static const Grid grid = [] {
    Grid g;
    const char* names[] = {"库存现金", "银行存款", "应收账款", "原材料", "主营业务收入",
                           "管理费用", "应交税费", "固定资产"};
    for (int r = 0; r < kRows; ++r) {
      const std::string row = std::to_string(r);
      const std::string texts[kTextColumns] = {
          std::to_string(1001 + r % 300),
          names[r % 8],
          std::string("2024-").append(std::to_string(1 + r % 12)).append("-").append(
              std::to_string(1 + r % 28)),
          std::string("记-").append(std::to_string(1 + r / 4)),
          std::string("收到货款 第").append(row).append("笔 客户").append(std::to_string(r % 997)),
          r % 3 ? "借" : "贷",
      };
      for (const std::string& t : texts) {
        g.utf8.push_back(t);
        g.gbk.push_back(Utf8ToGbk(t));
      }
      for (int c = 0; c < kNumberColumns; ++c)
        g.numbers.push_back(c % 2 ? (r * 37 + c) % 10000 : (r * 13.37 + c) / 7.0);
    }
    return g;
  }();
  return grid;
}

std::string OutFile(const char* ext) {
  return (std::filesystem::temp_directory_path() / ("qirn_workbook_bench" + std::string(ext)))
      .string();
}

void WriteXls(const std::string& file) {
  const Grid& g = TheGrid();
  Workbook book;
  Sheet& s = book.sheet(0);
  for (int c = 0; c < kTextColumns + kNumberColumns; ++c) s.SetColumnWidth(c, 3000);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kTextColumns; ++c) s.SetText(c, r, g.gbk[r * kTextColumns + c]);
    for (int c = 0; c < kNumberColumns; ++c)
      s.SetNumber(kTextColumns + c, r, g.numbers[r * kNumberColumns + c]);
  }
  book.SaveAs(file);
}

void WriteXlsx(const std::string& file) {
  const Grid& g = TheGrid();
  lxw_workbook* book = workbook_new(file.c_str());
  lxw_worksheet* s = workbook_add_worksheet(book, nullptr);
  worksheet_set_column(s, 0, kTextColumns + kNumberColumns - 1, 11.7, nullptr);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kTextColumns; ++c)
      worksheet_write_string(s, r, c, g.utf8[r * kTextColumns + c].c_str(), nullptr);
    for (int c = 0; c < kNumberColumns; ++c)
      worksheet_write_number(s, r, kTextColumns + c, g.numbers[r * kNumberColumns + c], nullptr);
  }
  if (workbook_close(book) != LXW_NO_ERROR) throw WorkbookError("libxlsxwriter failed");
}

// This process's peak resident memory (KB), from /proc.
long OwnPeakKb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

// The peak resident memory (KB) of this program run afresh with the argument: a clean
// process, so that no memory freed by earlier runs is reused unseen.
long FreshPeakKb(const char* what) {
  const std::string cmd = std::string("/proc/") + std::to_string(::getpid()) +
                          "/exe --peak-of " + what;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  long kb = -1;
  if (std::fscanf(p, "%ld", &kb) != 1) kb = -1;
  ::pclose(p);
  return kb;
}

// The extra peak of writing one workbook, over a process that only makes the grid.
double ExtraPeakMb(const char* what) {
  return (FreshPeakKb(what) - FreshPeakKb("grid")) / 1024.0;
}

struct Result {
  double seconds = 0;
  double peak_mb = 0;
  int64_t bytes = 0;
};
Result xls_result, xlsx_result;

void Run(benchmark::State& state, void (*write)(const std::string&), const char* ext,
         const char* name, Result& result) {
  const std::string file = OutFile(ext);
  TheGrid();
  double best = 1e9;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    write(file);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
                              .count());
  }
  result.seconds = best;
  result.bytes = FileSizeOf(file);
  result.peak_mb = ExtraPeakMb(name);
  state.counters["peak_MB"] = result.peak_mb;
  state.counters["file_MB"] = result.bytes / 1048576.0;
  std::filesystem::remove(file);
}

void BM_WriteXlsOurs(benchmark::State& state) { Run(state, &WriteXls, ".xls", "xls", xls_result); }
void BM_WriteXlsxReference(benchmark::State& state) {
  Run(state, &WriteXlsx, ".xlsx", "xlsx", xlsx_result);
}

BENCHMARK(BM_WriteXlsOurs)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteXlsxReference)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qirn

int main(int argc, char** argv) {
  // A child run for the memory figures: make the grid, write one workbook, end.
  if (argc == 3 && std::string(argv[1]) == "--peak-of") {
    const std::string what = argv[2];
    qirn::TheGrid();
    if (what == "xls") qirn::WriteXls(qirn::OutFile(".peak.xls"));
    if (what == "xlsx") qirn::WriteXlsx(qirn::OutFile(".peak.xlsx"));
    std::printf("%ld\n", qirn::OwnPeakKb());
    std::filesystem::remove(qirn::OutFile(".peak.xls"));
    std::filesystem::remove(qirn::OutFile(".peak.xlsx"));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  using qirn::xls_result;
  using qirn::xlsx_result;
  if (xls_result.seconds > 0 && xlsx_result.seconds > 0) {
    std::printf("\n%d rows x %d columns   best time   peak memory   file\n", qirn::kRows,
                qirn::kTextColumns + qirn::kNumberColumns);
    std::printf(".xls  (ours)          %7.3f s   %8.1f MB   %6.1f MB\n", xls_result.seconds,
                xls_result.peak_mb, xls_result.bytes / 1048576.0);
    std::printf(".xlsx (libxlsxwriter) %7.3f s   %8.1f MB   %6.1f MB\n", xlsx_result.seconds,
                xlsx_result.peak_mb, xlsx_result.bytes / 1048576.0);
    std::printf("time ratio ours/reference %.2f, memory ratio %.2f\n",
                xls_result.seconds / xlsx_result.seconds, xls_result.peak_mb / xlsx_result.peak_mb);
  }
  return 0;
}
