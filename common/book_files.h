// Book files and folders: book lists that carry out pending deletions, kept deleted books and
// their recovery, book-tree copies, tree listings and deletions, and small file utilities.
// Paths are system text (GBK, "\" separators) and reach the disk only through common/disk.h.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/dates.h"
#include "common/disk.h"
#include "common/text.h"

namespace qirn {

// A file that could not be opened, read or written where the caller has to know.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Renaming -----------------------------------------------------------------
enum class BookRename { kRenamed, kNameTaken, kFailed };
// Renames the book file book_file and its journal (the book's name with journal_ext, when it
// has one) to the book file new_file of the same folder. A book already under the new name is
// never replaced (kNameTaken); nor is a journal there (kFailed: the caller sets one standing
// alone aside first), so that the book never meets another book's journal. A marker of the
// list's delete left under the new name beside no book goes first: it is no mark of this book.
// The journal and the book move by one plan, the journal first: a kill or a cut at any point
// leaves both under the old name or both under the new one once the plan is settled (at the
// next start-up or listing). Paths as the requests name them (the stored forms move).
BookRename RenameBookFiles(std::string_view book_file, std::string_view new_file,
                           std::string_view journal_ext);

// ---- Book lists and deletion --------------------------------------------------
// Runs `move` while the book of `file` is held still by the server (its slot taken under that
// name, its files closed and its log written in), telling whether it ran (false: the book is
// busy now). Without one a move runs as it stands (a tool with no pools of books).
using BookFileHold =
    std::function<bool(const std::string& file, const std::function<void()>& move)>;

// The marker beside a book that the next listing of its kind deletes. Its first line is
// "del"; each line after it names a kind of book it marks, as the delete of that kind wrote it:
// "wdb" the account book of its name, "jdb" the inventory book. A marker that names no kind
// ("del" alone, as earlier versions wrote it for either kind) marks the books of its name of
// both kinds.
inline constexpr std::string_view kDeleteMarkerExt = ".del";
inline constexpr std::string_view kDeleteMarkerText = "del";

// The marker of a book file's name: "<folder>\<base>.del" for "<folder>\<base>.<ext>". It is
// one file for the books of that name of both kinds; it marks those of the kinds it names.
std::string DeleteMarkerOf(std::string_view book_file);
// True when the marker of the book file's name stands and marks the file's kind (an inventory
// book ".jdb", else an account book).
bool MarkedDeleted(std::string_view book_file);
// Marks the book file for the next listing of its kind: its kind added to the marker of its
// name (which goes on marking what it marked). False when the marker could not be written.
bool MarkBookDeleted(std::string_view book_file);
// True when the book file exists and no marker marks it. A marked book is on its way out:
// every request finds it as it finds a missing book, and no command changes it any more. A
// book of the other kind under the same name stands unless the marker marks that kind too.
bool BookFileStands(std::string_view book_file);
// Makes sure that no marker marks a book of the file's kind under its name while no such book
// stands (a marker left over would mark the next book of the name): the marker goes, or, when
// it also marks a book of the other kind that stands, marks that one alone. False when the
// marker still marks the file's kind (a book of that kind stands marked, or the marker could
// not be changed).
bool DropStaleDeleteMarker(std::string_view book_file);

// Book files of the folder matching the mask ("*.wdb", "*.jdb"), joined by CR LF (none after
// the last), without extension unless asked; a hidden file (a name beginning with ".") is not
// listed. Finishes or undoes a keep or recovery that a failed step left under way, deletes
// markers beside no book they mark, purges old kept books, and turns each book that a
// "<book>.del" marker marks (hidden ones too) into a kept book ("<book>._db", journal
// "<book>._dd"); a marked book is never listed. The marker goes with the book, unless it also
// marks a book of the other kind that stands: it then marks that one alone. A kept book is
// never overwritten: when "<book>._db" is taken the newer one is kept as "<book>_<n>._db" /
// "<book>_<n>._dd" (n = 2, 3, ...). Each book is kept, and each move left under way settled,
// inside `hold` of its names (a busy one is kept or settled at a later listing).
std::string ListBookFiles(std::string_view folder, std::string_view mask, bool with_ext,
                          const BookFileHold& hold = {});
// Keeps the book "<folder>\<base><book_ext>" at once, as a listing keeps a marked book, by one
// plan (the caller holds the book still; `base` without the trailing dots and spaces the file
// layer drops), under the name as the folder spells it in whatever letter case `base` is
// given; true when it is kept, false when it is not there or could not be moved (it then
// stands as it was).
bool KeepBookNow(std::string_view folder, std::string_view base, std::string_view book_ext);
// The moves of a keep or a recovery stand on the disk as a plan ("<book file>._mv") before
// the first of them: a journal moved first, then the book, then a marker deleted. A kill or a
// power cut at any step leaves the book with its journal under the names it had (the marker
// too) or under its new ones: the start-up, before anything else looks at the folder, finishes
// a move whose book has moved and undoes one whose book has not. It also finishes what such a
// move of an earlier version (without a plan) left: a journal beside no book whose kept book
// stands without a journal ("<book>._db" beside "<book>.wdd" and the marker, or the kept
// journal of a recovery under "<book>_找回<n>.wdd" beside "<book>._db") goes to its kept book;
// and it deletes markers beside no book. Only while no command runs. The number of moves
// finished or undone, journals put to their books and markers deleted.
int FinishBookMoves(std::string_view folder);
// True when a book of the journal's name stands beside it in some form: its book file, kept
// ("<base>._db" without its "<base>._dd") or waiting for its upgrade ("<base>._ub"), or a
// move of it under way.
bool JournalHasItsBook(std::string_view folder, std::string_view journal_name);
// The fixed book text and CR LF, then the other books each ended by CR LF; or ListBookFiles
// when the folder has no fixed book.
std::string ListBooksFixedFirst(std::string_view folder, std::string_view mask, bool with_ext,
                                const BookFileHold& hold = {});
// The trimmed text of "<folder>\_fixeddb_.ini" ("" when missing).
std::string FixedBookText(std::string_view folder);
// Deletes the kept books ("._db", "._dd", hidden ones too) last written more than 30 days ago;
// true when one was deleted.
bool PurgeDeletedBooks(std::string_view folder);
// The old file of a book upgraded in place waits under "<base>._ub" until the new file has
// taken the book's name, and goes then: no book list shows it and recovery never takes it (an
// upgrade deletes no book). The start-up puts it back when a kill left no whole new file.
inline constexpr std::string_view kUpgradeKeptExt = "._ub";
std::string UpgradeKeptFile(std::string_view folder, std::string_view base);
// Moves the book "<base>.<book_ext>" to its upgrade's kept name (a file there, which an upgrade
// cut short left, goes first). False when it could not.
bool KeepBookForUpgrade(std::string_view folder, std::string_view base, std::string_view book_ext);
// Deletes each kept journal ("<kept>._dd") that has no kept book beside it and holds the
// journal, whole or cut short, of a book still in its place ("<base>.wdd" or ".jdd", base the
// kept name or the kept name without its "_<n>"): what an upgrade of an earlier version, killed
// before the book moved, left. Any other kept journal stays. The number deleted.
int DeleteLoneKeptJournals(std::string_view folder);
// Recovers every kept book as "<base>_找回<n>.<book_ext>" with its journal
// "<base>_找回<n>.<journal_ext>", each inside `hold` of its new name (one busy is left kept);
// gives "找回<n>个" or "没有找回". A kept book whose name begins with "." (a book an earlier
// version made under a hidden name) comes back under its base without the leading dots and
// spaces, a name the lists show. A marker standing under the new name beside no book of the
// kind is dropped first: it never marks the book brought back.
// With `of_kind`, a kept book for which it answers false (a book of the other kind, kept in
// the same folder) is left kept for the recovery of its own kind.
std::string RecoverBookFiles(std::string_view folder, std::string_view book_ext,
                             std::string_view journal_ext, const BookFileHold& hold = {},
                             const std::function<bool(const std::string& kept_file)>& of_kind = {});
// Copies every ".wdb" of the source tree but "示例" below limit_mb whole MB to the same place
// under the target (replacing); adds "文件太大:<folder>\<name>" for each larger one. With
// `around`, each copy runs inside around(book, copy), which tells whether it ran: a book whose
// copy did not run is added as "帐套正忙，没有备份:<folder>\<name>".
void CopyBooksTree(std::string_view source, std::string_view target, int limit_mb,
                   TextList& list,
                   const std::function<bool(const std::string& book,
                                            const std::function<void()>& copy)>& around = {});

// ---- Listings --------------------------------------------------------------------
// "Files" are entries that are neither folders nor hidden (a name beginning with ".").
// Names of the files matching the mask, without extension unless asked, joined by CR LF.
std::string ListFiles(std::string_view folder, std::string_view mask, bool with_ext);
// Names of the files whose extension is one of the comma-separated list, each ended by CR LF.
std::string ListFilesByExt(std::string_view folder, std::string_view extensions);
int CountFiles(std::string_view folder, std::string_view mask);
// Tree walks never enter a symbolic link; a link is treated as a file.
// Adds the full name of every entry of the tree that is not a folder, depth first.
void ListFilesTree(std::string_view folder, TextList& list);
// Adds "<prefix>\<name>" for each entry; folders not beginning with "." are entered instead.
void ListFilesRelative(std::string_view folder, std::string_view prefix, TextList& list);
// Adds "<folder>\<name>=<MB>" for each file of the tree above limit_mb whole MB.
void ListLargeFiles(std::string_view folder, int limit_mb, TextList& list);
// Adds "<folder>\<name>" for each entry not entered whose name holds the text or is held in it.
void FindFilesByNamePart(std::string_view folder, std::string_view text, TextList& list);
int64_t FolderSize(std::string_view folder);  // bytes of the files of the tree
double FolderSizeMB(std::string_view folder);  // rounded to 2 decimals

// ---- Deletions ---------------------------------------------------------------------
// Deletes every file of the tree; with remove_folders also each folder after its content,
// the given folder last. Synced (a delete a reply tells of), each folder is synced once its
// entries are gone, so that a power cut brings nothing of the tree back once this returns;
// false then when something stayed or the disk failed. Unsynced it gives true.
bool DeleteTree(std::string_view folder, bool remove_folders,
                Durability durability = Durability::kUnsynced);
void DeleteJournalsTree(std::string_view folder);  // every ".wdd" of the tree
void DeleteWdcTree(std::string_view folder);       // every ".wdc" of the tree

// ---- File utilities -----------------------------------------------------------------
// Writes the text's lines, each ended by CR LF, replacing the file. Throws FileError when the
// file cannot be written.
bool SaveText(std::string_view text, std::string_view file);
// The file's lines, each ended by CR LF; "" when missing or unreadable.
std::string LoadText(std::string_view file);
// Reads the file's lines into the list; false (list empty) when missing or unreadable.
bool LoadListFromFile(TextList& list, std::string_view file);
// Writes the lines before the first "DB_Init_End" line (when there are any) and gives that
// line's index; -1 and nothing written when there is none.
int SaveInitScriptHead(const TextList& lines, std::string_view file);
int SaveInitScriptHead(std::span<const std::string_view> lines, std::string_view file);
// The file's bytes as upper-case hex. Throws FileError when the file cannot be read.
std::string FileToHex(std::string_view file);
// Creates the file with one byte per hex pair (an odd last digit ignored). A pair that is not
// hex gives false and writes nothing. Throws FileError when the file cannot be written.
bool HexToFile(std::string_view hex, std::string_view file);
// True when the file exists and cannot be opened for reading and writing, or another open
// file description holds an advisory (flock) lock on it.
bool FileInUse(std::string_view file);
// True when a process (this one included) has the file open, as the system's records of open
// files show it (/proc/<pid>/fd); processes of other users whose records cannot be read are
// not seen.
bool FileHeldOpen(std::string_view file);
// Last write time (local) to two seconds, rounded down; 0 when missing.
DateTime FileDate(std::string_view file);
// Makes an existing file writable by its owner; false when missing.
bool ClearReadOnly(std::string_view file);
// "<prefix><sep><Y>-<M>-<D>[_<suffix>].<ext>": 0 when not such a backup name (year from 2010,
// month 1..12, day 1..31), 1 without a suffix, 2 with one. The prefix itself is not compared.
int ParseBackupName(std::string_view file, std::string_view prefix);

}  // namespace qirn
