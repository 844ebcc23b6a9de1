// Month-end carry-forward: the closing figures of a period become the opening rows of the
// next period of the book, or of period 1 of the next-year book (next-year flag "1").
// Every step rewrites the target period's rows in place, so running it again is harmless.
#pragma once
#include <string>

namespace qirn {

class TBaseData;

// Commands (journal, worker, size line). Replies: "" for PassTo_Next, "1" for the others.
std::string PassTo_Next(TBaseData& book, const std::string& next_year,
                        const std::string& year_pass, const std::string& period);
std::string Cn_PassTo(TBaseData& book, const std::string& next_year, const std::string& period);
std::string Bank_PassTo(TBaseData& book, const std::string& next_year, const std::string& period,
                        const std::string& kmlen, const std::string& bank_code);
std::string WritePeriod(TBaseData& book, const std::string& next_year, const std::string& period,
                        const std::string& yy, const std::string& mm);

// Workers. With `replay` set and the next-year flag "1" the first three do nothing: the
// next-year book is not part of a rebuild.
std::string DoPassTo_Next(TBaseData& book, const std::string& next_year,
                          const std::string& year_pass, const std::string& period, bool replay);
std::string DoCn_PassTo(TBaseData& book, const std::string& next_year, const std::string& period,
                        bool replay);
std::string DoBank_PassTo(TBaseData& book, const std::string& next_year,
                          const std::string& period, const std::string& kmlen,
                          const std::string& bank_code, bool replay);
// Appends the target Period row when the table ends just before it; a table shorter than
// that is left alone (the row would get the wrong number).
std::string DoWritePeriod(TBaseData& book, const std::string& next_year,
                          const std::string& period, const std::string& yy,
                          const std::string& mm);

void RegisterCarryForwardReplayHandlers();

}  // namespace qirn
