// Whether a book file's structure holds together: the links of its header, table directory,
// records, var slots and free lists point inside the file, and (walked whole) each table's
// chain of records is what its entry counts. Used when a book is opened, to refuse a book
// that a crash left damaged rather than serve it short of records.
#pragma once
#include <string>

namespace qirn {

class BookFile;

// "" when whole, else the first damage found (code page 936 text, for the status log).
// Quick: the header, the directory and each table's first, last and first free record. Whole
// (`full`): every record of every chain, its var slots, and both kinds of free lists. A file
// of another version, or shorter than a header, is not looked at.
std::string CheckBookStructure(BookFile& file, bool full);

}  // namespace qirn
