// Rebuilding a book from its journal into a new book file: the snapshot at the journal's
// head, then every record again, the voucher saves and deletes, opening balances, base
// information, report formats and carry-forwards staged and run in period order. Staged
// voucher texts are held in memory (a year of them would be as many files, made, moved and
// read back); the rest lies in the staging place as files.
// Staged work runs before any other record runs (and at the end), so the rebuilt book is the
// book the journal made; a record that staging cannot reproduce exactly runs at once.
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <set>

#include "accountbook/base_data.h"
#include "accountbook/voucher_text.h"
#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/part_book.h"
#include "tablestore/table_script.h"

namespace qirn {

// The staging place of one rebuild and what it holds. Its files and the voucher texts held
// here are the record of the staged work; the index here says which exist, in the order they
// run.
struct RebuildStaging {
  enum class Kind { kNone, kVouchers, kBalances, kBaseInfo, kReports, kCarry };
  // A run of staged saves of one type and period: the highest number the book held when it
  // began, and its vouchers' texts, the n-th staged voucher at n - 1.
  struct Chain {
    int64_t base = 0;
    std::vector<std::string> texts;
    std::string memo;  // the lines of memo.txt not written yet
    int count() const { return static_cast<int>(texts.size()); }
  };
  std::string place;  // as the system names it
  std::string disk;   // as it lies on disk
  Kind kind = Kind::kNone;
  std::map<std::pair<int, std::string>, Chain> chains;  // (period, type)
  std::set<int> periods;  // periods with a staged balance or carry-forward
  bool base_info = false;
  TextList reports;  // format names, in the order of their first save
  std::string made_folder;  // the voucher folder made last (made once, not for every save)
};

namespace {

constexpr int kMostPeriods = 1000;

// Paths inside the staging place are the place's own: made here, spelled as made, so they go
// to the disk as they are (no lookup without regard to case).
std::string PeriodFolder(const RebuildStaging& s, int period) {
  return s.disk + "/" + IntText(period);
}
std::string TypeFolder(const RebuildStaging& s, int period, const std::string& type) {
  return PeriodFolder(s, period) + "/" + GbkToUtf8(type);
}
std::string InPlace(const std::string& folder, const char* name) { return folder + "/" + name; }

bool Exists(const std::string& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}
std::FILE* OpenIn(const std::string& file, const char* mode) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  std::FILE* f = std::fopen(file.c_str(), mode);
  if (!f) throw FileError("cannot write " + file);
  return f;
}
void Write(const std::string& file, const std::string& text, const char* mode) {
  std::FILE* f = OpenIn(file, mode);
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !ok) throw FileError("cannot write " + file);
}
void Put(const std::string& file, const std::string& text) { Write(file, text, "wb"); }
void Log(const std::string& file, const std::string& line) { Write(file, line + "\r\n", "ab"); }
std::string Take(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) throw FileError("cannot read " + file);
  std::string text;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// A period the staging place keeps: plain digits from 1 to 1000.
int StagedPeriod(const std::string& period) {
  if (!IsPlainPeriodNumber(period)) return 0;
  const int p = ToInt(period);
  return p >= 1 && p <= kMostPeriods ? p : 0;
}

// A voucher type that is also a folder name of its own.
bool StagedType(const std::string& type) {
  return IsStorableVoucherType(type) && IsSafeName(type) && type.find('.') == std::string::npos;
}

// A staged voucher saved as a new one: "Mode=Add" and "MV=i_pzh=自动" in place of its own.
std::string AsNewVoucher(const std::string& text) {
  std::string out;
  for (const std::string& line : SplitLines(text)) {
    if (IsSameText(Trim(LineName(line)), "Mode")) {
      out += "Mode=Add";
    } else if (line.size() >= 9 && IsSameText(line.substr(0, 9), "MV=i_pzh=")) {
      out += "MV=i_pzh=" + G("自动");
    } else {
      out += line;
    }
    out += "\r\n";
  }
  return out;
}

// Runs a registered handler (a worker of a subsystem above the book) as the replay would.
void RunHandler(TBaseData& book, const char* command, const std::string& para,
                const std::string& data, DateTime at) {
  ReplayHandler handler = FindReplayHandler(command);
  if (!handler) return;
  RecordClockScope clock(at);
  CommandScope scope(*book.BookFile);
  TBaseData::VoucherMoveCommand moves(book);
  handler(book, JournalRecord{command, para, data, false, ""});
  moves.Finish();
}

}  // namespace

void TBaseData::RunStagedWork(BookProgress* progress) {
  if (!Staging) return;
  RebuildStaging& s = *Staging;
  const double none = std::numeric_limits<double>::quiet_NaN();
  auto step = [progress] {
    if (progress) progress->Step();
  };
  // Each chain's count and log, kept in memory while it grew, are written before it runs.
  for (auto& [key, chain] : s.chains) {
    const std::string folder = TypeFolder(s, key.first, key.second);
    Put(InPlace(folder, "pzh.txt"), IntText(chain.count()));
    Write(InPlace(folder, "memo.txt"), chain.memo, "ab");
    chain.memo.clear();
  }
  std::set<int> periods = s.periods;
  for (const auto& [key, chain] : s.chains) periods.insert(key.first);
  for (const int p : periods) {
    const std::string period = IntText(p), folder = PeriodFolder(s, p);
    const std::string bg = InPlace(folder, "bg.txt");
    if (Exists(bg)) {
      CommandScope scope(*BookFile);
      DoRep_Bg_Save(period, Take(bg));
      step();
    }
    for (auto it = s.chains.lower_bound({p, ""}); it != s.chains.end() && it->first.first == p; ++it) {
      const std::string& type = it->first.second;
      for (const std::string& text : it->second.texts) {
        CommandScope scope(*BookFile);
        DoSavePZ(type, period, AsNewVoucher(text));
        step();
      }
    }
    const std::string year_end = InPlace(folder, "Pass_to_Next_All.txt");
    const std::string month_end = InPlace(folder, "Passto_Next.txt");
    if (Exists(year_end)) {
      const std::string date_file = InPlace(folder, "Pass_to_Next_All_date.txt");
      DateTime at = none;
      if (Exists(date_file) && !ParseDateTimeText(Trim(Take(date_file)), at)) at = none;
      RunHandler(*this, "Pass_To_Next_All", period + "," + s.place, Take(year_end), at);
      step();
    } else if (Exists(month_end)) {
      const std::vector<std::string> f = SplitCommaKeys(Trim(Take(month_end)), 3);
      RunHandler(*this, "PassTo_Next", f[0] + "," + f[1] + "," + f[2], "", none);
      step();
    }
  }
  if (s.base_info) {
    CommandScope scope(*BookFile);
    DoWriteBaseInfo(Take(InPlace(s.disk, "WriteBaseInfo.txt")));
    step();
  }
  for (size_t k = 0; k < s.reports.size(); ++k) {
    const std::string file = s.disk + "/report/" + IntText(static_cast<int64_t>(k)) + ".txt";
    if (!Exists(file)) continue;
    CommandScope scope(*BookFile);
    DoReportFormat_Save(s.reports[k], Take(file));
    step();
  }
  // The place is empty again for what the rest of the journal stages.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(s.disk, ec))
    std::filesystem::remove_all(entry.path(), ec);
  const std::string place = s.place, disk = s.disk;
  s = RebuildStaging{};
  s.place = place;
  s.disk = disk;
}

void TBaseData::StartStaging(const std::string& place) {
  std::error_code ec;
  std::filesystem::remove_all(DiskPath(place), ec);
  ForceDirectories(place);
  Staging = std::make_shared<RebuildStaging>();
  Staging->place = place;
  Staging->disk = DiskPath(place);
  StagingPlace = place;
}

bool TBaseData::StageJournalRecord(const JournalRecord& r) {
  if (!r.staging || !Staging) return false;
  RebuildStaging& s = *Staging;
  using Kind = RebuildStaging::Kind;
  // Work of another kind, and any carry-forward, runs before what is staged next.
  auto begin = [&](Kind kind) {
    if (s.kind != Kind::kNone && (s.kind != kind || kind == Kind::kCarry)) RunStagedWork(nullptr);
    s.kind = kind;
  };
  const std::string& command = r.command;

  if (IsSameText(command, "SavePZ")) {
    const size_t comma = r.para.rfind(',');
    if (comma == std::string::npos) return false;
    const std::string type = r.para.substr(0, comma), period = r.para.substr(comma + 1);
    const int p = StagedPeriod(period);
    if (p == 0 || !StagedType(type)) return false;
    const VoucherText v = ReadSavedVoucherText(r.data);
    // An update keeps what the stored voucher holds beyond its new text: it runs as it ran.
    if (v.fault != VoucherTextFault::kNone || v.mode == VoucherMode::kUpdate) return false;
    begin(Kind::kVouchers);
    // A chain's vouchers count from 1 above the highest number the book held when it began.
    RebuildStaging::Chain& chain =
        s.chains.try_emplace({p, type}, RebuildStaging::Chain{MaxPZHNumber(type, period), {}, ""})
            .first->second;
    const int64_t at = v.mode == VoucherMode::kInsert ? ToInt(v.number) : 0;
    const int64_t n = at == 0 ? chain.count() + 1 : at - chain.base;
    // An insert among the vouchers the book already held moves them: it runs at once.
    if (n < 1 || n > chain.count() + 1) return false;
    if (TypeFolder(s, p, type) != s.made_folder) {  // the type's folder, as a staged save makes it
      std::error_code ec;
      std::filesystem::create_directories(TypeFolder(s, p, type), ec);
      s.made_folder = TypeFolder(s, p, type);
    }
    chain.texts.insert(chain.texts.begin() + (n - 1), r.data);
    chain.memo += (v.mode == VoucherMode::kInsert ? "Insert" : "Add") + std::string(",pzh=") +
                  IntText(n) + "\r\n";
    // The move the live save recorded (its insert at a number), recorded in its turn.
    if (at > 0) {
      CommandScope scope(*BookFile);
      RecordVoucherMoves({VoucherMove::Inserted(type, period, at)});
    }
    return true;
  }

  if (IsSameText(command, "DeletePZH_Noop")) {
    std::vector<std::string> a = SplitJournalPara(r.para, '\t');
    a.resize(3);
    const int p = StagedPeriod(a[2]);
    auto found = s.chains.find({p, a[1]});
    if (p == 0 || s.kind != Kind::kVouchers || found == s.chains.end()) return false;
    RebuildStaging::Chain& chain = found->second;
    const int64_t n = ToInt(a[0]) - chain.base;
    // Only a voucher staged here is deleted here; any other is deleted in the book.
    if (n < 1 || n > chain.count()) return false;
    chain.memo += "delpz,pzh=" + IntText(n) + ",max=" + IntText(chain.count()) + "\r\n";
    chain.texts.erase(chain.texts.begin() + (n - 1));
    // The move the live delete recorded, recorded in its turn.
    CommandScope scope(*BookFile);
    RecordVoucherMoves({VoucherMove::Deleted(a[1], a[2], ToInt(a[0]))});
    return true;
  }

  if (IsSameText(command, "Rep_Bg_Save")) {
    const int p = StagedPeriod(r.para);
    if (p == 0) return false;
    begin(Kind::kBalances);
    Put(InPlace(PeriodFolder(s, p), "bg.txt"), r.data);
    s.periods.insert(p);
    return true;
  }

  if (IsSameText(command, "WriteBaseInfo")) {
    begin(Kind::kBaseInfo);
    Put(InPlace(s.disk, "WriteBaseInfo.txt"), r.data);
    s.base_info = true;
    return true;
  }

  if (IsSameText(command, "ReportFormat_Save")) {
    if (!IsOneLineText(r.para)) return false;
    begin(Kind::kReports);
    int k = IndexOfText(r.para, s.reports);
    const std::string folder = s.disk + "/report";
    if (k < 0) {
      k = static_cast<int>(s.reports.size());
      s.reports.push_back(r.para);
      Log(InPlace(folder, "list.txt"), IntText(k) + "=" + r.para);
    }
    Put(folder + "/" + IntText(k) + ".txt", r.data);
    return true;
  }

  if (IsSameText(command, "PassTo_Next")) {
    const int p = StagedPeriod(Trim(SplitCommaKeys(Trim(r.para), 3)[2]));
    if (p == 0) return false;
    begin(Kind::kCarry);
    Put(InPlace(PeriodFolder(s, p), "Passto_Next.txt"), r.para);
    s.periods.insert(p);
    return true;
  }

  if (IsSameText(command, "Pass_To_Next_All")) {
    const std::string period = StrBefore(",", r.para);
    const int p = StagedPeriod(period);
    if (p == 0) return false;
    begin(Kind::kCarry);
    const std::string folder = PeriodFolder(s, p);
    Put(InPlace(folder, "Pass_to_Next_All.txt"), r.data);
    Put(InPlace(folder, "Pass_to_Next_All_date.txt"), StrBefore(" ", r.time));
    s.periods.insert(p);
    PendingCarryForward = true;
    PendingCarryPeriod = period;
    return true;
  }
  return false;
}

std::string TBaseData::RebuildPartOf(const std::string& target_path) {
  return PartBook::PartPathOf(target_path, part_ext::kRebuild);
}

std::string TBaseData::RebuildPlaceOf(const std::string& target_path) {
  return target_path + ".stage";
}

bool TBaseData::DB_RestoreTo_B(const std::string& stop, const std::string& journal, bool staging,
                               BookProgress* progress, const std::string& version2,
                               const std::string& version1, const std::string& base_lines,
                               const std::string& target_path) {
  // The live book keeps its own file, journal and place in the pool: the rebuild works on a
  // book object of its own. The new book is written under a temporary name and takes its own
  // only when whole: a rebuild cut short leaves nothing that counts as a rebuilt book.
  PartBook part(target_path, part_ext::kRebuild);
  const std::string place = RebuildPlaceOf(target_path);
  auto clear_place = [&] {
    std::error_code ec;
    std::filesystem::remove_all(DiskPath(place), ec);
  };
  {
    TBaseData target;
    try {
      part.Clear();
      target.BookFile->Open(part.part(), version1, version2, "0");
      if (!target.BookFile->IsOpen()) return false;
      target.BookFilePath = part.part();
      // The new book is no book until it takes its name whole, so its commands need no undo,
      // and its writes are held and written out in large pieces rather than command by command.
      target.BookFile->DropLog();
      BookFileBatch batch(&target.BookFile->File());
      CreateTables(*target.BookFile);

      // The journal is read once and walked as views of its text: a year's journal is a
      // million lines, each of which would otherwise be a string of its own.
      const std::string journal_text = ReadWholeFile(journal);
      const std::vector<std::string_view> lines = SplitLineViews(journal_text);
      const std::string snapshot = StripExtension(journal) + ".ddd";
      DeleteFileAt(snapshot);
      const int init_end = SaveInitScriptHead(lines, snapshot);
      if (progress) {
        progress->Start(static_cast<int>(lines.size()) - init_end);
        progress->Step();
      }
      if (FileExists(snapshot)) {
        CommandScope scope(*target.BookFile);
        RunTableScript(*target.CursorA, ReadWholeFile(snapshot), ScriptMode::kAdd);
      }
      if (stop != "_init_") {
        target.StartStaging(place);
        target.ReplayJournal(stop, lines, staging, progress, init_end);
      }
      if (progress) progress->Finish();

      for (const std::string& line : SplitLines(Trim(base_lines))) {
        const std::string name(LineName(line));
        // The voucher moves are the journal's alone.
        if (name.empty() || IsVoucherMovesRowName(name)) continue;
        CommandScope scope(*target.BookFile);
        TBaseTable t(target.BookFile.get());
        if (!t.Open("Base1")) break;
        if (!t.FindFirstValue("I_NAME", name)) t.AppendValues({"I_NAME=" + name});
        t.SetFieldValue("I_NOTE", std::string(LineValue(line)));
      }
      batch.Commit();
    } catch (const std::exception&) {
      // The part goes with `part`, once the book on it is closed.
      target.CloseBook();
      clear_place();
      return false;
    }
    target.CloseBook();
  }
  clear_place();
  // An older book of the target's name is replaced only by a whole one.
  if (FileExists(target_path)) DeleteFileAt(target_path);
  return part.Place();
}

}  // namespace qirn
