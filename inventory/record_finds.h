// Finds of the records whose two fields hold two values (bill type and number, goods and
// store), answered from the table store's in-memory index instead of a walk.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace qirn {

class TBaseTable;

// The records, in table order, compared as the table store's finds compare.
std::vector<int32_t> RecordsOf2(TBaseTable& t, std::string_view fa, std::string_view va,
                                std::string_view fb, std::string_view vb);
// The first / last such record made current; false (no current record) when there is none.
bool GoFirstOf2(TBaseTable& t, std::string_view fa, std::string_view va, std::string_view fb,
                std::string_view vb);
bool GoLastOf2(TBaseTable& t, std::string_view fa, std::string_view va, std::string_view fb,
               std::string_view vb);

}  // namespace qirn
