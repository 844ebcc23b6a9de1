// The OLE2 compound file that carries an Excel 97-2003 workbook: one stream named
// "Workbook" in 512-byte sectors, with its directory, allocation table and, for large
// streams, the extra allocation-table index sectors.
#pragma once
#include <string>

namespace qirn {

inline constexpr size_t kCompoundHeaderSize = 512;

// The file is the header, the stream's bytes, then the tail; both depend only on the
// stream's size. The tail pads the stream (to 4,096 bytes at least, so it never needs the
// small-stream area, then to a whole sector) and holds the directory and allocation tables.
std::string CompoundHeader(size_t stream_size);
std::string CompoundTail(size_t stream_size);

}  // namespace qirn
