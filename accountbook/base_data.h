// TBaseData: one open accounting book - its book file and journal, the cursors, work lists
// and caches every command uses, and the operations that answer the book's commands.
// Operations take request texts (GBK) and return reply texts; one command runs at a time.
#pragma once
#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "accountbook/replay.h"
#include "accountbook/voucher_moves.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/book_file.h"
#include "tablestore/book_log.h"
#include "tablestore/journaled_command.h"

namespace qirn {

class TBaseDB;
class TBaseTable;
struct RebuildStaging;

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
  // What each ready item-sum list was computed for (the period, or the period list).
  std::string ItemSumsOfPeriodKey, ItemSumsOfRangeKey, ItemSumsOfYearKey;
  std::string DateCachePeriod;  // "" = no valid cache; emptied whenever vouchers change

  // ---- Replay state ----
  bool PendingCarryForward = false;  // set by a replayed year-end carry-forward
  std::string PendingCarryPeriod;
  std::string StagingPlace;  // the rebuild's staging folder (set by the rebuild)
  std::shared_ptr<RebuildStaging> Staging;  // what the rebuild has staged (book_rebuild.cc)

  TBaseDB& Db() { return *BookFile; }

  // ---- Opening and the first commands ----
  // Opens the book file, then the journal beside journal_path (the book path when empty); a
  // new or empty journal gets the backup-info line and the snapshot. "1"/"0". An opening never
  // makes a book file, nor a journal for a book that is not there: only the commands that
  // create books do.
  std::string OpenBook(const std::string& path, const std::string& journal_path = "");
  // "1": clears InUse and Writing and the path, closes the book file and its journal.
  std::string CloseBook();
  // CloseBook's closing of the files alone: the flags are left to whoever holds the object.
  void CloseFiles();
  // The book's file was refused at its opening as damaged: nothing runs on it as on a book
  // (the pool lets go of it at once).
  bool Refused() const { return BookFile && BookFile->Damaged(); }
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
  // A worker whose writes all go through this book's own file object (the voucher commands)
  // runs as one batch: its many small writes, and the undo records they need, go out together.
  template <class Worker>
  std::string Batched(Worker&& worker) {
    BookFileBatch batch(&BookFile->File());
    std::string reply = worker();
    batch.Commit();
    return reply;
  }

  // The whole wrapper (RunJournaled, tablestore/journaled_command.h): the record, the worker,
  // then the size line, which is written also when the worker throws. It is one command scope:
  // a crash or an exception at any point leaves the book and the journal as they were before.
  //
  // A refused command, whatever its refusal text, leaves no journal record (a rebuild never
  // meets it: the replay runs the workers without the wrappers' checks) and nothing it wrote
  // before it refused - the command is thrown away whole, and inside a wider scope that
  // scope's whole command with it. `refused` names every reply that is a refusal:
  //   - one text, as "NO": it is also the reply when the journal refuses the texts. An empty
  //     text is a refusal only while the worker has written nothing: an empty reply is also
  //     how several commands answer success, and their refusals come before any write;
  //   - Refusals::AllBut("NO", {"OK", Refusals::StartingWith("OK=")}): every reply but the
  //     ones that say the command was done, for a command that refuses with several texts.
  // A new refusal of a worker must be one of the replies its wrapper names here: answer with
  // the command's one refusal text, or name the command's done replies (SavePZ, the
  // opening-balance saves, WritePeriod, the year end, the operators, the chart and master-data
  // commands do: any other reply of theirs is a refusal already). A refusal made in the
  // wrapper before Journaled writes nothing at all, but the replay, which calls the worker,
  // does not make it. What the worker wrote stays only when it passes Refusal::kKeepsWrites
  // (its refusal answers for one part of the work while another part stands): the record then
  // stays with it.
  using Refusal = RefusalWrites;
  // Vouchers that the command takes from their numbers, and that no step of it records itself,
  // are recorded as moves in the same scope (VoucherMoveCommand).
  template <class Worker>
  std::string Journaled(std::string_view command, std::string_view para, std::string_view data,
                        const Refusals& refused, Worker&& worker,
                        Refusal refusal = Refusal::kLeavesNothing) {
    return RunJournaled(
        *BookFile, *JournalCursor, command, para, data, refused,
        [&] {
          VoucherMoveCommand moves(*this);
          std::string reply = worker();
          moves.Finish();
          return reply;
        },
        refusal);
  }
  // The journal file of the open book ("<book>.wdd"); "" when no journal was opened.
  const std::string& JournalPath() const { return journal_path_; }
  // The voucher-date cache is stale: every store, delete, renumber or re-date of vouchers.
  void ClearDateCache() {
    DateCachePeriod.clear();
    DateCache.clear();
  }

  // ---- What took vouchers from their numbers (voucher_moves.h, voucher_move_record.cc) ----
  // The count of the moves the book has recorded (0 for none).
  int64_t VoucherMoveCount();
  // The moves the book keeps.
  VoucherMoveLog VoucherMoves();
  // Appends moves to the book's record, in the running command: the same scope, and so the
  // same journal record, as the change they describe. Only the steps that move vouchers call
  // it, live and in a rebuild alike, so a rebuilt book records the very moves of the live one.
  void RecordVoucherMoves(const std::vector<VoucherMove>& moves);
  // A step that records its own moves, or none (a voucher changed in place): the voucher keys
  // it takes from their records are accounted for by it and never recorded for it.
  class OwnVoucherMoves {
   public:
    explicit OwnVoucherMoves(TBaseData& book);
    ~OwnVoucherMoves();
    OwnVoucherMoves(const OwnVoucherMoves&) = delete;
    OwnVoucherMoves& operator=(const OwnVoucherMoves&) = delete;

   private:
    TBaseData& book_;
  };
  // One command (a journaled one, live or replayed): the voucher keys it takes from their
  // records that none of its steps accounts for are recorded at Finish, as every voucher of
  // their types and periods taken from its number. A door added later keeps the rule so.
  class VoucherMoveCommand {
   public:
    explicit VoucherMoveCommand(TBaseData& book);
    ~VoucherMoveCommand();
    VoucherMoveCommand(const VoucherMoveCommand&) = delete;
    VoucherMoveCommand& operator=(const VoucherMoveCommand&) = delete;
    void Finish();

   private:
    TBaseData& book_;
    VoucherKeyWatch::Held held_;
    bool outermost_;
  };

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
  // The resources LoadSeedTexts reads.
  static std::vector<std::string> SeedResources();
  // The standard template of a template choice: "wmd_s" for "1", "wmd_f" for "2", else "wmd_1".
  static const char* StandardTemplate(const std::string& zz_2013);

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
  // The same over the lines of a journal text read once (views of it).
  std::string ReplayJournal(const std::string& stop_date, std::span<const std::string_view> lines,
                            bool staging, BookProgress* progress, int start);
  // Runs one record through the registry; "" for a command without handler. `time` is the
  // record's journal time ("<Y>-<M>-<D> <h>:<m>:<s>"): the command runs on that clock. In a
  // rebuild (staging set and a staging place bound) the record may be staged instead.
  std::string ExecJournalCommand(const std::string& command, const std::string& para, bool staging,
                                 const std::string& data, const std::string& time = "");

  // ---- Rebuilding from the journal (book_rebuild.cc) ----
  // Rebuilds the book of `journal` into a new file at target_path: the snapshot, then the
  // records up to the stop date ("": all of them; "_init_": none), then the Base1 rows of
  // base_lines (name=value). The new book is written under a temporary name and takes
  // target_path (replacing a file there) only when whole. This object's own book is not
  // touched. False, and target_path untouched, when the book cannot be made or the rebuild
  // fails.
  bool DB_RestoreTo_B(const std::string& stop, const std::string& journal, bool staging,
                      BookProgress* progress, const std::string& version2,
                      const std::string& version1, const std::string& base_lines,
                      const std::string& target_path);
  // The temporary name a rebuild into target_path writes its book under, and its staging
  // place (a folder): what a rebuild killed part way leaves.
  static std::string RebuildPartOf(const std::string& target_path);
  static std::string RebuildPlaceOf(const std::string& target_path);
  // Binds an emptied staging place to this book: records replayed with the staging flag may
  // then be staged there (DB_RestoreTo_B does this for its target).
  void StartStaging(const std::string& place);
  // Stages a record of a rebuild in place of running it; false when it must run now.
  bool StageJournalRecord(const JournalRecord& record);
  // Runs what is staged, in period order, and empties the staging place.
  void RunStagedWork(BookProgress* progress);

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
  // DeletePZH_Noop only while the voucher the page read (`as_read`, a marked GetPZ reply as
  // the page kept it) still stands under its number as it read it. A voucher deleted since,
  // or taken from its number (another one moved onto it, a twin among them), answers
  // "R=单据不存在"; one changed since (the names joined to its codes left aside) answers
  // "R=单据已在别处修改". Neither writes anything, its journal record neither.
  std::string DeletePZH_Unchanged(const std::string& number, const std::string& type,
                                  const std::string& period, const std::string& as_read);
  // SavePZ of a change ("Mode=Update", as the save reads the text) only on the same terms; a
  // new voucher is saved as SavePZ saves it.
  std::string SavePZ_Unchanged(const std::string& type, const std::string& period,
                               const std::string& text, const std::string& as_read);
  // The refusal of a page's act on the voucher under `number` that no longer is the one it
  // read, or "". Whether it still stands there is read from the moves the book recorded since
  // the page's read (its mark); a text without a mark stands only in a book that never moved
  // a voucher.
  std::string VoucherAsReadRefusal(const std::string& number, const std::string& type,
                                   const std::string& period, const std::string& as_read);

  // Reading (vouchers_read.cc); none of them journals.
  std::string GetPZ(const std::string& number, const std::string& type, const std::string& period);
  // The vouchers from..to, each followed by an empty line and "__PZ_End"; the numbers are
  // those VoucherReadRuns gives (book_runs.h).
  std::string GetPZs(const std::string& from, const std::string& to, const std::string& type,
                     const std::string& period);
  // GetPZ with the book's count of voucher moves after it (VoucherMarkLine), read in the same
  // command: what a page keeps of a voucher it may change or delete.
  std::string GetPZ_Marked(const std::string& number, const std::string& type,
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

  // ---- Chart of accounts (chart_of_accounts.cc) ----
  // Wrappers journal the command, then run the worker (Do...); the replay calls the workers.
  std::string GetSubject();  // "F=" and one "V=" line per record, each value ending in TAB
  std::string InsertSubject(const std::string& lines);  // "OK" or a refusal
  std::string DoInsertSubject(const std::string& lines);
  std::string UpdateSubject(const std::string& kmno, const std::string& lines);
  std::string DoUpdateSubject(const std::string& kmno, const std::string& lines);
  std::string DelSubject(const std::string& kmno);  // "1" deleted, "0" absent or in use
  std::string DoDelSubject(const std::string& kmno);
  std::string SubjectUsed(const std::string& kmno);  // "1" when Pz or Bg carries the code
  std::string ClearSubjectFullName(const std::string& kmno);  // "R=OK"
  std::string DoClearSubjectFullName(const std::string& kmno);
  std::string ModSubject_Son(const std::string& kmno, const std::string& kmname,
                             const std::string& oldkmname);  // "R=OK"
  std::string DoModSubject_Son(const std::string& kmno, const std::string& kmname,
                               const std::string& oldkmname);
  std::string ModAllSubject(const std::string& old_code, const std::string& new_code);
  std::string DoModAllSubject(const std::string& old_code, const std::string& new_code);
  std::string Update_CN(const std::string& newkmno, const std::string& oldkmname,
                        const std::string& newkmname, const std::string& kmlen,
                        const std::string& cash_code, const std::string& bank_code);
  std::string DoUpdate_CN(const std::string& newkmno, const std::string& oldkmname,
                          const std::string& newkmname, const std::string& kmlen,
                          const std::string& cash_code, const std::string& bank_code);
  std::string update_Subject_one(const std::string& kmno, const std::string& vv);
  std::string Doupdate_Subject_one(const std::string& kmno, const std::string& vv);
  std::string Make_Subject(const std::string& lines);  // "1"
  std::string DoMake_Subject(const std::string& lines);
  // Subject lists and maps for the checks and ledgers.
  std::string SubjectList(bool show_side, bool own_names);
  std::string SubjectLevelList(int code_length, const std::string& target);
  void SubjectNameMap(int code_length, TextList& list, bool full_names, bool all);
  void SubjectFlagsMap(int code_length, TextList& list, bool full_names, bool all);
  void SubjectsOfLength(int code_length, TextList& list);
  std::string GetSubjectFullName(const std::string& code);

  // ---- Master data lists (master_data.cc) ----
  enum class MasterStem { kWB, kWare, kProj, kFlow, kEmp, kDept, kClient, kAsset, kMode, kMemo,
                          kAssetType };
  std::string GetMaster(MasterStem stem);  // the grid (coded lists) or the words
  std::string InsertMaster(MasterStem stem, const std::string& lines);
  std::string DoInsertMaster(MasterStem stem, const std::string& lines);
  std::string UpdateMaster(MasterStem stem, const std::string& no, const std::string& lines);
  std::string DoUpdateMaster(MasterStem stem, const std::string& no, const std::string& lines);
  std::string DelMaster(MasterStem stem, const std::string& no);
  std::string DoDelMaster(MasterStem stem, const std::string& no);
  std::string Get_A_One(const std::string& no);  // the asset as name=value lines
  std::string GetEmp_Dept();                     // "<no>=<name>=<dept>" per employee
  void ItemNameMap(const std::string& table, TextList& list);  // "<I_NO>=<I_NAME>" appended

  // ---- Operators and periods (operators_periods.cc) ----
  std::string Insert_Operator(const std::string& name, const std::string& pass,
                              const std::string& power);
  std::string DoInsert_Operator(const std::string& name, const std::string& pass,
                                const std::string& power);
  std::string Update_Operator(const std::string& name, const std::string& pass,
                              const std::string& power);
  std::string DoUpdate_Operator(const std::string& name, const std::string& pass,
                                const std::string& power);
  std::string Update_Operatorb(const std::string& oldname, const std::string& newname,
                               const std::string& pass, const std::string& power);
  std::string DoUpdate_Operatorb(const std::string& oldname, const std::string& newname,
                                 const std::string& pass, const std::string& power);
  std::string Update_OperatorName(const std::string& oldname, const std::string& newname);
  std::string DoUpdate_OperatorName(const std::string& oldname, const std::string& newname);
  std::string Modi_Pass(const std::string& name, const std::string& pass);
  std::string DoModi_Pass(const std::string& name, const std::string& pass);
  std::string Del_Operator(const std::string& name);
  std::string DoDel_Operator(const std::string& name);
  std::string Delete_Period(const std::string& period);  // the period list after it
  std::string DoDelete_Period(const std::string& period);
  bool IsLastPeriod(const std::string& period);
  std::string Modi_Period_Bg(const std::string& yy, const std::string& mm);
  std::string DoModi_Period_Bg(const std::string& yy, const std::string& mm);
  std::string Modi_Period_Modify(const std::string& nn, const std::string& mo);  // "1"
  std::string DoModi_Period_Modify(const std::string& nn, const std::string& mo);
  std::string NextPeriodStop(const std::string& sys_period);
  std::string ReadBookInfo();
  std::string GetPeriodList(int period, int months);

  // ---- Opening balances (opening_balances.cc) ----
  // Saves replace the period's rows in place; with `kmno` codes (one a line) the client and
  // goods saves replace only the rows of items of those accounts.
  std::string Rep_Bg_Save(const std::string& period, const std::string& lines);  // "1"
  std::string DoRep_Bg_Save(const std::string& period, const std::string& lines);
  // Saves `rows` alone into the period's rows (each put in place of the row of its account, or
  // added; a row of the account code alone takes that row out), once every one of them still
  // reads as the caller read it (`as_read`, the Rep_Bg line, "" for none). Otherwise nothing is
  // written and the reply is "CHANGED=" and the codes of the rows read otherwise now, TAB
  // between them. The save itself is the Rep_Bg_Save of the whole period that results.
  std::string Rep_Bg_Save_Rows(const std::string& period, const std::vector<std::string>& rows,
                               const std::vector<std::string>& as_read);
  std::string Rep_Wl_Bg_Save(const std::string& period, const std::string& kmno,
                             const std::string& lines);  // "OK"
  std::string DoRep_Wl_Bg_Save(const std::string& period, const std::string& kmno,
                               const std::string& lines);
  std::string Rep_Dept_Bg_Save(const std::string& period, const std::string& lines);
  std::string Rep_Emp_Bg_Save(const std::string& period, const std::string& lines);
  std::string Rep_Proj_Bg_Save(const std::string& period, const std::string& lines);
  std::string Rep_Ware_Bg_Save(const std::string& period, const std::string& kmno,
                               const std::string& lines);
  // The worker of the department, employee, project and goods saves, by command name.
  std::string DoAuxBgSave(const std::string& command, const std::string& period,
                          const std::string& kmno, const std::string& lines);
  std::string Rep_Bg(const std::string& period);
  std::string Rep_Wl_Bg(const std::string& period, const std::string& kmno);
  std::string Rep_Dept_Bg(const std::string& period);
  std::string Rep_Emp_Bg(const std::string& period);
  std::string Rep_Proj_Bg(const std::string& period);
  std::string Rep_Ware_Bg(const std::string& period, const std::string& kmno);
  std::string Get_Km_Bg(const std::string& period, const std::string& kmno);
  std::string Get_Km_PZ(const std::string& period, const std::string& kmno);
  std::string CheckKmNoBg_ForApp(const std::string& period, const std::string& appfield);

  // ---- Voucher line listings (line_listings.cc); each clears and sorts the list ----
  void ListPzLines(int first, int last, TextList& list);
  void ListPzLinesAux(int first, int last, TextList& list);
  void ListPzHeads(int first, int last, TextList& list);

  // Empties every work list and cache: a slot's book object is bound to another book.
  void ClearCaches();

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

  // ---- Templates, generic tables and voucher tools (book_templates.cc, generic_tables.cc,
  //      report_format_commands.cc, voucher_checks.cc, voucher_lists.cc,
  //      voucher_maintenance.cc; replay handlers in book_tools_replay.cc) ----
  // Voucher templates "<name>.mod" and book templates "<file>.wmd" in the group folder.
  std::string SavePZModal(const std::string& folder, const std::string& name,
                          const std::string& text);
  std::string OpenPZModal(const std::string& folder, const std::string& name);
  // Writes the sections named one per line of `sections` to the file; false when not written.
  bool SaveBookModal(const std::string& path, const std::string& sections);

  // Any table by name. Password fields never leave the book through these listings, and the
  // operator table is never written through them (operators have their own commands).
  std::string Get_Table_List(const std::string& name);
  std::string Get_Table_List_by_Field(const std::string& name, const std::string& field);
  std::string GetTables();
  std::string UpdateFieldV(const std::string& table, const std::string& field,
                           const std::string& oldv, const std::string& newv);
  std::string DoUpdateFieldV(const std::string& table, const std::string& field,
                             const std::string& oldv, const std::string& newv);
  std::string PZ_App_Used(const std::string& table, const std::string& field,
                          const std::string& value);  // a read: not journaled
  std::string Clear_S_F_Pz();
  std::string DoClear_S_F_Pz();
  std::string DoEmpty_PZ();                                  // replay only
  std::string DoEmpty_PZ_period(const std::string& period);  // replay only

  // Report formats and whole tables.
  std::string ReportDel(const std::string& repname);
  std::string DoReportDel(const std::string& repname);
  std::string SelfReportDel(const std::string& repname);
  std::string DoSelfReportDel(const std::string& repname);
  std::string ReadSelfReports();
  std::string WebReportFormat_Save(const std::string& repname, const std::string& repnameb,
                                   const std::string& width, const std::string& grid);
  std::string DoWebReportFormat_Save(const std::string& repname, const std::string& repnameb,
                                     const std::string& width, const std::string& grid);
  std::string UpdateKmBaseInfo(const std::string& text);
  std::string DoUpdateKmBaseInfo(const std::string& text);
  std::string Table_Refresh(const std::string& table, const std::string& text);
  std::string DoTable_Refresh(const std::string& table, const std::string& text);
  std::string TableExists(const std::string& table);
  std::string FieldIdx(const std::string& table, const std::string& field);

  // Voucher checks of a period; "" when all is well.
  std::string CheckPZError(const std::string& one_pz, const std::string& period);
  std::string CheckPZErrorB(const std::string& one_pz, const std::string& period);

  // Voucher lists and search (grid text).
  std::string Rep_Pz_List(const std::string& one_pz, const std::string& period,
                          const std::string& org, const std::string& range);
  std::string Rep_Pz_Seek(const std::string& one_pz, const std::string& keyword);
  std::string Rep_Pz_List_Sno(const std::string& one_pz, const std::string& bgperiod,
                              const std::string& period, const std::string& org,
                              const std::string& range, const std::string& nojz);
  std::string Rep_Pz_List_SnoB(const std::string& one_pz, const std::string& period,
                               const std::string& org, const std::string& range);

  // Voucher maintenance. Every command that renumbers or changes vouchers is journaled.
  std::string pz_delete(const std::string& period, const std::string& type,
                        const std::string& first, const std::string& last);
  std::string Dopz_delete(const std::string& period, const std::string& type,
                          const std::string& first, const std::string& last);
  std::string Order_Pzh_by_date(const std::string& period);
  std::string DoOrder_Pzh_by_date(const std::string& period);
  std::string pzh_modi_field(const std::string& period, const std::string& field,
                             const std::string& value);
  std::string Dopzh_modi_field(const std::string& period, const std::string& field,
                               const std::string& value);
  std::string pz_cut_dot(const std::string& period);
  std::string Dopz_cut_dot(const std::string& period);
  // `date` is the day new heads get ("<Y>-<M>-<D>"); the wrapper passes today.
  std::string SortPZAll(const std::string& make);
  std::string DoSortPZAll(const std::string& make, const std::string& date);
  std::string get_PZ_Memo(const std::string& memo);
  std::string find_Pzh_by_memo(const std::string& prefix, const std::string& keyword);
  std::string ReplayDeletePeriod(const std::string& period);
  // ---- end of templates, generic tables and voucher tools ----

  // ---- Voucher exchange text and pictures (voucher_exchange.cc, picture_files.cc) ----
  // The vouchers from..to of a type and period as exchange text; with one_pz the heads are
  // numbered from `first`, with_date puts each voucher's date in its head.
  std::string OutPz(int from, int to, const std::string& type, const std::string& period,
                    bool one_pz, bool with_date, int first);
  // The same text (numbered from 1) as a new file "导出凭证-<Y>-<M>-<D>[-n].apz" in the
  // folder; its name without folder and extension, "" when nothing was written.
  std::string OutPzFile(int from, int to, const std::string& type, const std::string& period,
                        bool one_pz, bool with_date, const std::string& folder);
  // Imports the vouchers of an exchange-text file into the period as type "0", each through
  // the journaled SavePZ. "期间<p>[<op>]导入<n>张凭证:<first>-<last>", or "0" when the file is
  // missing, the period empty or nothing was stored.
  std::string InPz(const std::string& period, const std::string& op, const std::string& path);
  // Pictures in "<group folder>\jpg\<book>": the listing of a key's pictures, writing one
  // from hexadecimal text ("OK"), reading one as upper-case hexadecimal ("ERR" when missing).
  std::string PzGetJPG_files(const std::string& group_folder, const std::string& book,
                             const std::string& key_text);
  std::string PzPutJPG(const std::string& group_folder, const std::string& book,
                       const std::string& hex, const std::string& file_name);
  std::string PzGetJPG(const std::string& group_folder, const std::string& book,
                       const std::string& file_name);

 private:
  // SavePZ, and SavePZ_Unchanged when as_read is given.
  std::string SaveVoucher(const std::string& type, const std::string& period,
                          const std::string& text, const std::string* as_read);
  void OpenJournalFor(const std::string& book_path, const std::string& journal_path);
  // Hears of voucher keys leaving their records on BookFile; the depth of the running
  // VoucherMoveCommands.
  std::unique_ptr<VoucherKeyWatch> key_watch_;
  int move_commands_ = 0;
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
