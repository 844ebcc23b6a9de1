// Fixed assets: the monthly depreciation by method, the stored depreciation of a period and
// the expense subject of each asset, and the asset reports in grid text.
#pragma once
#include <string>
#include <string_view>

namespace qirn {

class TBaseData;

// The figures of one asset card that the methods use.
struct AssetFigures {
  std::string method;
  double org = 0, preleft = 0, bgdep = 0, dep = 0, works = 0, yworks = 0;
  int years = 0;
  std::string bgdate;  // start of depreciation ("2024-1-1"); not a date counts as 1899-12-30
};
// The month's depreciation (Round2) by "平均年限法", "工作量法", "双倍余额递减法" or, for any
// other name, the sum of the years' digits counted to the year and month given (the sheet's
// period, never the day it is run). Never negative and never more than what is left above
// the residual value.
double MonthlyDepreciation(const AssetFigures& a, int as_of_year, int as_of_month);

// Disposed: disposal cost or income "--", or reading as a number other than 0.
bool IsDisposedAsset(std::string_view clear_fee, std::string_view clear_in);

std::string Asset_dep_Save(TBaseData& book, const std::string& period, const std::string& text,
                           const std::string& date);  // "OK"
std::string DoAsset_dep_Save(TBaseData& book, const std::string& period, const std::string& text,
                             const std::string& date);
std::string Asset_Alloc_Save(TBaseData& book, const std::string& text);  // "OK"
std::string DoAsset_Alloc_Save(TBaseData& book, const std::string& text);
// The depreciation sheet of a period. It first stores each asset's year depreciation and
// net value up to the period (journaled when they change).
std::string Rep_Asset_dep(TBaseData& book, const std::string& period);
// Sets I_DEP and I_NETVALUE of every asset from its stored depreciation up to the period
// (only when `write`); true when any of them differed.
bool StoreAssetYearFigures(TBaseData& book, int period, bool write);
std::string Rep_Asset_dep_All(TBaseData& book, const std::string& no, const std::string& period);
std::string Rep_Asset(TBaseData& book, const std::string& org, const std::string& range,
                      const std::string& period);
std::string Rep_Asset_MX(TBaseData& book, const std::string& no, const std::string& period);
std::string Rep_Asset_Alloc(TBaseData& book);
std::string Rep_Asset_Pass(TBaseData& book, const std::string& period);

// Year and month of a period of the book (its Period row); today's when the row is missing.
void PeriodYearMonth(TBaseData& book, int period, int& year, int& month);

void RegisterAssetReplayHandlers();

}  // namespace qirn
