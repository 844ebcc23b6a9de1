// The book of the ledger benchmarks: 200 detail accounts under 10 parents and one busy
// account, four-line vouchers spread over 12 periods, and the timing helpers they share.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/numbers.h"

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

}  // namespace qirn::bench_book
