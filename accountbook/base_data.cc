// TBaseData: binding a book file and its journal, and the first commands a client sends -
// the book information, operators, periods and the daily backup copy.
// Operator passwords are answered as the clients expect but never logged here.
#include "accountbook/base_data.h"

#include <algorithm>
#include <cstdio>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/journal.h"
#include "tablestore/part_book.h"

namespace qirn {
namespace {

const std::string& kBookMissing() { static const std::string s = G("$账套文件不存在$"); return s; }

// A book refused at its opening: what was found, and the way back (its journal).
std::string DamagedBookReply(const std::string& damage) {
  return "R=" + G("账套文件已损坏，不能打开（") + damage +
         G("）。请用日志文件修复账套（修复后的新账套名为“<账套>_修复_<日期>”）。\r\n");
}
constexpr char kErrMsgRow[] = "ErrMsg";
constexpr char kPzModifiedRow[] = "PZ_Modified";
constexpr char kBackupOk[] = "backup ok,";
constexpr char kBackupError[] = "backup error";
constexpr char kBackupFolder[] = "backup";
constexpr char kBackupExt[] = ".wbk";

// Appends "<prefix><line>\r\n" for each line of a note.
void AddPrefixed(std::string& out, std::string_view prefix, const std::string& note) {
  for (const std::string& line : SplitLines(note)) {
    out += prefix;
    out += line;
    out += "\r\n";
  }
}

// A backup copy's name after "<N>_" and without ".wbk": "<y>-<m>-<d>" with an optional
// "_<suffix>". Dated when year >= 2010, month 1..12, day 1..31.
struct BackupName {
  bool dated = false;
  bool suffixed = false;
};

BackupName ParseBackupName(std::string_view rest) {
  BackupName r;
  size_t d1 = rest.find('-');
  if (d1 == std::string_view::npos) return r;
  size_t d2 = rest.find('-', d1 + 1);
  if (d2 == std::string_view::npos) return r;
  std::string_view day = rest.substr(d2 + 1);
  size_t us = day.find('_');
  if (us != std::string_view::npos) {
    r.suffixed = true;
    day = day.substr(0, us);
  }
  int y = ToInt(rest.substr(0, d1));
  int m = ToInt(rest.substr(d1 + 1, d2 - d1 - 1));
  int d = ToInt(day);
  r.dated = y >= 2010 && m >= 1 && m <= 12 && d >= 1 && d <= 31;
  return r;
}

}  // namespace

TBaseData::TBaseData()
    : BookFile(std::make_unique<TBaseDB>()),
      NextBookFile(std::make_unique<TBaseDB>()),
      CursorA(std::make_unique<TBaseTable>(BookFile.get())),
      CursorB(std::make_unique<TBaseTable>(BookFile.get())),
      CursorC(std::make_unique<TBaseTable>(BookFile.get())),
      JournalCursor(std::make_unique<TBaseTable>(BookFile.get())),
      NextBookCursor(std::make_unique<TBaseTable>(NextBookFile.get())),
      key_watch_(std::make_unique<VoucherKeyWatch>()),
      own_cursor_(std::make_unique<TBaseTable>(BookFile.get())) {
  BookFile->SetKeyWatch(key_watch_.get());
}

TBaseData::~TBaseData() {
  // Cursors go first (members declared after the files), then the files close themselves.
  BookFile->SetKeyWatch(nullptr);
  own_cursor_.reset();
  NextBookCursor.reset();
  JournalCursor.reset();
  CursorC.reset();
  CursorB.reset();
  CursorA.reset();
  NextBookFile->Close();
  BookFile->Close();
}

void TBaseData::OpenJournalFor(const std::string& book_path, const std::string& journal_path) {
  const std::string& base = journal_path.empty() ? book_path : journal_path;
  bool existed = BookFile->OpenJournal(base);
  journal_path_ = JournalPathOf(base);
  if (!existed || BookFile->JournalEmpty()) {
    // One command: a start cut off by a crash leaves the journal empty again (and the book as
    // it was), so that the next opening starts it anew with a whole snapshot.
    CommandScope scope(*BookFile);
    WriteAutoBackupInfo(base);
    WriteJournalInit();
    scope.Commit();
  }
}

void TBaseData::ClearCaches() {
  ClearDateCache();
  for (TextList* list : {&ItemSumsOfPeriod, &ItemSumsOfRange, &ItemSumsOfYear, &BalanceList,
                         &LineList, &RangeLineList, &SubjectSideList, &ClosingLines}) {
    list->clear();
  }
  CachedPeriod = 0;
  PeriodDebit = PeriodCredit = YearDebitBefore = YearCreditBefore = 0;
  ItemSumsOfPeriodReady = ItemSumsOfRangeReady = ItemSumsOfYearReady = false;
}

std::string TBaseData::OpenBook(const std::string& path, const std::string& journal_path) {
  ClearCaches();  // a slot's lists and caches never carry over to another book
  // Only the commands that create books make a book file: a book whose file is gone (renamed,
  // deleted or kept away meanwhile) is not made again as an empty book, nor given a journal.
  const bool ok = BookFile->Open(path, "", "", "1");
  BookFilePath = path;
  // A damaged book's journal is left as it is: the book is rebuilt from it.
  if (BookFile->IsOpen()) OpenJournalFor(path, journal_path);
  return ok ? "1" : "0";
}

std::string TBaseData::CloseBook() {
  InUse = false;
  Writing = false;
  CloseFiles();
  return "1";
}

void TBaseData::CloseFiles() {
  BookFilePath.clear();
  journal_path_.clear();
  ClearCaches();
  BookFile->Close();
}

std::string TBaseData::ReadBookFileInfo(const std::string& path, const std::string& journal_path,
                                        const std::string& mode) {
  if (!FileExists(path)) return kBookMissing();
  if (BookFile->IsOpen() && !IsSameText(BookFilePath, path)) {
    BookFile->Close();
    ClearCaches();
  }
  // Only the commands that create books make a book file (mode "0" opens what exists).
  BookFile->Open(path, "", "", mode == "0" ? std::string_view("1") : std::string_view(mode));
  BookFilePath = path;
  if (BookFile->Damaged()) return DamagedBookReply(BookFile->LastError());
  if (!BookFile->IsOpen()) return kBookMissing();  // gone since it was looked for
  OpenJournalFor(path, journal_path);
  return ReadInfoAll();
}

std::string TBaseData::ReadBookCreateInfo() { return ReadBase1Note(CreateInfoRowName()); }
std::string TBaseData::ReadSubjectInfo() { return ReadBase1Note(SubjectInfoRowName()); }

std::string TBaseData::ReadInfoAll() {
  const std::vector<std::string> notes =
      NotesOf("Base1", {CreateInfoRowName(), SubjectInfoRowName(), kErrMsgRow, kPzModifiedRow});
  std::string out;
  AddPrefixed(out, "IF=", notes[0]);
  AddPrefixed(out, "KMIF=", notes[1]);
  AddPrefixed(out, "KM=", notes[1]);
  AddPrefixed(out, "OP=", ReadOperators());
  AddPrefixed(out, "PE=", ReadPeriod());
  AddPrefixed(out, "MSG=", notes[2]);
  out += "PZ_Modified=";
  out += Trim(notes[3]);
  out += "\r\n";
  out += "R=OK\r\n";
  return out;
}

std::string TBaseData::ReadOperators() {
  std::string out;
  TBaseTable& t = *own_cursor_;
  if (!t.Open("MyUser")) return out;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    out += t.FieldValue("I_NAME");
    out += '\t';
    out += t.FieldValue("I_MIMA");
    out += '\t';
    out += t.FieldValue("I_POWER");
    out += "\r\n";
  }
  return out;
}

std::string TBaseData::ReadPeriod() {
  std::string out;
  TBaseTable& t = *own_cursor_;
  if (!t.Open("Period")) return out;
  int n = 0;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    out += std::to_string(++n);
    out += '=';
    out += t.FieldValue("I_YEAR");
    out += ',';
    out += t.FieldValue("I_PERIOD");
    out += '=';
    out += t.FieldValue("I_MODIFY");
    out += "\r\n";
  }
  return out;
}

int TBaseData::PeriodCount() {
  TBaseTable& t = *own_cursor_;
  if (!t.Open("Period")) return 0;
  return t.RecordCount();
}

std::string TBaseData::AutoBakup(const std::string& folder, const std::string& name, int keep) {
  if (BookFile->VersionMismatch()) return kBackupError;
  // The name becomes part of a file name: it must stay one name inside the backup folder.
  if (!IsSafeName(name)) return kBackupError;
  DateTimeParts now = DecodeDateTime(Now());
  char date[32];
  std::snprintf(date, sizeof(date), "%d-%.2d-%.2d", now.year, now.month, now.day);
  const std::string backup_folder = JoinPath(folder, kBackupFolder);
  ForceDirectories(backup_folder);
  const std::string copy_name = name + "_" + date + kBackupExt;
  const std::string copy = JoinPath(backup_folder, copy_name);
  if (FileExists(copy)) return "";
  if (!FileExists(BookFilePath)) return std::string(kBackupError) + ":" + BookFilePath;
  {
    // Copied under a temporary name that takes the day's name only when whole: a copy cut
    // short (a kill, a full disk) is never taken for the day's backup.
    PartBook part(copy, part_ext::kBackup);
    part.Clear();
    BookFile->Settle();  // the file is copied as it is: what it holds of durable commands first
    if (!CopyFileTo(BookFilePath, part.part(), true) || !part.Place()) return kBackupError;
  }

  // Prune: suffixed dated copies go at once; of the plain dated copies the oldest go until
  // at most `keep` remain. The copy made now always stays.
  std::vector<std::string> plain;
  for (const DirEntry& e : ListDir(backup_folder, name + "*" + kBackupExt)) {
    if (e.is_dir) continue;
    std::string stem = e.name.substr(0, e.name.rfind('.'));
    if (stem.size() < name.size() + 1) continue;
    BackupName b = ParseBackupName(std::string_view(stem).substr(name.size() + 1));
    if (!b.dated) continue;
    if (b.suffixed) {
      DeleteFileAt(JoinPath(backup_folder, e.name));
    } else {
      plain.push_back(e.name);
    }
  }
  std::sort(plain.begin(), plain.end());
  size_t count = plain.size();
  for (const std::string& f : plain) {
    if (count <= static_cast<size_t>(std::max(keep, 0))) break;
    if (IsSameText(f, copy_name)) continue;
    if (DeleteFileAt(JoinPath(backup_folder, f))) --count;
  }
  return kBackupOk + copy;
}

// One line I_NO "=" I_KMNO per row of a code table, in record order.
static void AddCodeAccounts(TBaseTable& t, const char* table, TextList& list) {
  if (!t.Open(table)) return;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    list.push_back(t.FieldValue("I_NO") + "=" + t.FieldValue("I_KMNO"));
  }
}

void TBaseData::GetClientKmMap(TextList& list) { AddCodeAccounts(*own_cursor_, "Client", list); }
void TBaseData::GetWareKmMap(TextList& list) { AddCodeAccounts(*own_cursor_, "Ware", list); }

bool TBaseData::WriteJournal(std::string_view command, std::string_view para,
                             std::string_view data) {
  return JournalCursor->WriteJournal(command, para, data);
}

void TBaseData::WriteJournalSize() { JournalCursor->WriteJournalSize(); }

}  // namespace qirn
