// The inventory book's lifecycle: the object and its cursors, new book, open, login, close,
// operators, the journal snapshot that starts every journal, and the two journal viewers.
#include <deque>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "common/text.h"
#include "inventory/jxc_data.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_log.h"
#include "tablestore/journal.h"
#include "tablestore/part_book.h"

namespace qirn {
namespace {

const std::string kFileExists = G("R=文件已经存在");
const std::string kNotOpened = G("R=没有正确打开文件");
const std::string kFirmName = G("单位名称");
constexpr std::string_view kAllRights = "1111111111";
// A new book while it is written.

}  // namespace

TJxcData::TJxcData()
    : BookDb(std::make_unique<TBaseDB>()), TargetDb(std::make_unique<TBaseDB>()) {
  LookCursor = std::make_unique<TBaseTable>(BookDb.get());
  Cursor = std::make_unique<TBaseTable>(BookDb.get());
  JournalCursor = std::make_unique<TBaseTable>(BookDb.get());
  Cursor2 = std::make_unique<TBaseTable>(BookDb.get());
  Cursor3 = std::make_unique<TBaseTable>(BookDb.get());
  TargetCursor = std::make_unique<TBaseTable>(TargetDb.get());
}

TJxcData::~TJxcData() = default;

bool TJxcData::IsOpen() const { return BookDb->IsOpen(); }

// Returns "R=OK" when the book was written and took its name, else a refusal text; `params` is a
// list of "name=value" lines read through GetValueOf, and any book open before is closed first.
std::string TJxcData::NewBook(const std::string& file, const std::string& params) {
  if (FileExists(file)) return kFileExists;
  const TextList p = SplitLines(params);
  BookDb->Close();
  // The book is written under a temporary name and takes its own only when whole.
  PartBook part(file, part_ext::kJxcNewBook);
  part.Clear();
  // Runs on every way out, including the early kNotOpened return and any exception from the table
  // writes, so BookDb is never left open on the unfinished part file.
  struct CloseBookDb {
    TJxcData& d;
    ~CloseBookDb() {
      d.BookDb->Close();
      d.BookFilePath.clear();
    }
  } close_book{*this};
  if (!BookDb->Open(part.part(), GetValueOf("ver", p), GetValueOf("verb", p), "2")) {
    return kNotOpened;
  }
  BookFilePath = part.part();
  for (const JxcTableDef& t : JxcBookTables()) {
    std::vector<std::string> decl(t.fields.begin(), t.fields.end());
    BookDb->CreateTable(t.name, decl);
  }
  TBaseTable& c = *Cursor;
  if (c.Open("myUser") && c.Append()) {
    c.SetFieldValue("i_name", GetValueOf("op_name", p));
    c.SetFieldValue("i_pass", GetValueOf("op_pass", p));
    c.SetFieldValue("i_power", kAllRights);
  }
  if (c.Open("base1") && c.Append()) {
    c.SetFieldValue("i_name", kFirmName);
    c.SetFieldValue("i_note", GetValueOf("org", p));
  }
  if (c.Open("config")) {
    // A flag gets its config row only when its parameter is exactly "1"; a flag that is absent or
    // has any other value writes no row.
    for (const char* name : {"valmsg", "jfmsg", "valtimes"}) {
      if (GetValueOf(name, p) != "1") continue;
      if (c.Append()) {
        c.SetFieldValue("i_name", name);
        c.SetFieldValue("i_val", "1");
      }
    }
  }
  // The book is closed before part.Place() is called; when Place fails, the answer is kFileExists.
  BookDb->Close();
  BookFilePath.clear();
  return part.Place() ? "R=OK" : kFileExists;
}

// Answers "1" or "0". The units cache is emptied first because its rows came from whatever book
// was open before. An empty `journal` uses the book's own path for the journal.
std::string TJxcData::OpenBook(const std::string& file, const std::string& journal) {
  unit_cache_.clear();
  if (!BookDb->Open(file, "", "", "1")) {
    BookDb->Close();
    BookFilePath.clear();
    return "0";
  }
  BookDb->OpenJournal(journal.empty() ? file : journal);
  if (BookDb->JournalEmpty()) {
    // One command: a start cut off by a crash leaves the journal empty again, so that the next
    // opening starts it anew with a whole snapshot.
    CommandScope scope(*BookDb);
    WriteJournalSnapshot();
    scope.Commit();
  }
  BookFilePath = file;
  return "1";
}

// True only while a database object exists and it reports damage.
bool TJxcData::Refused() const { return BookDb && BookDb->Damaged(); }

std::string TJxcData::LoginInfo(const std::string& file, const std::string& journal) {
  // A book that did not open is not reported as logged in; a damaged one says so.
  if (OpenBook(file, journal) != "1") {
    // A book that failed to open for any other reason gives "", not a refusal text.
    if (!BookDb->Damaged()) return "";
    return "R=" + G("进销存账套文件已损坏，不能打开（") + BookDb->LastError() +
           G("）。请用每日备份（backup文件夹中的.jbk）恢复。\r\n");
  }
  // For example "R=OK\r\nVer=<version>\r\nSize=<bytes>\r\n", followed by one "OP=" line for each
  // operator.
  std::string out = "R=OK\r\nVer=" + BookDb->VersionText() + "\r\nSize=" +
                    std::to_string(BookDb->FileSize()) + "\r\n";
  out += ReadOperators("OP=");
  return out;
}

std::string TJxcData::CloseBook() {
  // Both flags are cleared before the files close.
  InUse.store(false);
  Writing.store(false);
  CloseFiles();
  return "1";
}

void TJxcData::CloseFiles() {
  BookFilePath.clear();
  unit_cache_.clear();
  for (TBaseTable* c : {LookCursor.get(), Cursor.get(), JournalCursor.get(), Cursor2.get(),
                        Cursor3.get()}) {
    c->Open("");  // no table: nothing of the closed file is held
  }
  BookDb->Close();
}

// Gives one line per myUser row: five trimmed fields joined by tabs, with `prefix` in front and
// "\r\n" at the end. It gives "" when the table does not open. It moves Cursor, so a caller must
// not count on that cursor's position afterwards.
std::string TJxcData::ReadOperators(const std::string& prefix) {
  std::string out;
  TBaseTable& c = *Cursor;
  if (!c.Open("myUser")) return out;
  for (bool ok = c.First(); ok; ok = c.Next()) {
    out += prefix;
    out += Trim(c.FieldValue("i_name")) + "\t" + Trim(c.FieldValue("i_pass")) + "\t" +
           Trim(c.FieldValue("i_power")) + "\t" + Trim(c.FieldValue("i_lib")) + "\t" +
           Trim(c.FieldValue("i_wltype")) + "\r\n";
  }
  return out;
}

std::string TJxcData::GetTableNames() { return BookDb->TableNames(); }

// Each step divides by 1024 and truncates. For example, 1536 bytes gives "1K", and 5,000,000 gives
// 4882K, which becomes "4M". A negative size gives "0".
std::string TJxcData::BookSizeText() {
  const int64_t n = BookDb->IsOpen() ? BookDb->FileSize() : FileSizeOf(BookFilePath);
  if (n < 1024) return std::to_string(n < 0 ? 0 : n);
  const int64_t m = n / 1024;
  if (m < 1024) return std::to_string(m) + "K";
  const int64_t p = m / 1024;
  if (p < 1024) return std::to_string(p) + "M";
  return std::to_string(p / 1024) + "G";
}

// Only tables with at least one row are written, and libinfo is always skipped. Each table gives a
// Table= line, an F= line of field names and one V= line per row. The DB_Init_End line marks where
// the snapshot ends, and the viewers skip everything up to it.
void TJxcData::WriteJournalSnapshot() {
  std::string out;
  TBaseTable& c = *JournalCursor;
  for (const std::string& name : BookDb->TableNameList()) {
    if (IsSameText(name, "libinfo")) continue;
    if (!c.Open(name) || !c.First()) continue;
    out += "Table=" + name + "\r\n";
    out += "F=" + c.FieldNamesRow() + "\r\n";
    // The loop starts from true because First() has already placed the cursor on the first row.
    for (bool ok = true; ok; ok = c.Next()) out += "V=" + c.RecordAsEscapedRow() + "\r\n";
  }
  out += "\r\nDB_Init_End\r\ndbsize=0,time=" + FormatDateByCode(100, Now()) + "\r\n";
  AppendJournalText(*BookDb, out);
}

// Uses the same F=/V= form as the snapshot, without a Table= line. It gives "" for a table that
// does not open or has no rows.
std::string TJxcData::TableDumpText(const std::string& table) {
  TBaseTable& c = *Cursor;
  if (!c.Open(table) || !c.First()) return "";
  std::string out = "F=" + c.FieldNamesRow() + "\r\n";
  for (bool ok = true; ok; ok = c.Next()) out += "V=" + c.RecordAsEscapedRow() + "\r\n";
  return out;
}

// It gives "" when no DB_Init_End line is found. After that line, each com line starts a record,
// and the para, data and dbsize lines that follow fill it in. Each record becomes
// "[time]\tcom\t(para)\tfirst,last", and records are joined by "\r\n".
std::string TJxcData::get_log_by_jdd() {
  if (BookFilePath.empty()) return "";
  BookDb->Settle();  // read as text: what durable commands hold goes in first
  const TextList lines = SplitLines(ReadWholeFile(JournalPathOf(BookFilePath)));
  size_t i = 0;
  while (i < lines.size() && !IsSameText(lines[i], "DB_Init_End")) ++i;
  if (i >= lines.size()) return "";
  struct Record {
    bool held = false;
    std::string com, para, time;
    long first = -1, last = -1;
  } rec;
  std::deque<std::string> entries;
  auto list = [&]() {
    if (!rec.held) return;
    std::string e = "[" + rec.time + "]\t" + rec.com + "\t";
    if (!rec.para.empty()) e += "(" + rec.para + ")";
    e += "\t";
    // For example, a data line at index 40, three data lines and the end marker at 44 give
    // first=41 and last=43, which lists as "41,43".
    if (rec.first >= 0 && rec.last > rec.first) {
      e += std::to_string(rec.first) + "," + std::to_string(rec.last);
    }
    // The oldest entry is dropped once more than 1000 are held, so the answer keeps at most the
    // newest 1001.
    if (entries.size() > 1000) entries.pop_front();
    entries.push_back(std::move(e));
  };
  // Only the first dbsize line after a com gives that record its time.
  bool time_set = false;
  for (++i; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const std::string_view key = LineName(l);
    if (IsSameText(key, "com")) {
      list();
      rec = Record{};
      rec.held = true;
      rec.com = std::string(LineValue(l));
      time_set = false;
    } else if (IsSameText(key, "para")) {
      rec.para = std::string(LineValue(l));
    } else if (IsSameText(key, "data")) {
      size_t j = i + 1;
      while (j < lines.size() && !IsSameText(lines[j], kJournalDataEnd)) ++j;
      if (j > i + 1) {
        // These are indexes into the whole file's line list, the same indexes get_log_mx_by_jdd
        // takes as its range.
        rec.first = static_cast<long>(i + 1);
        rec.last = static_cast<long>(j - 1);
      }
      i = j;  // the end-of-data line; the data lines are not read for keys
    } else if (IsSameText(key, "dbsize") && !time_set) {
      time_set = true;
      const std::string v(LineValue(l));
      const size_t t = v.find("time=");
      if (t != std::string::npos) rec.time = v.substr(t + 5);
    }
  }
  // The last record is listed as well: the newest command is the one most often looked for.
  list();
  std::string out;
  for (size_t k = 0; k < entries.size(); ++k) {
    if (k > 0) out += "\r\n";
    out += entries[k];
  }
  return out;
}

std::string TJxcData::get_log_mx_by_jdd(const std::string& range) {
  if (BookFilePath.empty()) return "";
  BookDb->Settle();  // read as text: what durable commands hold goes in first
  const TextList lines = SplitLines(ReadWholeFile(JournalPathOf(BookFilePath)));
  const long first = ToInt(Trim(StrBefore(",", range)));
  const long last = ToInt(Trim(StrAfter(",", range)));
  std::string out;
  for (long k = first < 0 ? 0 : first; k <= last && k < static_cast<long>(lines.size()); ++k) {
    if (k > first && k > 0) out += "\r\n";
    out += lines[k];
  }
  return out;
}

// Goods found are cached until OpenBook or CloseFiles clears the cache. A miss returns a Tunits
// with an empty `no` and is not cached, so every later call searches again. unitnum is truncated,
// so "12.5" becomes 12.
Tunits TJxcData::GetGoodsUnits(const std::string& no) {
  auto it = unit_cache_.find(no);
  if (it != unit_cache_.end()) return it->second;
  Tunits u;
  TBaseTable& c = *Cursor3;
  if (c.Open("wareno") && c.FindFirstValue("i_no", no)) {
    u.no = no;
    u.unit = Trim(c.FieldValue("i_unit"));
    u.bunit = Trim(c.FieldValue("i_bunit"));
    u.unitnum = static_cast<int>(ToFloat(Trim(c.FieldValue("i_unitnum"))));
    u.inprice = Trim(c.FieldValue("i_inprice"));
    unit_cache_.emplace(no, u);
  }
  return u;
}

}  // namespace qirn
