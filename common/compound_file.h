// The OLE2 compound file that carries an Excel 97-2003 workbook: one stream named
// "Workbook" in 512-byte sectors, with its directory, allocation table and, for large
// streams, the extra allocation-table index sectors.
#pragma once
#include <string>

namespace qirn {

inline constexpr size_t kCompoundHeaderSize = 512;

// `file` holds kCompoundHeaderSize placeholder bytes followed by the stream's bytes. Pads
// the stream (to 4,096 bytes at least, so it never needs the small-stream area, then to a
// whole sector), appends the directory and the allocation tables, and fills in the header.
void FinishCompoundFile(std::string& file);

}  // namespace qirn
