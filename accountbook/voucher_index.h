// The account book's lookups through the table store's in-memory indexes: voucher heads and
// lines by period, type and number, voucher lines by account code or code prefix, and the
// rows of a period. Each answers in table order, as a walk with the finds would.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "tablestore/base_table.h"

namespace qirn {

// Heads (Pzh) and lines (Pz): period as a number, type as text, number as a number.
const IndexDef& VoucherIndex();
// Voucher lines (Pz) by account code.
const IndexDef& AccountIndex();
// Rows by period as a number (Bg and the other per-period tables).
const IndexDef& PeriodIndex();

// The records of one voucher (every value the same text as the finds match it).
std::vector<int32_t> VoucherRecords(TBaseTable& t, std::string_view period, std::string_view type,
                                    std::string_view number);
// The first of them made current; false (no current record) when there is none.
bool FindVoucherRecord(TBaseTable& t, std::string_view period, std::string_view type,
                       std::string_view number);
// The heads or lines of one period (same text), of every type.
std::vector<int32_t> VoucherRecordsOfPeriod(TBaseTable& t, std::string_view period);
// The key prefix of one period (same text) and type.
IndexKey VoucherPrefix(std::string_view period, std::string_view type);

// Lines of Pz whose account code is the code (same text).
std::vector<int32_t> LinesOfCode(TBaseTable& lines, std::string_view code);
// Lines of Pz whose account code begins with the prefix (ASCII case ignored; codes are
// digits, so a byte prefix selects the same lines). An empty prefix gives every line.
std::vector<int32_t> LinesOfCodePrefix(TBaseTable& lines, std::string_view prefix);
// Rows whose I_PERIOD is the period (same text).
std::vector<int32_t> RowsOfPeriod(TBaseTable& t, std::string_view period);

}  // namespace qirn
