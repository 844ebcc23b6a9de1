// The journal file beside a book file: its name, the bytes of a record, and raw appends.
// A journal is only ever appended to, one whole record per write, so a crash never leaves
// half a record. TBaseDB::OpenJournal and the cursor's WriteJournal live in journal.cc.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qirn {

class TBaseDB;

// The line that ends a record's data.
inline constexpr std::string_view kJournalDataEnd = "data_end=(~~!!!~~)";

// The journal of a book (or of any file whose name gives the journal's): the extension
// becomes "." + its first letter + "dd" ("a\b.wdb" -> "a\b.wdd", "x.jdb" -> "x.jdd").
// A name without extension gets ".dd".
std::string JournalPathOf(std::string_view book_path);

// Keeps the journal standing under the name of a book that is not there (a new book about to
// take the name, or a book deleted or renamed by a command a cut or a kill stopped between
// the book and its journal) under a name of its own ("<journal>.aside", "<journal>.aside2",
// ...) that no opening takes up, as a log that belongs to no book is kept, and tells the
// status log. No book that comes under the name was started with it: going on with it would
// rebuild the old book's records into the new one. Nothing is done while the book stands.
// The move is on the disk when this returns. False only when a journal of a missing book
// could not be moved.
bool SetJournalAside(std::string_view book_path);

// True when a record with these texts can be written without forging lines a reader would
// take for the journal's own: the command and parameters hold no CR or LF, and no line of
// the data (split at CR LF, CR or LF; trimmed, ASCII case ignored) is the end-of-data line.
bool JournalTextsSafe(std::string_view command, std::string_view params, std::string_view data);

// Lines 1 to 6 of a record: "com=", "para=", "data=", the data and CRLF (left out when the
// data holds nothing but spaces and control bytes), the end-of-data line, and
// "dbsize=<size_before>,time=<time>". Every line ends with CRLF. No checks are made here.
std::string JournalRecordText(std::string_view command, std::string_view params,
                              std::string_view data, int64_t size_before,
                              std::string_view time);

// Appends text to the open journal of the book at its end in one write (the snapshot at the
// journal's head is written this way). False when the book has no journal open. An I/O
// failure removes what was written of the text and raises std::system_error.
bool AppendJournalText(TBaseDB& db, std::string_view text);

// Appends text to an open journal descriptor whose length is size_before, in one write; an
// I/O failure cuts the journal back to size_before and raises std::system_error.
void AppendToJournal(int fd, std::string_view text, int64_t size_before);

// The length of a journal up to the end of its last whole record (or of its snapshot): a last
// record cut short by a crash (its beginning only, or zeros a crash left past the end) is not
// whole. A tail that is neither whole records nor a cut one, such as lines written by hand, is
// kept: the journal's length is given then.
int64_t WholeJournalLength(int fd);

}  // namespace qirn
