// Readers of row-set text: "DF=" field-name lines, "DV=" row lines and "MV=<field>=<value>"
// single values, as grids and vouchers travel between client and server.
#pragma once
#include <string>
#include <string_view>

#include "common/text.h"

namespace qirn {

// The value of the first "MV=i_date=<value>" line (key and field compared as the same text).
std::string DatasetMvDate(const TextList& lines);
// The same for "MV=i_app=<value>".
std::string DatasetMvApp(const TextList& lines);
// "<i_no>=<i_name>" CR LF for each distinct "DV=" row (rows equal apart from letter case
// count once), in list order of the whole rows.
std::string DatasetNoNamePairs(std::string_view text);
// "<i_kmno>" TAB "<i_kmname>" CR LF for each row whose field flag_field is exactly "1".
std::string FlaggedSubjectLines(const TextList& names, const TextList& rows,
                                std::string_view flag_field);
// Repairs rows broken by a line break: a "DV=" line followed by a line that is not "DV="
// gets that one line appended. Every line of the result ends with CR LF.
std::string JoinBrokenDvLines(std::string_view text);

}  // namespace qirn
