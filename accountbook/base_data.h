// TBaseData: one open accounting book - its book file and journal, the cursors, work lists
// and caches every command uses, and the operations that answer the book's commands.
// Operations take request texts (GBK) and return reply texts; one command runs at a time.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "accountbook/replay.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/undo_log.h"

namespace qirn {

class TBaseDB;
class TBaseTable;

// Names of the Base1 rows that the book itself reads and writes (code page 936).
const std::string& CreateInfoRowName();   // "建帐信息", the creation settings
const std::string& SubjectInfoRowName();  // "科目及基本信息", account roles and options
const std::string& BackupInfoRowName();   // "自动备份信息", one line per journal start

class TBaseData {
 public:
  TBaseData();
  ~TBaseData();  // closes the book and the next-year file
  TBaseData(const TBaseData&) = delete;
  TBaseData& operator=(const TBaseData&) = delete;

  // ---- Slot fields (set by the server's book pool; GPName and DBName under its lock) ----
  std::atomic<double> LastUse{0};    // time of the last request
  std::atomic<bool> Writing{false};  // the running command changes the book
  std::atomic<bool> InUse{false};    // a request runs on the book (test-and-set by the pool)
  std::string GPName;                // group name of the slot
  std::string DBName;                // book name; empty marks a free slot

  // ---- The book ----
  std::string BookFilePath;               // full path of the open book file; "" when closed
  std::unique_ptr<TBaseDB> BookFile;      // the book's own file and its journal
  std::unique_ptr<TBaseDB> NextBookFile;  // second file of the year-end and import operations
  // General-purpose cursors on BookFile; JournalCursor is also the one that writes the journal.
  std::unique_ptr<TBaseTable> CursorA, CursorB, CursorC, JournalCursor;
  std::unique_ptr<TBaseTable> NextBookCursor;  // on NextBookFile

  // ---- Work lists and caches (ledgers and reports) ----
  TextList ItemSumsOfPeriod, ItemSumsOfRange, ItemSumsOfYear;
  TextList BalanceList, LineList, RangeLineList;
  TextList DateCache;  // valid while DateCachePeriod names its period
  TextList SubjectSideList;
  TextList ClosingLines;
  int CachedPeriod = 0;
  double PeriodDebit = 0, PeriodCredit = 0, YearDebitBefore = 0, YearCreditBefore = 0;
  bool ItemSumsOfPeriodReady = false, ItemSumsOfRangeReady = false, ItemSumsOfYearReady = false;
  std::string DateCachePeriod;  // "" = no valid cache; emptied whenever vouchers change

  // ---- Replay state ----
  bool PendingCarryForward = false;  // set by a replayed year-end carry-forward
  std::string PendingCarryPeriod;
  std::string StagingPlace;  // the rebuild's staging folder (set by the rebuild)

  TBaseDB& Db() { return *BookFile; }

  // ---- Opening and the first commands ----
  // Opens (or creates) the book file, then the journal beside journal_path (the book path
  // when empty); a new or empty journal gets the backup-info line and the snapshot. "1"/"0".
  std::string OpenBook(const std::string& path, const std::string& journal_path = "");
  // "1": clears InUse and Writing and the path, closes the book file and its journal.
  std::string CloseBook();
  // The ReadInfoAll reply after opening that file with mode "0"/"1"; "$账套文件不存在$"
  // when it is missing.
  std::string ReadBookFileInfo(const std::string& path, const std::string& journal_path,
                               const std::string& mode);
  std::string ReadInfoAll();
  std::string ReadBookCreateInfo();  // note of "建帐信息"
  std::string ReadSubjectInfo();     // note of "科目及基本信息"
  std::string ReadOperators();       // I_NAME TAB I_MIMA TAB I_POWER CRLF per operator
  std::string ReadPeriod();          // n=year,period=modify CRLF per period
  int PeriodCount();
  // Daily copy "<folder>\backup\<name>_<y>-<mm>-<dd>.wbk"; keeps the `keep` newest dated
  // copies. "backup ok,<path>", "backup error", "backup error:<book path>" or "".
  std::string AutoBakup(const std::string& folder, const std::string& name, int keep);
  void GetClientKmMap(TextList& list);  // I_NO=I_KMNO of every Client row
  void GetWareKmMap(TextList& list);    // I_NO=I_KMNO of every Ware row

  // ---- Journal helpers for the wrappers of journaled commands ----
  // A journaled command is: WriteJournal(keyword, para, data); the worker; WriteJournalSize().
  // Nothing is written when the book has no journal open. WriteJournal is false (nothing
  // written) when the texts would forge journal lines; the command must then refuse.
  bool WriteJournal(std::string_view command, std::string_view para, std::string_view data);
  void WriteJournalSize();
  // The whole wrapper: the record, the worker, then the size line, which is written also when
  // the worker throws. `refused` is the reply when the journal refuses the texts. It is one
  // command scope: a crash or an exception at any point leaves the book and the journal as
  // they were before. A worker that answers `refused` without writing to the book leaves no
  // record either, so that a rebuild never meets it.
  template <class Worker>
  std::string Journaled(std::string_view command, std::string_view para, std::string_view data,
                        std::string_view refused, Worker&& worker) {
    CommandScope scope(*BookFile);
    if (!WriteJournal(command, para, data)) return std::string(refused);
    const int64_t record_at = BookFile->journal_record_at;
    std::string reply;
    bool keep = true;
    {
      struct SizeLine {
        TBaseData* book;
        const bool* keep;
        ~SizeLine() {
          try {
            if (*keep) book->WriteJournalSize();
          } catch (...) {  // the worker's own failure is the one to report
          }
        }
      } size_line{this, &keep};
      reply = worker();
      keep = reply != refused || scope.BookChanged();
    }
    if (!keep) scope.DropJournalRecord(record_at);
    return reply;
  }
  // The journal file of the open book ("<book>.wdd"); "" when no journal was opened.
  const std::string& JournalPath() const { return journal_path_; }
  // The voucher-date cache is stale: every store, delete, renumber or re-date of vouchers.
  void ClearDateCache() {
    DateCachePeriod.clear();
    DateCache.clear();
  }

  // ---- Tables (book_tables.cc) ----
  // Creates the 33 tables of an account book in their fixed order; existing ones are kept.
  static void CreateTables(TBaseDB& db);
  // Appends one row per "V=" line of the seed table text `resource` to `table` of the book.
  void LoadTableText(const std::string& table, const std::string& resource);
  // Appends a Base1 row (through `base1`, a cursor open on Base1 or to be opened) named
  // `row` whose note is the text of `resource`.
  void LoadBase1Text(TBaseTable& base1, const std::string& row, const std::string& resource);
  // The rows every new book receives: Mode, Memo, the first Period, the administrator in
  // MyUser (power "1111111111") and the Base1 row "建帐信息" (found or appended) holding
  // create_info, the "User=" ... "zz2013=" lines.
  void WriteNewBookRows(const std::string& first_year, const std::string& first_period,
                        const std::string& admin_name, const std::string& admin_password,
                        const std::string& create_info);
  // The seed texts of a book made without a template choice: the chart "d_subject_s", the
  // cash-flow items "d_flowitem_s" and the six standard report formats as Base1 rows.
  void LoadSeedTexts();

  // ---- Settings and report formats (book_settings.cc) ----
  std::string ReadBase1Note(const std::string& name);     // first Base1 row of that name
  std::string SelfReportFormat(const std::string& name);  // first RepList row of that name
  std::string ReportFormat(const std::string& repname) { return ReadBase1Note(repname); }
  // Wrappers (byte 7 becomes "+" first, then journal, worker, size line) and workers.
  std::string ReportFormat_Save(const std::string& repname, const std::string& text);
  std::string DoReportFormat_Save(const std::string& repname, const std::string& text);  // "OK"
  std::string SelfReportFormat_Save(const std::string& repname, const std::string& text);
  std::string DoSelfReportFormat_Save(const std::string& repname, const std::string& text);
  std::string WriteBaseInfo(const std::string& text);  // "1"
  std::string DoWriteBaseInfo(const std::string& text);
  std::string WriteKMBaseInfo(const std::string& text);  // "1"
  std::string DoWriteKMBaseInfo(const std::string& text);
  // The "SelfReport=" ... "EndReport" sections of the standard template chosen by zz_2013.
  std::string Read_Modal_selfReport(const std::string& zz_2013);

  // ---- Journal snapshot, viewer and replay (journal_snapshot.cc, journal_viewer.cc,
  //      replay.cc) ----
  void WriteAutoBackupInfo(const std::string& journal_path);
  void WriteJournalInit();
  std::string get_log_by_wdd(const std::string& mode);
  std::string get_log_mx_by_wdd(const std::string& range);
  // Runs the records after line `start` (the "DB_Init_End" line). Returns the stop report:
  // "" when the walk reached the end, "中断退出" or "中断于<date>" (also sent to
  // progress->Message). The staged work of the rebuild runs at the end either way.
  std::string ReplayJournal(const std::string& stop_date, const TextList& lines, bool staging,
                            BookProgress* progress, int start);
  // Runs one record through the registry; "" for a command without handler.
  std::string ExecJournalCommand(const std::string& command, const std::string& para, bool staging,
                                 const std::string& data);

  // ---- Vouchers (owned by the voucher engineer) ----
  // Saving (vouchers_save.cc). A wrapper journals, runs its worker (Do...), then writes the
  // size line; the replay calls the workers. SavePZ/DoSavePZ answer "OK=<number>" or "NO";
  // a text is checked whole before anything is written.
  std::string SavePZ(const std::string& type, const std::string& period, const std::string& text);
  std::string DoSavePZ(const std::string& type, const std::string& period, const std::string& text);
  std::string MaxPZH(const std::string& type, const std::string& period);  // "0" when none
  int64_t MaxPZHNumber(std::string_view type, std::string_view period);
  // Moves every voucher of that type and period numbered `number` or higher up by one.
  // The command is journaled ("InsertPZH_Noop", number TAB type TAB period); reply empty.
  std::string InsertPZH_Noop(const std::string& number, const std::string& type,
                             const std::string& period);
  std::string DoInsertPZH_Noop(const std::string& number, const std::string& type,
                               const std::string& period);
  // Deletes a voucher and closes the gap; "1" ("0" when refused: a number below 1).
  std::string DeletePZH_Noop(const std::string& number, const std::string& type,
                             const std::string& period);
  std::string DoDeletePZH_Noop(const std::string& number, const std::string& type,
                               const std::string& period);

  // Reading (vouchers_read.cc); none of them journals.
  std::string GetPZ(const std::string& number, const std::string& type, const std::string& period);
  // The vouchers from..to, each followed by an empty line and "__PZ_End"; the range is cut
  // to 1..the highest number of that type and period, and to 100000 numbers.
  std::string GetPZs(const std::string& from, const std::string& to, const std::string& type,
                     const std::string& period);
  std::string GetPZ_Fields();
  std::string GetSysModifiedNum();
  std::string SetSysModifiedNum(const std::string& value);
  // Each item of `codes` whose code the table holds becomes "<code>=<name>".
  void FillCodeNames(const std::string& table, const std::string& code_field, TextList& codes,
                     const std::string& name_field);

  // Review and posting marks (voucher_marks.cc); every one answers "1" ("0" when the
  // request cannot be journaled safely). PZ_Chk_All is journaled like PZ_Rec_All.
  std::string PZ_Chk(const std::string& period, const std::string& type, const std::string& number,
                     const std::string& value);
  std::string PZ_Rec(const std::string& period, const std::string& type, const std::string& number,
                     const std::string& value);
  std::string PZ_Chk_All(const std::string& period, const std::string& value);
  std::string PZ_Rec_All(const std::string& period, const std::string& value);
  std::string PZ_Chk_All_Clear(const std::string& period, const std::string& value);
  std::string PZ_Rec_All_Clear(const std::string& period, const std::string& value);
  std::string DoPZ_Chk(const std::string& period, const std::string& type,
                       const std::string& number, const std::string& value);
  std::string DoPZ_Rec(const std::string& period, const std::string& type,
                       const std::string& number, const std::string& value);
  std::string DoPZ_Chk_All(const std::string& period, const std::string& value);
  std::string DoPZ_Rec_All(const std::string& period, const std::string& value);
  std::string DoPZ_Chk_All_Clear(const std::string& period, const std::string& value);
  std::string DoPZ_Rec_All_Clear(const std::string& period, const std::string& value);
  // Sets I_OUT (switch exactly "1") or I_MANAGE of one head; reached only by the replay.
  std::string DoPZ_Main_CN(const std::string& period, const std::string& type,
                           const std::string& number, const std::string& sw,
                           const std::string& value);
  // ---- end of Vouchers ----

  // ---- Book lifecycle (owned by P) ----
  std::string CreateBook(const std::string& templates_folder, const std::string& path,
                         const std::string& params);
  std::string ImportBook(const std::string& old_path, const std::string& new_path,
                         const std::string& version2, const std::string& version1,
                         const std::string& period, const std::string& year,
                         const std::string& one_pz, const std::string& password,
                         const std::string& name, const std::string& user);
  bool UpgradeBook(const std::string& new_path, const std::string& version1, BookProgress* progress,
                   const std::string& version2);
  std::string UpgradeBookFile(const std::string& path, const std::string& version1,
                              const std::string& version2);
  std::string DeleteData(const std::string& path);
  std::string Book_Size();
  std::string Op_Super(const std::string& name, const std::string& password);
  std::string Book_Rename(const std::string& old_path, const std::string& new_path);
  // ---- end of Book lifecycle ----

 private:
  void OpenJournalFor(const std::string& book_path, const std::string& journal_path);
  std::string journal_path_;  // the journal file of the open book ("" when none)
  // The cursor of this object's own lookups (notes, operators, periods, snapshot), so that
  // calling them never moves a cursor that a caller is walking.
  std::unique_ptr<TBaseTable> own_cursor_;
  // The I_NOTE of the first row of each name (trimmed, case-insensitive; "" when absent),
  // all read in one walk of the table.
  std::vector<std::string> NotesOf(const char* table, const std::vector<std::string>& names);
  void SetNote(const char* table, const std::string& name, const std::string& text);
};

}  // namespace qirn
