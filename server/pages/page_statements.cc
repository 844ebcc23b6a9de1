// A statement of a book calculated for a page: its layout loaded and its figures computed for
// a period, as the statement routes compute them.
#include "server/pages/page_statements.h"

#include "accountbook/base_data.h"
#include "common/text.h"
#include "ledgers/report_items.h"
#include "reports/report_model.h"

namespace qirn {

void CalculateStatement(TBaseData& b, TVReport& report, const std::string& name,
                        const std::string& second, const std::string& type,
                        const std::string& period, const std::string& months,
                        const std::string& new_ruler) {
  report.LoadFromText(b.ReadBase1Note(second.empty() ? name : second));
  const std::string list = b.GetPeriodList(ToInt(Trim(period)), ToInt(Trim(months)));
  const std::string head = StrBefore("\t", list);
  ReportDataRequest r{.flow_only_one = "1",
                      .auto_get_left = "0",
                      .new_ruler = new_ruler,
                      .jibao = type,
                      .only_bg = "0",
                      .cut_pztype = "-1",
                      .cut_pzh = "-1",
                      .cut_one_pz = "0",
                      .period = period,
                      .year = StrBefore(",", head),
                      .mon = StrAfter(",", head),
                      .mons = months,
                      .pe = StrAfter("\t", list),
                      .txt = report.GetCalcTexts()};
  report.Calculate(SplitLines(GetReport_Data(b, r)));
}

}  // namespace qirn
