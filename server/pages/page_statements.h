// A statement of a book calculated for a page.
#pragma once
#include <string>

namespace qirn {

class TBaseData;
class TVReport;

// Loads the statement `name` of the book (the format stored under `second` when that is not
// empty) into the report and calculates it for the period: `type` "0" the period, "1" its
// quarter, "2" its year; `months` the months a period spans. Throws when the format or the
// book cannot be read.
void CalculateStatement(TBaseData& b, TVReport& report, const std::string& name,
                        const std::string& second, const std::string& type,
                        const std::string& period, const std::string& months,
                        const std::string& new_ruler);

}  // namespace qirn
