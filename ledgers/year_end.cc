// The period-end command and the next-year book. An existing next-year book is touched only
// after the operator has been found among its administrators.
#include "ledgers/year_end.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "accountbook/base_data.h"
#include "accountbook/replay.h"
#include "accountbook/stored_dates.h"
#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/gbk_chars.h"
#include "common/numbers.h"
#include "common/text.h"
#include "ledgers/carry_forward.h"
#include "ledgers/closing_vouchers.h"
#include "ledgers/fixed_assets.h"
#include "ledgers/profit.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/part_book.h"
#include "tablestore/book_log.h"

namespace qirn {
namespace {

// The master tables a new next-year book keeps the rows of.
const std::vector<std::string> kMasterTables = {
    "ASSET",  "ASSETM", "BANKACC", "Base1", "Client", "Currency", "Dept",
    "Employee", "FlowItem", "Memo", "MemoKM", "Mode", "MyUser", "Projt",
    "SITEMS", "Subject", "Ware", "RepList", "km_flow"};

// Tables and key fields whose missing rows an existing next-year book receives.
const std::pair<const char*, const char*> kMergedTables[] = {
    {"asset", "i_no"}, {"subject", "i_kmno"}, {"client", "i_no"}, {"ware", "i_no"},
    {"projt", "i_no"}, {"dept", "i_no"},      {"employee", "i_no"}};

struct FoldLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return FoldedCompare(a, b) < 0;
  }
};

// The book object keeps its next-year file object (and the cursor on it) for its lifetime;
// only the file behind it is opened and closed here.
void CloseNextBook(TBaseData& book) {
  if (book.NextBookFile) book.NextBookFile->Close();
}

bool OpenNextBook(TBaseData& book, const std::string& path, const std::string& ver,
                  const std::string& verb, const char* mode) {
  CloseNextBook(book);
  if (!book.NextBookFile) {
    book.NextBookFile = std::make_unique<TBaseDB>();
    book.NextBookCursor = std::make_unique<TBaseTable>(book.NextBookFile.get());
  }
  if (!book.NextBookFile->Open(path, ver, verb, mode) || !book.NextBookFile->IsOpen()) {
    CloseNextBook(book);
    return false;
  }
  return true;
}

// The operator is a row of the other book's MyUser whose power begins with "1".
bool IsAdministrator(TBaseData& book, const std::string& op) {
  TBaseTable t(book.NextBookFile.get());
  if (Trim(op).empty() || !t.Open("MyUser") || !t.FindFirstValue("I_NAME", Trim(op))) return false;
  const std::string power = Trim(t.FieldValue("I_POWER"));
  return !power.empty() && power[0] == '1';
}

void MergeMissingMasterRows(TBaseData& book) {
  for (const auto& [table, key] : kMergedTables) {
    TBaseTable next(book.NextBookFile.get()), own(book.BookFile.get());
    if (!next.Open(table) || !own.Open(table)) continue;
    std::set<std::string, FoldLess> keys;
    for (bool on = next.First(); on; on = next.Next()) keys.insert(Trim(next.FieldValue(key)));
    for (bool on = own.First(); on; on = own.Next()) {
      const std::string k = Trim(own.FieldValue(key));
      if (keys.count(k)) continue;
      next.AppendValues(SplitLines(own.RecordAsLines()));
      keys.insert(k);
    }
  }
}

void DropClearedAssets(TBaseData& book) {
  TBaseTable t(book.NextBookFile.get());
  if (!t.Open("asset")) return;
  bool on = t.First();
  while (on) {
    if (IsDisposedAsset(t.FieldValue("I_CLEARFEE"), t.FieldValue("I_CLEARIN"))) {
      if (!t.Delete()) break;
      on = !t.Eof();
    } else {
      on = t.Next();
    }
  }
}

void SetNextBookNote(TBaseData& book, const std::string& name, const std::string& value) {
  TBaseTable t(book.NextBookFile.get());
  if (!t.Open("Base1")) return;
  if (t.FindFirstValue("I_NAME", name)) {
    t.SetFieldValue("I_NOTE", value);
  } else {
    t.AppendValues({"I_NAME=" + name, "I_NOTE=" + value});
  }
}

int NextBookPeriodCount(TBaseData& book) {
  TBaseTable t(book.NextBookFile.get());
  return t.Open("Period") ? t.RecordCount() : 0;
}

// The day before the first of month mm of year yy ("2024-2-29"); today when that is no date.
std::string ClosingDateOf(const std::string& yy, const std::string& mm) {
  const int y = ToInt(Trim(yy)), m = ToInt(Trim(mm));
  if (!IsValidDate(y, m, 1)) return TodayDateText();
  return FormatDateByCode(0, EncodeDate(y, m, 1) - 1);
}

}  // namespace

const std::string& TooManyPeriodsReply() {
  static const std::string r = G("r=期间超过规定数量，选择\"产生一个新的账套\"");
  return r;
}
const std::string& NoBookNameReply() {
  static const std::string r = G("r=没有输入账套名称！");
  return r;
}
std::string NotAdministratorReply(const std::string& op) {
  return G("r=操作员(") + op + G(")不是对方账套管理员！");
}

std::string CreateNextBook(TBaseData& book, const std::string& path, const std::string& ver,
                           const std::string& verb) {
  CloseNextBook(book);
  if (FileExists(path)) return "0";
  TBaseTable t(book.BookFile.get());
  if (!t.SaveCompact(path, kMasterTables)) return "0";
  return OpenNextBook(book, path, ver, verb, "1") ? "1" : "0";
}

std::string CreateFin_Pass(TBaseData& book, const std::string& path, const std::string& ver,
                           const std::string& verb) {
  // A book no list would show is never made.
  const size_t sep = FindLastGbkOf(path, "\\/");
  if (!IsSafeNewBookName(sep == std::string::npos ? path : path.substr(sep + 1))) return "0";
  const std::string reply = CreateNextBook(book, path, ver, verb);
  // The new book is a book of its own now: it is opened through the pool, never kept here.
  CloseNextBook(book);
  return reply;
}

std::string Pass_To_Next_All(TBaseData& book, const std::string& period,
                             const std::string& folder, const std::string& settings) {
  if (period.find_first_of(",\r\n") != std::string::npos ||
      folder.find_first_of("\r\n") != std::string::npos)
    return "0";
  // Every reply but "r=1" is a refusal (the period limit, a next-year book unnamed, a next
  // period that is no month of the calendar, a next-year book of another administrator, one
  // that could not be made): the replay, which skips these checks, must never meet its record.
  return book.Journaled(
      "Pass_To_Next_All", period + "," + folder, settings, Refusals::AllBut("0", {"r=1"}),
      [&] { return DoPass_To_Next_All(book, period, folder, settings, "", false); });
}

std::string DoPass_To_Next_All(TBaseData& book, const std::string& period,
                               const std::string& folder, const std::string& settings,
                               const std::string& closing_date, bool replay) {
  const TextList s = SplitLines(settings);
  auto key = [&](const char* name) { return Trim(GetValueOf(name, s)); };
  const std::string yy = key("yy"), mm = key("mm");
  const std::string date = Trim(closing_date).empty() ? ClosingDateOf(yy, mm) : closing_date;
  // The year-profit voucher closes the year the closed period belongs to.
  const std::string year_end = DashPart1(date) + "-12-31";
  const bool next_year = key("blNextYear") == "1";
  const bool year_pass = key("blYearPass") == "1";
  const int p = ToInt(Trim(period));
  const std::string ptext = IntText(p);
  bool existed = false;
  // A new next-year book is written under a temporary name and takes its own only when
  // whole; an existing one is changed in one command scope of its own. The next-year file is
  // closed (and a part left unplaced deleted) however the command ends.
  std::optional<PartBook> new_book;
  struct NextBookCloser {
    TBaseData& book;
    ~NextBookCloser() { CloseNextBook(book); }
  } closer{book};
  std::optional<CommandScope> next_scope;

  if (!replay) {
    if (!next_year && year_pass && key("super") != "1") {
      int limit = ToInt(key("defperiod"));
      if (limit <= 0) limit = 24;
      const int count = book.PeriodCount();
      if (p >= count && count > limit) return TooManyPeriodsReply();
    }
    std::string path;
    if (next_year) {
      const std::string name = key("nextbook");
      if (name.empty() || !IsSafeNewBookName(name)) return NoBookNameReply();
      path = JoinPath(folder, name + ".wdb");
      // The book itself is no next-year book.
      if (IsSameText(DiskPath(path), DiskPath(book.BookFilePath))) return NoBookNameReply();
    }
    // The next period starts in a month of the calendar (the closing date is read from it
    // too): told once the period limit and the next-year book's name have been looked at, and
    // before either book is touched.
    if (std::string refusal = PeriodStartRefusal(GetValueOf("yy", s), GetValueOf("mm", s));
        !refusal.empty())
      return refusal;
    if (next_year) {
      existed = FileExists(path);
      if (existed) {
        if (!OpenNextBook(book, path, key("ver"), key("verb"), "1")) return "0";
        if (!IsAdministrator(book, key("Operator"))) {
          CloseNextBook(book);
          return NotAdministratorReply(key("Operator"));
        }
        // Rows are now written into that book without records of its own: its old journal
        // could no longer rebuild it, and a power cut must not bring it back.
        if (!DeleteFilesForGood({StripExtension(path) + ".wdd"})) return "0";
        next_scope.emplace(*book.NextBookFile);
        MergeMissingMasterRows(book);
      } else {
        // Its temporary name is this command's own: another book's year end may name the
        // same new book at once.
        new_book.emplace(path, part_ext::kNextYear, true);
        new_book->Clear();  // what an earlier process of the same number left
        if (CreateNextBook(book, new_book->part(), key("ver"), key("verb")) != "1") return "0";
      }
      DropClearedAssets(book);
    }
  }

  if (key("CB_CB") == "1" || key("CB_Profit") == "1" || key("CB_FP") == "1") {
    TextList subjects, balances;
    ProfitSubjects(book, subjects);
    LoadProfitBalances(book, p, balances);
    SortProfitLines(balances);
    const int nr = key("SYS_NewRuler") == "1" ? 1 : 0;
    const std::string op = key("Operator"), main = key("SYS_Main"), cn = key("SYS_CN");
    auto close = [&](const std::string& target, int mode) {
      book.ClosingLines.clear();
      MakeClosingVouchers(book, op, target, IntText(mode), ptext, main, cn, date, balances,
                          subjects);
      balances.insert(balances.end(), book.ClosingLines.begin(), book.ClosingLines.end());
      SortProfitLines(balances);
    };
    if (key("CB_CB") == "1") close(key("SYS_KM_CB"), 2 + nr);
    if (key("CB_Profit") == "1") close(key("SYS_KM_BNLR"), 0 + nr);
    if (key("CB_FP") == "1")
      CloseYearProfit(book, op, ptext, key("SYS_KM_BNLR"), key("SYS_KM_BNLR_jd"), key("km_fp"),
                      year_end, balances);
  }

  const std::string ny = next_year ? "1" : "0";
  DoPassTo_Next(book, ny, year_pass ? "1" : "0", ptext, replay);
  DoCn_PassTo(book, ny, ptext, replay);
  if (key("CB_Bank") == "1") DoBank_PassTo(book, ny, ptext, key("kmlen"), key("SYS_KM_YHCK"), replay);
  if (!existed && !(replay && next_year)) DoWritePeriod(book, ny, ptext, yy, mm);

  if (next_year && book.NextBookFile && book.NextBookFile->IsOpen()) {
    SetNextBookNote(book, "PZ_Modified",
                    existed && NextBookPeriodCount(book) >= 2 ? "1" : "0");
    if (!key("oldbook").empty()) SetNextBookNote(book, G("转入账套"), key("oldbook"));
  }
  if (next_scope) next_scope->Commit();
  next_scope.reset();
  CloseNextBook(book);
  // The new book takes its name last. A crash after that leaves it whole and this book as it
  // was before the year end, which run again carries into it as into an existing book. With
  // the name taken meanwhile (it is never replaced), nothing of the year end stays.
  if (new_book && !new_book->Place())
    throw FileError("cannot name the next-year book " + GbkToUtf8(new_book->file()));
  return "r=1";
}

void RegisterYearEndReplayHandlers() {
  RegisterReplayHandler("Pass_To_Next_All", [](TBaseData& b, const JournalRecord& r) {
    const size_t comma = r.para.find(',');
    const std::string period = r.para.substr(0, comma);
    const std::string folder = comma == std::string::npos ? "" : r.para.substr(comma + 1);
    return DoPass_To_Next_All(b, period, b.StagingPlace.empty() ? folder : b.StagingPlace,
                              r.data, "", true);
  });
}

}  // namespace qirn
