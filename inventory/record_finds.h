// Finds of the records whose one or two fields hold given values (a member, a bill's type and
// number, goods and store), answered from the table store's in-memory index instead of a walk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace qirn {

class TBaseTable;

// The records whose field holds the value, in table order, compared as the finds compare.
std::vector<int32_t> RecordsOf1(TBaseTable& t, std::string_view f, std::string_view v);
// The records, in table order, compared as the table store's finds compare.
std::vector<int32_t> RecordsOf2(TBaseTable& t, std::string_view fa, std::string_view va,
                                std::string_view fb, std::string_view vb);
// The first / last such record made current; false (no current record) when there is none.
bool GoFirstOf2(TBaseTable& t, std::string_view fa, std::string_view va, std::string_view fb,
                std::string_view vb);
bool GoLastOf2(TBaseTable& t, std::string_view fa, std::string_view va, std::string_view fb,
               std::string_view vb);

// Rewrites a group of rows in place (a bill's lines, a project's materials): the n-th of `rows`
// rows takes the group's n-th record (emptied first when `clear`), or a new record once the
// group has none left; when none had to be appended the group's records left over are
// deleted. `fill(n)` writes the n-th row into the current record.
void RewriteGroupInPlace(TBaseTable& t, const std::vector<int32_t>& group, size_t rows, bool clear,
                         const std::function<void(size_t)>& fill);

}  // namespace qirn
