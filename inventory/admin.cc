// Administration of an inventory book: settings and the account mapping, operator checks,
// the daily backup with pruning, fixed-book markers, deleting a book, the size summary, the
// posting status and the posting commands, and two clean-up commands.
#include <algorithm>

#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "common/text.h"
#include "inventory/field_rules.h"
#include "inventory/helpers.h"
#include "inventory/jxc_data.h"
#include "inventory/record_finds.h"
#include "inventory/stock_posting.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/journal.h"
#include "tablestore/part_book.h"

namespace qirn {
namespace {

const std::string kNoOperatorName = G("R=操作员名称为空");
const std::string kNoOperator = G("R=没有找到操作员：");
const std::string kFixedSet = G("R=已设置固定帐套");
const std::string kFixedCleared = G("R=已取消固定帐套");
const std::string kTooManyPosted = G("R=已记帐单据超过规定数量");
const std::string kEmpty = G("R=空");
const std::string kNoCodeOrStore = G("R=编号或仓库为空");
const std::string kOpening = G("期初");
constexpr char kFixedBookFile[] = "_fixeddb_.ini";
constexpr char kFixedDbFile[] = "_fixed_db_.ini";

}  // namespace

// ---- Settings ------------------------------------------------------------------------------

// A setting is found by its name as config holds it.
void TJxcData::SetConfig(TBaseTable& t, const std::string& name, const std::string& value) {
  if (!t.FindFirstValue("i_name", t.StoredValue("i_name", name))) {
    if (!t.Append()) return;
    t.SetFieldValue("i_name", name);
  }
  t.SetFieldValue("i_val", value);
}

std::string TJxcData::ConfigValue(const std::string& name) {
  TBaseTable& c = *LookCursor;
  if (c.Open("config") && c.FindFirstValue("i_name", name)) return Trim(c.FieldValue("i_val"));
  return "";
}

namespace {

// The settings of "<name>=<value>" lines, each named as config will hold it: a name that
// config would cut names another setting (or a bill count), and refuses the whole text before
// anything is written. Empty names are skipped; the rows only their own command writes (the
// bill counts) are neither written nor refused.
struct Settings {
  std::vector<std::pair<std::string, std::string>> named;
  int price_lists = 0;  // "tprice" lines, named tprice_0, tprice_1, ... in their order
  std::string refusal;
};

Settings SettingsOf(TBaseTable& config, const std::string& txt, bool price_lists) {
  Settings out;
  for (const std::string& line : SplitLines(txt)) {
    std::string name = Trim(LineName(line));
    if (name.empty()) continue;
    if (price_lists && IsSameText(name, "tprice"))
      name = "tprice_" + std::to_string(out.price_lists++);
    if (std::string no = LongNameRefusal(config, "i_name", name); !no.empty()) {
      out.refusal = no;
      return out;
    }
    if (IsOwnRowKey(config, "i_name", name)) continue;
    out.named.emplace_back(name, std::string(LineValue(line)));
  }
  return out;
}

}  // namespace

std::string TJxcData::save_config(const std::string& txt) {
  TBaseTable& c = *Cursor;
  if (!c.Open("config")) return "R=OK";
  const Settings settings = SettingsOf(c, txt, true);
  if (!settings.refusal.empty()) return settings.refusal;
  for (const auto& [name, value] : settings.named) SetConfig(c, name, value);
  if (settings.price_lists > 0) {
    for (int n = settings.price_lists; n <= 10; ++n) {
      if (c.FindFirstValue("i_name", "tprice_" + std::to_string(n))) c.SetFieldValue("i_val", "");
    }
  }
  return "R=OK";
}

std::string TJxcData::set_config_table(const std::string& txt) {
  TBaseTable& c = *Cursor;
  const bool kept = c.Open("config");
  const Settings settings = kept ? SettingsOf(c, txt, false) : Settings{};
  // Refused before the journal record: a refused command leaves none.
  if (!settings.refusal.empty()) return settings.refusal;
  if (!JournalCursor->WriteJournal("set_config_table", "", txt)) return "";
  if (kept && c.Open("config")) {
    for (const auto& [name, value] : settings.named) SetConfig(c, name, value);
  }
  JournalCursor->WriteJournalSize();
  return "R=OK";
}

std::string TJxcData::read_config() {
  std::string out;
  TBaseTable& c = *Cursor;
  if (c.Open("config")) {
    for (bool ok = c.First(); ok; ok = c.Next()) {
      if (IsOwnRow(c)) continue;
      const std::string name = Trim(c.FieldValue("i_name"));
      out += (IsTPriceName(name) ? std::string("tprice") : name) + "=" + c.FieldValue("i_val") +
             "\r\n";
    }
  }
  out += "org_name=" + Trim(Base1Note(G("单位名称"))) + "\r\n";
  return out;
}

std::string TJxcData::get_km_config() {
  std::string out;
  for (const AccountKey& k : AccountKeys()) {
    std::string code = ConfigValue(std::string(k.key));
    if (code.empty()) code = std::string(k.code);
    out += std::string(k.key) + "=" + code + "\r\n";
  }
  return out;
}

std::string TJxcData::ReadConfigMap() {
  std::string out;
  for (const AccountKey& k : AccountKeys()) {
    std::string code = ConfigValue(std::string(k.key));
    if (code.empty()) code = std::string(k.code);
    out += std::string(k.caption) + "=" + std::string(k.key) + "=" + code + "\r\n";
  }
  return out;
}

// ---- Operators ---------------------------------------------------------------------------

std::string TJxcData::Op_Super(const std::string& op_name, const std::string& op_pass) {
  TBaseTable& c = *Cursor;
  if (!c.Open("myUser") || !c.FindFirstValue("i_name", Trim(op_name))) return "R=0";
  if (!IsSameText(Trim(c.FieldValue("i_pass")), Trim(op_pass))) return "R=2";
  return Trim(c.FieldValue("i_power")).rfind('1', 0) == 0 ? "R=1" : "R=3";
}

std::string TJxcData::modi_pass(const std::string& name, const std::string& newpass) {
  if (Trim(name).empty()) return kNoOperatorName;
  TBaseTable& c = *Cursor;
  if (!c.Open("myUser") || !c.FindFirstValue("i_name", Trim(name))) return kNoOperator + name;
  c.SetFieldValue("i_pass", newpass);
  return "R=OK";
}

// ---- Backup, fixed books, delete -------------------------------------------------------------

std::string TJxcData::AutoBakup(const std::string& group_folder, const std::string& book,
                                int kept) {
  if (BookDb->IsOpen() && BookDb->VersionMismatch()) return "backup error";
  const std::string folder = JoinPath(group_folder, "backup");
  ForceDirectories(folder);
  const DateTimeParts d = DecodeDateTime(Now());
  char date[32];
  std::snprintf(date, sizeof date, "%d-%.2d-%.2d", d.year, d.month, d.day);
  const std::string target = JoinPath(folder, book + "_" + date + ".jbk");
  if (FileExists(target)) return "";
  const std::string source = BookFilePath.empty() ? JoinPath(group_folder, book + ".jdb") : BookFilePath;
  if (!FileExists(source)) return "backup error:" + source;
  {
    // Copied under a temporary name that takes the day's name only when whole: a copy cut
    // short (a kill, a full disk) is never taken for the day's backup.
    PartBook part(target, part_ext::kJxcBackup);
    part.Clear();
    // The file is copied as it is: what it holds of durable commands goes in first (what a
    // crash left in its log, when no object has it open).
    BookDb->Settle();
    if (!BookDb->IsOpen()) SettleBookFiles(source);
    if (!CopyFileTo(source, part.part(), true) || !part.Place()) return "backup error:" + source;
  }
  // Pruning: the daily backups of this book beyond the kept count go, oldest first. Names
  // with anything after their date are the user's own copies and are left alone.
  if (kept < 1) kept = 1;
  std::vector<std::string> daily;
  for (const DirEntry& e : ListDir(folder, book + "*.jbk")) {
    if (e.is_dir) continue;
    const std::string stem = e.name.substr(0, e.name.size() - 4);
    if (stem.size() <= book.size() + 1 || !IsSameText(stem.substr(0, book.size()), book) ||
        stem[book.size()] != '_') {
      continue;
    }
    if (ParseBackupName(e.name, book) == 1) daily.push_back(e.name);
  }
  std::sort(daily.begin(), daily.end());
  const std::string made = book + "_" + date + ".jbk";
  for (size_t i = 0; daily.size() - i > static_cast<size_t>(kept) && i < daily.size(); ++i) {
    if (IsSameText(daily[i], made)) continue;
    DeleteFileAt(JoinPath(folder, daily[i]));
  }
  return "backup ok," + target;
}

std::string TJxcData::set_fixed_book(const std::string& group_folder, const std::string& book,
                                     const std::string& code) {
  const std::string file = JoinPath(group_folder, kFixedBookFile);
  // The reply tells of a change on the disk (an empty reply: the disk failed).
  if (FileExists(file)) return DeleteFileAt(file, Durability::kSynced) ? kFixedCleared : "";
  return WriteWholeFile(file, book + "\t" + code + "\r\n") ? kFixedSet : "";
}

std::string TJxcData::set_fixed_db(const std::string& group_folder, const std::string& book,
                                   const std::string& put) {
  const std::string file = JoinPath(group_folder, kFixedDbFile);
  // "1" tells of the change on the disk (an empty reply: the disk failed).
  const bool done = put == "1" ? WriteWholeFile(file, book + "\r\n")
                               : DeleteFilesForGood({file});
  return done ? "1" : "";
}

std::string TJxcData::get_FixedBook(const std::string& group_folder) {
  return FixedBookText(group_folder);
}

std::string TJxcData::DeleteData(const std::string& book_file) {
  // The flags stay as they are: the caller holds the object until the book is gone.
  CloseFiles();
  // Gone for good before the reply says so (the log first: none is left beside no book; then
  // the journal, on the disk before the book goes: none is left alone for a new book of the
  // name).
  DeleteBookLogFiles(book_file);
  const bool gone =
      DeleteFilesForGood({JournalPathOf(book_file)}) && DeleteFilesForGood({book_file});
  DBName.clear();
  return gone ? "R=OK" : "";
}

// ---- Size summary ------------------------------------------------------------------------

std::string TJxcData::DB_Info() {
  struct Line {
    const char* caption;
    const char* head;
    const char* detail;  // nullptr: one count
    int kind;  // 0 none, 1 master data (word), 2 bills, 3 accounts, 4 points / stored value
    const char* word;
  };
  static const Line kLines[] = {
      {"商品编号：", "wareno", nullptr, 1, "编号"}, {"商品类型：", "mytype", nullptr, 0, ""},
      {"商品期初数：", "bg", nullptr, 0, ""},      {"客户：", "client", nullptr, 1, "客户"},
      {"供货商：", "provider", nullptr, 1, "供货商"}, {"往来类型：", "wltype", nullptr, 0, ""},
      {"员工：", "employee", nullptr, 1, "员工"},   {"部门：", "dept", nullptr, 0, ""},
      {"进销存单据：", "libio", "lib", 2, "单据"},  {"订货单据：", "ordio", "ord", 2, "单据"},
      {"应收款单据：", "wsio", "ws", 2, "单据"},    {"应付款单据：", "wfio", "wf", 2, "单据"},
      {"费用单据：", "feeio", "fee", 2, "单据"},    {"帐户：", "accname", "acc", 3, "数据"},
      {"积分：", "JF", nullptr, 4, "数据"},         {"储值：", "Val", nullptr, 4, "数据"},
      {"项目：", "proj", nullptr, 0, ""},           {"仓库：", "libname", nullptr, 0, ""},
      {"结算方式：", "mode", nullptr, 0, ""},       {"摘要：", "mymemo", nullptr, 0, ""},
  };
  std::string out;
  long total = 0;
  bool heavy = false;
  auto level = [](long a, long l1, long l2, long l3) { return a > l3 ? 3 : a > l2 ? 2 : a > l1 ? 1 : 0; };
  for (const Line& l : kLines) {
    const long a = TableCount(l.head);
    const long b = l.detail ? TableCount(l.detail) : 0;
    total += a + b;
    int lv = 0;
    if (l.kind == 1) lv = level(a, 2000, 5000, 10000);
    if (l.kind == 2 || l.kind == 3) lv = std::max(level(a, 10000, 15000, 20000), level(b, 20000, 30000, 40000));
    if (l.kind == 4) lv = level(a, 10000, 15000, 20000);
    if (!out.empty()) out += "\r\n";
    out += G(l.caption) + std::to_string(a);
    if (l.detail) out += "/" + std::to_string(b);
    if (lv > 0) {
      static const char* kLevel[] = {"", "较多", "太多", "巨多"};
      out += " " + G(l.word) + G(kLevel[lv]);
      if (l.kind >= 2) heavy = true;
    }
  }
  long other = 0;
  for (const char* t : {"base1", "bom", "cb", "config", "feeitem", "libhl", "myuser"}) other += TableCount(t);
  total += other;
  out += "\r\n" + G("其他：") + std::to_string(other);
  out += "\r\n" + G("记录总数：") + std::to_string(total);
  const double mb = RoundDigits7(2, static_cast<double>(BookDb->FileSize()) / (1024.0 * 1024.0));
  out += "\r\n" + G("文件大小：") + FloatText(mb) + "M";
  if (heavy || total > 100000 || mb > 20) {
    out += "\r\n" + G("数据库较大，会影响统计查询速度") + "\r\n" + G("-->建议导出");
  }
  return out;
}

// ---- Posting status ------------------------------------------------------------------------

int TJxcData::UnpostedBillCount(int limit) {
  TBaseTable& h = *Cursor3;
  if (!h.Open("libio") || !h.First()) return 0;
  TBaseTable& t = *LookCursor;
  bool from_first = true;
  if (t.Open("libinfo") && t.Last()) {
    const std::string type = Trim(t.FieldValue("i_btype"));
    if (!type.empty() && GoLastOf2(h, "i_btype", type, "i_bno", Trim(t.FieldValue("i_bno")))) {
      from_first = false;
    }
  }
  int n = 0;
  bool ok = from_first ? h.First() : h.Next();
  for (; ok; ok = h.Next()) {
    ++n;
    if (limit >= 0 && n > limit) break;
  }
  return n;
}

std::string TJxcData::get_no_rec_bills_Count(const std::string& max) {
  return std::to_string(UnpostedBillCount(ToInt(Trim(max))));
}

std::string TJxcData::get_rec_bills_Count(const std::string& max) {
  TBaseTable& l = *Cursor3;
  if (!l.Open("lib") || !l.First()) return "0";
  TBaseTable& t = *LookCursor;
  bool ok;
  std::string type;
  if (t.Open("libinfo") && t.Last()) type = Trim(t.FieldValue("i_btype"));
  if (type.empty()) {
    ok = l.First();
  } else if (GoLastOf2(l, "i_btype", type, "i_bno", Trim(t.FieldValue("i_bno")))) {
    ok = l.Prior();
  } else {
    ok = l.Last();
  }
  const int limit = ToInt(Trim(max));
  int n = 0;
  for (; ok; ok = l.Prior()) {
    if (++n > limit) break;
  }
  return std::to_string(n);
}

std::string TJxcData::get_no_rec_bills(const std::string& bg, const std::string& count) {
  const int unposted = UnpostedBillCount(-1);
  if (unposted == 0) return "";
  if (Trim(bg) == "-1" || Trim(count) == "-1") return "1";
  TBaseTable& h = *Cursor3;
  h.Open("libio");
  // Move to the first unposted head.
  const int total = TableCount("libio");
  bool ok = h.First();
  for (int i = 0; ok && i < total - unposted; ++i) ok = h.Next();
  std::string out = "Alias=" + G("单据名\t单据号\t日期") + "\r\nField=i_btype\ti_bno\ti_date\r\nMaxCount=" +
                    std::to_string(unposted) + "\r\n__$begin_data$__\r\n";
  const int skip = ToInt(Trim(bg)), wanted = ToInt(Trim(count));
  for (int i = 0, listed = 0; ok && listed < wanted; ok = h.Next(), ++i) {
    if (i < skip) continue;
    out += Trim(h.FieldValue("i_btype")) + "\t" + Trim(h.FieldValue("i_bno")) + "\t" +
           Trim(h.FieldValue("i_date")) + "\r\n";
    ++listed;
  }
  return out;
}

std::string TJxcData::allow_bg_modified() {
  return ToInt(get_rec_bills_Count("222")) > 220 ? kTooManyPosted : "R=OK";
}

std::string TJxcData::bg_chk_lib(const std::string& txt) {
  TextList stores;
  for (const std::string& l : SplitLines(txt)) {
    if (!IsBlank(l)) stores.push_back(Trim(l));
  }
  TBaseTable& c = *Cursor;
  if (!c.Open("bg")) return "R=OK";
  TextList removed;
  int deleted = 0;
  for (bool ok = c.First(); ok;) {
    const std::string lib = Trim(c.FieldValue("i_lib"));
    bool known = false;
    for (const std::string& s : stores) known = known || IsSameText(s, lib);
    if (known) {
      ok = c.Next();
      continue;
    }
    if (deleted++ < 5 && !ListHasText(lib, removed)) removed.push_back(lib);
    if (!c.Delete()) break;
    ok = !c.Eof();
  }
  if (deleted == 0) return "R=OK";
  SortByTextOrder(removed);
  return JoinLines(removed);
}

std::string TJxcData::make_type() {
  TBaseTable& c = *Cursor;
  if (!c.Open("mytype")) return "1";
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> rows;
  for (bool ok = c.First(); ok; ok = c.Next()) {
    rows.push_back({ZeroPad(Trim(c.FieldValue("i_sno")), 6) + "\t" + Trim(c.FieldValue("i_type")),
                    {Trim(c.FieldValue("i_type")), Trim(c.FieldValue("i_kmno"))}});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return ListOrderCompare(a.first, b.first) < 0; });
  int i = 0;
  for (bool ok = c.First(); ok && i < static_cast<int>(rows.size()); ok = c.Next(), ++i) {
    c.SetFieldValue("i_type", rows[i].second.first);
    c.SetFieldValue("i_kmno", rows[i].second.second);
    c.SetFieldValue("i_sno", std::to_string(i));
  }
  return "1";
}

// ---- Posting commands ----------------------------------------------------------------------

std::string TJxcData::rec_bill() { return TJxcRec(*Cursor, *JournalCursor, *Cursor3).PostBills(); }

std::string TJxcData::rec_bg() {
  return TJxcRec(*Cursor, *JournalCursor, *Cursor3).RebuildWithOpening();
}

std::string TJxcData::rec_del_bill() {
  TBaseTable& c = *Cursor2;
  if (c.Open("libinfo")) {
    for (bool ok = c.First(); ok;) {
      if (Trim(c.FieldValue("i_smem")) == kOpening) {
        ok = c.Next();
      } else {
        if (!c.Delete()) break;
        ok = !c.Eof();
      }
    }
  }
  // The posting's own answer: a failure is not hidden behind "R=OK".
  return rec_bill();
}

std::string TJxcData::rec_bill_del(const std::string& billname, const std::string& billno) {
  TBaseTable& c = *Cursor2;
  if (c.Open("libinfo") && GoFirstOf2(c, "i_btype", billname, "i_bno", billno)) {
    c.DeleteAllFromHere();
  }
  return "R=OK";
}

std::string TJxcData::rec_bg_one(const std::string& txt) {
  const TextList lines = SplitLines(txt);
  bool any = false;
  for (const std::string& l : lines) any = any || !IsBlank(l);
  if (!any) return kEmpty;
  const std::string no = Trim(GetValueOf("i_no", lines));
  const std::string lib = Trim(GetValueOf("i_lib", lines));
  if (no.empty() || lib.empty()) return kNoCodeOrStore;
  const std::string num = Trim(GetValueOf("i_num", lines));
  // A quantity that is missing or no number is no order to delete the opening stock.
  if (!IsFloatText(num)) return "";
  TBaseTable& c = *Cursor2;
  if (!c.Open("libinfo")) return "";
  if (ToFloat(num) == 0) {
    for (bool ok = c.FindFirst2("i_no", no, "i_lib", lib); ok;
         ok = c.FindHere2("i_no", no, "i_lib", lib)) {
      if (!c.Delete()) break;
    }
    return "";
  }
  const bool existing = c.FindFirst2("i_no", no, "i_lib", lib);
  if (!existing && !c.Append()) return "";
  const std::string price = Trim(GetValueOf("i_price", lines));
  const std::string total = Trim(GetValueOf("i_total", lines));
  c.SetFieldValue("i_smem", kOpening);
  c.SetFieldValue("i_no", no);
  c.SetFieldValue("i_lib", lib);
  c.SetFieldValue("i_unit", Trim(GetValueOf("i_unit", lines)));
  c.SetFieldValue("i_num", num);
  c.SetFieldValue("i_price", price);
  c.SetFieldValue("i_total", total);
  c.SetFieldValue("i_bnum", num);
  c.SetFieldValue("i_bprice", price);
  c.SetFieldValue("i_btotal", total);
  if (existing) {
    for (bool ok = c.FindNext2("i_no", no, "i_lib", lib); ok;
         ok = c.FindHere2("i_no", no, "i_lib", lib)) {
      if (!c.Delete()) break;
    }
  }
  return "R=OK";
}

}  // namespace qirn
