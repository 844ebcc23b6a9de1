// The report-item calculator: the values of statement references such as "1001.期末余额",
// "1001.期初余额.上期" or "2.现金流量.本年", for one report period of one book.
#pragma once
#include <string>

#include "common/text.h"

namespace qirn {

class TBaseData;

// The request of one run; every field is the request's text.
struct ReportDataRequest {
  std::string flow_only_one;  // "1": cash-flow figures of the report period (or its range)
  std::string auto_get_left;  // accepted; nothing depends on it
  std::string new_ruler;      // "1": class 6 is the profit class of the cut-mode line
  std::string jibao;          // "1" quarter, "2" year, else the period alone
  std::string only_bg;        // "1": opening figures only
  std::string cut_pztype, cut_pzh, cut_one_pz;  // cut mode unless cut_pztype is "-1"
  std::string period, year, mon, mons;
  std::string pe;   // the period list: "<y>,<m>=<y>,<m>" per period, period n on line n
  std::string txt;  // the references, one a line
};

// The references with their values, one CR LF ended line each, in their order.
std::string GetReport_Data(TBaseData& book, const ReportDataRequest& request);

// Period-list helpers of the run (periods counted from 1; -1 when none).
int PeriodOfMonth(int year, int month, const TextList& period_list);
int PeriodStartMonth(int period, const TextList& period_list);
int PeriodOfWord(const std::string& word, int period, const TextList& period_list, int year);

}  // namespace qirn
