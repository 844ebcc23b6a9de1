// The one file layer: every path the system builds (GBK text, "\" or "/" between parts)
// reaches the disk through here. Names on disk are UTF-8; each part of a path matches an
// existing entry without regard to ASCII case, as on Windows; new entries are made as spelled;
// a rename never replaces an existing target. File contents are never converted. Every write
// goes through the file seam and, unless its caller says otherwise, is on the disk (the file
// synced, then the folder that names it) before it returns: a reply may then say done.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qirn {

class FileSeam;

// The path as it lies on disk: "\" becomes "/", GBK becomes UTF-8, trailing dots and spaces
// of each part are dropped as Windows drops them ("Abc." and "Abc " are "Abc"; before an
// extension too, so "Abc .wdb" is the book "Abc.wdb"), and every part that exists in another
// letter case is spelled as it exists. Parts that do not exist are kept.
std::string DiskPath(std::string_view path);

// The path by which the system names a folder given as it lies on disk (UTF-8, "/"): its code
// page 936 text when that leads back to the very folder, else a stand-in name that DiskPath
// maps back to the folder as given. Folders from the command line and the system come in here.
std::string FolderFromDisk(std::string_view disk_folder);

// Joins a folder and a name with "\" (no doubled separator). Paths are cut and joined by
// character: the second byte of a double-byte character may be 0x5C, and a folder that ends
// in a lead byte alone has it as "?" (as on disk), so that it cannot take the "\" after it.
std::string JoinPath(std::string_view folder, std::string_view name);
// The folder part of a path, without its trailing separator ("" when there is none).
std::string ParentFolder(std::string_view path);

// How a write reaches the disk. kSynced: the file and the name it has in its folder are on the
// disk when the call returns. kUnsynced: left to the system to write back in its own time, for
// files that nothing needs after a power cut (a download's copy, the status log's lines).
enum class Durability { kSynced, kUnsynced };

bool FileExists(std::string_view path);        // a regular file
bool DirExists(std::string_view path);
// Makes every missing folder, each synced into its parent; true when the folder exists after.
bool ForceDirectories(std::string_view path);
// Deletes a file; false when missing or not deleted. Synced (every delete a reply tells of),
// the name is gone from the disk when this returns: its folder is synced; unsynced (a clean-up
// of files that nothing needs: one that comes back after a power cut is found again and
// deleted again), it may come back.
bool DeleteFileAt(std::string_view path, Durability durability = Durability::kUnsynced);
// Deletes files for good, as a reply that says they are deleted needs: each unlinked, then
// each folder that held one synced, so that a power cut brings none of them back. A file
// missing already counts as deleted. False (errno set) when one could not be deleted or its
// folder not synced.
bool DeleteFilesForGood(std::initializer_list<std::string_view> paths);
// Makes the entries of a folder (names made, renamed or deleted in it) reach the disk; false
// when the folder is missing or cannot be synced.
bool SyncFolderEntries(std::string_view folder);
// Removes an empty folder; false when missing, not empty or not removed. Synced, its parent is
// synced too: the folder is gone from the disk when this returns.
bool RemoveEmptyDir(std::string_view path, Durability durability = Durability::kUnsynced);
// Renames a file or folder, and syncs the folders of both names; false (nothing changed) when
// the target exists or the source is missing (or the disk failed).
bool RenameNoReplace(std::string_view from, std::string_view to);
// Copies a file; with fail_if_exists an existing target is left alone and false returned.
// The copy takes its name only when whole and synced: a failed copy (a full disk) or one cut
// short by a kill or a power cut leaves no file, and an existing target as it was. A source
// may be deleted once the copy has returned true.
bool CopyFileTo(std::string_view from, std::string_view to, bool fail_if_exists,
                Durability durability = Durability::kSynced);
int64_t FileSizeOf(std::string_view path);  // -1 when missing

// True for the name a whole file (a write or a copy) stands under beside its target where the
// folder makes no unnamed file, or for the second step of a replacement: "<name>.~<process>-<n>".
bool IsBesideName(std::string_view name);
// Deletes, in the trees of the folders (each folder once, never through a link), the files
// under such a name: what a write stopped by a kill or a power cut between its sync and its
// naming left. Only while nothing writes (start-up). The number deleted.
int DeleteBesideNames(const std::vector<std::string>& folders);

// Last-write time as a day count from 30 Dec 1899 in local time (the system's date-time
// number); 0 when missing.
double FileDateTime(std::string_view path);
bool SetFileDateTime(std::string_view path, double date_time);

bool ReadWholeFile(std::string_view path, std::string& out);
// The file's bytes appended to `out`; false when it cannot be read (what was read stays).
bool AppendWholeFile(std::string_view path, std::string& out);
std::string ReadWholeFile(std::string_view path);  // "" when missing
// Writes the file anew, in place of any file of that name: whole under no name first, synced,
// then named in one step. A reader, a failed write or a cut at any moment finds the old file
// or the new one whole, never a part of either.
bool WriteWholeFile(std::string_view path, std::string_view data);
// As WriteWholeFile, the bytes written by `fill` into the new file through the seam (`fd` of
// `files`, from its start) as it goes, so that they need not be held at once. False when
// `fill` gives false or a step failed; what it wrote is then under no name.
bool WriteWholeFileWith(std::string_view path,
                        const std::function<bool(FileSeam& files, int fd)>& fill);
// Writes all of `data` into `fd` of `files` at `at` (for a `fill` above); false on a failed
// write.
bool PutAllAt(FileSeam& files, int fd, std::string_view data, int64_t at);
// As WriteWholeFile, but only when no file of that name exists (in any letter case); false
// when the name is taken (errno EEXIST) or the write fails (a failed write leaves no file).
bool WriteNewFile(std::string_view path, std::string_view data);
// Appends to the file (created when missing); synced unless the caller says the appends may
// wait for the system's write-back. A cut may leave part of an append that was not synced.
bool AppendToFile(std::string_view path, std::string_view data,
                  Durability durability = Durability::kSynced);

// A key under which two names are one when the file layer takes them for one entry: the
// one-byte letters folded to capitals, double-byte characters as they are (a second byte that
// reads as a letter names another character, so "\x81\x61" and "\x81\x41" stay two names).
std::string FileNameKey(std::string_view name);

// Windows wildcard match ("*", "?") without regard to ASCII case, character by character;
// "*.*" also matches names without a dot.
bool MatchesMask(std::string_view name, std::string_view mask);

struct DirEntry {
  std::string name;  // GBK
  bool is_dir = false;
  int64_t size = 0;
  double date_time = 0;
};
// The entries of a folder whose names match the mask ("." and ".." left out), in name order.
std::vector<DirEntry> ListDir(std::string_view folder, std::string_view mask = "*");

// True when the text is usable as one name inside a root folder taken from a request:
// not empty nor of dots and spaces alone, no "..", no "\" or "/", no drive ("c:"), no control byte, no wildcard ("?", the
// mark of a character lost in a conversion, or "*"), text of code page 936 that its file
// name on disk gives back exactly, and no name beside a target (IsBesideName), which the
// start-up sweep would take for a write's leftover, neither as given nor as the file layer
// stores it (without trailing dots and spaces: "p.~1-2." is stored as "p.~1-2").
bool IsSafeName(std::string_view name);
// True when a book may be made, renamed, imported or handed over under the name: a safe name
// that the listings show, so not one beginning with "." (a hidden file, which no book list
// shows and whose kept copy no recovery finds). A book an earlier version left under such a
// name is still found by its name (IsSafeName), and can be renamed to a name the lists show.
bool IsSafeNewBookName(std::string_view name);
// A name (code page 936) as the file layer stores it: without trailing dots and spaces, also
// before an extension ("a." and "a " are "a", "a ..wdb" is "a.wdb").
std::string StoredNamePart(std::string_view name);
// The name of the file a path names as its folder spells it (code page 936, its letters in
// the case they are stored in: "ab1.WDB" for "AB1.wdb" when that is the entry); "" when there
// is no such file or code page 936 cannot spell its name exactly.
std::string StoredFileName(std::string_view path);
// A relative path below a root taken from a request: safe names joined by "\" or "/", cut
// at separators by character (an empty text is the root itself).
bool IsSafeRelativePath(std::string_view path);

}  // namespace qirn
