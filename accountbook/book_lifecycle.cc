// Book lifecycle of TBaseData: creating a book from parameters and a template, importing a
// new book from an old one, upgrading into a fresh file, deleting, renaming, the size text and
// the administrator check. A new book's journal is opened, with its snapshot, at creation.
#include <algorithm>
#include <mutex>

#include "accountbook/base_data.h"
#include "accountbook/stored_dates.h"
#include "common/book_files.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/folder_walk.h"
#include "common/gbk_chars.h"
#include "common/resources.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/journal.h"
#include "tablestore/part_book.h"
#include "tablestore/table_script.h"

namespace qirn {
namespace {

constexpr char kReplyOk[] = "R=OK";
const std::string kExists = G("R=文件已经存在");
const std::string kNotOpened = G("R=没有正确打开文件");
const std::string kNotAdmin = G("R=管理员不正确");
const std::string kMissingResource = G("R=缺少资源");
const std::string kCreateInfoRow = G("建帐信息");
const std::string kNewMark = G("_新");
constexpr char kTemplateFile[] = "__modfile__.wmd";
// Creation parameters kept over the template's settings, with the lines they set.
constexpr std::pair<const char*, const char*> kCreatorsChoices[] = {{"OnePz", "OnePZ"},
                                                                    {"NewRuler", "NewRuler"}};
constexpr int kMaxUpgradeNames = 10000;

// Closes the book object's file when the writing of a new book ends before Release.
class BookBinding {
 public:
  explicit BookBinding(TBaseData& book) : book_(&book) {}
  ~BookBinding() {
    if (book_ == nullptr) return;
    book_->BookFile->Close();
    book_->BookFilePath.clear();
  }
  BookBinding(const BookBinding&) = delete;
  BookBinding& operator=(const BookBinding&) = delete;
  // Closes it now, the book written.
  void Release() {
    TBaseData* book = book_;
    book_ = nullptr;
    book->BookFile->Close();
    book->BookFilePath.clear();
  }

 private:
  TBaseData* book_;
};

// The tables whose records an imported book keeps.
const std::vector<std::string>& ImportedTables() {
  static const std::vector<std::string> t = {"ASSET",    "ASSETM", "BANKACC",  "Base1",    "Client",
                                             "Currency", "Dept",   "Employee", "FlowItem", "Memo",
                                             "MemoKM",   "Mode",   "MyUser",   "Projt",    "SITEMS",
                                             "Subject",  "Ware",   "Km_Flow"};
  return t;
}

// The templates folder is shared by every book of a group: writing the standard template
// there and loading it back is one step per process.
std::mutex& TemplateFileMutex() {
  static std::mutex mu;
  return mu;
}

// The value of a creation parameter (name before the first "=", case ignored); `found` tells
// whether the line was there at all.
std::string ParamOf(const TextList& lines, std::string_view name, bool* found = nullptr) {
  int i = IndexOfName(name, lines);
  if (found) *found = i >= 0;
  return i < 0 ? std::string() : std::string(LineValue(lines[i]));
}

// The note with its line "<key>=..." replaced by "<key>=<value>", or the line added.
std::string SetNoteLine(const std::string& note, std::string_view key, std::string_view value) {
  TextList lines = SplitLines(note);
  SetNameValue(key, value, lines);
  return JoinLines(lines);
}

// "<folder>\<name>" of a path; the folder without its trailing separator.
std::string FolderOf(const std::string& path) {
  size_t p = FindLastGbkOf(path, "\\/");
  return p == std::string::npos ? std::string() : path.substr(0, p);
}

std::string NameWithoutExt(const std::string& path) {
  size_t p = FindLastGbkOf(path, "\\/");
  std::string name = p == std::string::npos ? path : path.substr(p + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string WithExt(const std::string& path, std::string_view ext) {
  size_t slash = FindLastGbkOf(path, "\\/");
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return path + std::string(ext);
  }
  return path.substr(0, dot) + std::string(ext);
}

}  // namespace

const char* TBaseData::StandardTemplate(const std::string& zz_2013) {
  return zz_2013 == "1" ? "wmd_s" : zz_2013 == "2" ? "wmd_f" : "wmd_1";
}

std::string TBaseData::CreateBook(const std::string& templates_folder, const std::string& path,
                                  const std::string& params) {
  if (FileExists(path)) return kExists;
  const TextList p = SplitLines(params);
  // The first period starts in a month of the calendar.
  if (std::string refusal = PeriodStartRefusal(ParamOf(p, "bg_year"), ParamOf(p, "bg_mon"));
      !refusal.empty())
    return refusal;
  bool zz_given = false;
  const std::string zz_2013 = ParamOf(p, "zz_2013", &zz_given);
  const std::string modfile = ParamOf(p, "modfile");
  const std::string user = ParamOf(p, "User");
  // A template name from the client stays one name inside its folder.
  if (!modfile.empty() && !IsSafeName(modfile)) return kNotOpened;
  // A book is never made without the standard texts it is made from.
  std::vector<std::string> resources;
  if (zz_given && zz_2013.empty()) resources = SeedResources();
  if (modfile.empty()) resources.push_back(StandardTemplate(zz_2013));
  for (const std::string& name : resources) {
    if (!ResourceExists(name)) {
      ReportMissingResource(name);
      return kMissingResource + name;
    }
  }

  BookFile->Close();
  ClearDateCache();
  journal_path_.clear();
  // The book is written under a temporary name and takes its own only when whole; however
  // the writing ends, this object is not left bound to the temporary file.
  PartBook part(path, part_ext::kNewBook);
  part.Clear();
  if (!BookFile->Open(part.part(), ParamOf(p, "ver"), ParamOf(p, "verb"), "2")) {
    BookFile->Close();
    return kNotOpened;
  }
  BookFilePath = part.part();
  BookBinding binding(*this);
  CreateTables(*BookFile);

  std::string info;
  info += "User=" + user + "\r\n";
  for (int g = 0; g <= 5; ++g) {
    info +=
        "KMGrade" + std::to_string(g) + "=" + ParamOf(p, "KM_Grade" + std::to_string(g)) + "\r\n";
  }
  info += "OnePZ=" + ParamOf(p, "OnePz") + "\r\n";
  info += "NewRuler=" + ParamOf(p, "NewRuler") + "\r\n";
  info += "MoneyCode=" + ParamOf(p, "MoneyCode") + "\r\n";
  info += "MoneyName=" + ParamOf(p, "MoneyName") + "\r\n";
  info += "zz2013=" + (zz_given ? zz_2013 : std::string("0")) + "\r\n";
  WriteNewBookRows(ParamOf(p, "bg_year"), ParamOf(p, "bg_mon"), ParamOf(p, "Op_Name"),
                   ParamOf(p, "Op_Pass"), info);

  if (zz_given && zz_2013.empty()) LoadSeedTexts();

  std::string note;
  if (!modfile.empty()) {
    std::string file = JoinPath(templates_folder, modfile + ".wmd");
    if (!FileExists(file)) file = JoinPath(FolderOf(path), modfile + ".wmd");
    if (FileExists(file)) LoadScriptReplace(*own_cursor_, file);
    note = SetNoteLine(ReadBase1Note(kCreateInfoRow), "User", user);
  } else {
    const char* resource = StandardTemplate(zz_2013);
    {
      std::lock_guard<std::mutex> lock(TemplateFileMutex());
      ForceDirectories(templates_folder);
      const std::string file = JoinPath(templates_folder, kTemplateFile);
      if (SaveResToFile(resource, file)) LoadScriptReplace(*own_cursor_, file);
    }
    note = ReadBase1Note(kCreateInfoRow);
    note = SetNoteLine(note, "zz2013", zz_given ? zz_2013 : std::string("0"));
    note = SetNoteLine(note, "User", user);
  }
  // The template's row of creation settings has replaced the one written above: the choices
  // the creator made of the book's voucher words and rules are set over it again (one who
  // chose one voucher word must not get three). Its chart's code lengths and currency stay
  // the template's.
  for (const auto& [param, line] : kCreatorsChoices) {
    bool given = false;
    const std::string value = ParamOf(p, param, &given);
    if (given) note = SetNoteLine(note, line, value);
  }
  SetNote("Base1", kCreateInfoRow, note);
  // A new book has moved no voucher: a row of voucher moves that a template brought goes.
  {
    TBaseTable t(BookFile.get());
    if (t.Open("Base1")) {
      while (t.FindFirstValue("I_NAME", VoucherMovesRowName()) && t.Delete()) {
      }
    }
  }

  binding.Release();
  if (!part.Place()) return kExists;
  if (!BookFile->Open(path, "", "", "1")) {
    BookFile->Close();
    return kNotOpened;
  }
  BookFilePath = path;
  // The journal starts now, with the snapshot of the new book, so that every change after
  // creation is journaled whether or not the book is opened again.
  OpenJournalFor(path, "");
  return kReplyOk;
}

std::string TBaseData::ImportBook(const std::string& old_path, const std::string& new_path,
                                  const std::string& version2, const std::string& version1,
                                  const std::string& period, const std::string& year,
                                  const std::string& /*one_pz*/, const std::string& password,
                                  const std::string& name, const std::string& /*user*/) {
  // The old book must exist: opening it never creates a file. The new book never replaces one.
  if (!FileExists(old_path) || FileExists(new_path)) return kNotOpened;
  // The new book's first period starts in a month of the calendar, as a created book's does.
  if (std::string refusal = PeriodStartRefusal(year, period); !refusal.empty()) return refusal;
  BookFile->Close();
  ClearDateCache();
  journal_path_.clear();
  if (!BookFile->Open(old_path, version1, version2, "1")) {
    BookFile->Close();
    BookFilePath.clear();
    return kNotOpened;
  }
  BookFilePath = old_path;

  TBaseTable& t = *own_cursor_;
  bool admin = false;
  if (t.Open("MyUser")) {
    for (bool more = !t.Eof(); more && !admin; more = t.Next()) {
      admin = IsSameText(t.FieldValue("I_NAME"), name) &&
              IsSameText(t.FieldValue("I_MIMA"), password) &&
              t.FieldValue("I_POWER").rfind('1', 0) == 0;
    }
  }
  if (!admin) {
    BookFile->Close();
    BookFilePath.clear();
    return kNotAdmin;
  }

  // The new book is written under a temporary name and takes its own only when whole.
  PartBook part(new_path, part_ext::kImport);
  part.Clear();
  if (!t.SaveCompact(part.part(), ImportedTables())) {
    BookFile->Close();
    BookFilePath.clear();
    return kNotOpened;
  }
  NextBookFile->Close();
  struct CloseNext {
    TBaseDB& db;
    ~CloseNext() { db.Close(); }
  } close_next{*NextBookFile};
  if (!NextBookFile->Open(part.part(), version1, version2, "1")) {
    NextBookFile->Close();
    BookFile->Close();
    BookFilePath.clear();
    return kNotOpened;
  }
  TBaseTable& next = *NextBookCursor;
  if (next.Open("Period") && next.Append()) {
    next.SetFieldValue("I_YEAR", year);
    next.SetFieldValue("I_PERIOD", period);
  }

  // The last period's balances become period 1 of the new book.
  const int last = PeriodCount();
  for (const char* table : {"Bg", "Wl", "Usen"}) {
    if (!t.Open(table) || !next.Open(table)) continue;
    const TextList names = SplitLines(t.FieldNamesText());
    for (bool more = !t.Eof(); more; more = t.Next()) {
      if (ToInt(t.FieldValue("I_PERIOD")) != last) continue;
      if (!next.Append()) continue;
      for (const std::string& field : names) {
        if (field.empty()) continue;
        next.SetFieldValue(field, IsSameText(field, "I_PERIOD") ? "1" : t.FieldValue(field));
      }
    }
  }
  NextBookFile->Close();
  BookFile->Close();
  BookFilePath.clear();
  if (!part.Place()) return kNotOpened;
  return ReadBookFileInfo(new_path, "", "0");
}

bool TBaseData::UpgradeBook(const std::string& new_path, const std::string& version1,
                            BookProgress* progress, const std::string& version2) {
  // Copying a book into its own file would double every record.
  if (new_path.empty() || IsSameText(new_path, BookFilePath)) return false;
  if (!BookFile->IsOpen()) return false;
  TBaseDB target;
  if (!target.Open(new_path, version1, version2, "0")) {
    target.Close();
    return false;
  }
  CreateTables(target);
  CopyProgress show;
  if (progress != nullptr) {
    show = [progress](int position, int maximum) {
      if (position == 0) {
        progress->Start(maximum);
      } else if (position < 0) {
        progress->Finish();
      } else {
        progress->Step();
      }
    };
  }
  bool ok = BookFile->CopyTables(target, show);
  target.Close();
  return ok;
}

std::string TBaseData::UpgradeBookFile(const std::string& path, const std::string& version1,
                                       const std::string& version2) {
  const std::string folder = FolderOf(path);
  const std::string base = NameWithoutExt(path);
  for (int n = 1; n <= kMaxUpgradeNames; ++n) {
    const std::string name = base + kNewMark + std::to_string(n);
    const std::string file = JoinPath(folder, name + ".wdb");
    if (FileExists(file)) continue;
    // The copy is written under a temporary name and takes its own only when whole.
    PartBook part(file, part_ext::kCopy);
    part.Clear();
    return UpgradeBook(part.part(), version1, nullptr, version2) && part.Place() ? "ok=" + name
                                                                                 : "no";
  }
  return "no";
}

std::string TBaseData::DeleteData(const std::string& path) {
  // The flags stay as they are: the caller holds the object until the book is gone, and lets
  // it go then. (CloseBook would clear InUse before the files are closed.)
  BookFile->Close();
  ClearDateCache();
  // Gone for good before the reply says so: a power cut brings none of the files back. The
  // log first, so that none is ever left beside no book; then the journal, on the disk before
  // the book goes, so that a cut never leaves it alone for the next book of the name to take
  // up (a book without its journal starts a new one).
  DeleteBookLogFiles(path);
  const bool gone = DeleteFilesForGood({qirn::JournalPathOf(path)}) &&
                    DeleteFilesForGood({path, WithExt(path, ".wto")});
  DBName.clear();
  BookFilePath.clear();
  journal_path_.clear();
  return gone ? kReplyOk : "";
}

std::string TBaseData::Book_Size() {
  // The open file's own size; a closed book is looked up on disk.
  int64_t s = BookFile->IsOpen() ? BookFile->FileSize() : -1;
  if (s < 0) s = BookFilePath.empty() ? 0 : std::max<int64_t>(FileSizeOf(BookFilePath), 0);
  if (s < 1024) return std::to_string(s);
  if (s / 1024 < 1024) return std::to_string(s / 1024) + "K";
  if (s / 1048576 < 1024) return std::to_string(s / 1048576) + "M";
  return std::to_string(s / 1073741824) + "G";
}

std::string TBaseData::Op_Super(const std::string& name, const std::string& password) {
  TBaseTable& t = *own_cursor_;
  if (!t.Open("MyUser")) return "R=0";
  for (bool more = !t.Eof(); more; more = t.Next()) {
    if (IsSameText(t.FieldValue("I_NAME"), name) && IsSameText(t.FieldValue("I_MIMA"), password)) {
      return t.FieldValue("I_POWER").rfind('1', 0) == 0 ? "R=1" : "R=0";
    }
  }
  return "R=0";
}

std::string TBaseData::Book_Rename(const std::string& old_path, const std::string& new_path) {
  // The journal and the log go with their book, as in every rename (RenameBook): a journal left
  // under the old name would be taken up by the next book of that name.
  BookFile->Close();
  ClearDateCache();
  journal_path_.clear();
  SettleBookFiles(old_path);  // what a crash left in its log goes in before the name changes
  const bool ok = RenameBook(old_path, new_path) == BookRename::kRenamed;
  return ReadBookFileInfo(ok ? new_path : old_path, "", "0");
}

}  // namespace qirn
