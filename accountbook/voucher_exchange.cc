// Voucher exchange text: vouchers written as lines of "<name:value>" tags for another book
// or program (OutPz, OutPzFile) and read back leniently (InPz), each imported voucher
// stored through the journaled voucher save. Export writes nothing into the book.
#include <algorithm>
#include <unordered_set>

#include "accountbook/base_data.h"
#include "accountbook/book_runs.h"
#include "accountbook/stored_dates.h"
#include "accountbook/stored_numbers.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/gbk_chars.h"
#include "common/numbers.h"
#include "common/rowset_text.h"
#include "common/text.h"

namespace qirn {
namespace {

constexpr int kMostFileSuffixes = 10000;
constexpr int64_t kNoImportedVoucher = 100000;  // the first number of an import of none

// The entry tags in the order the writer puts them, with the line field of each and the
// column the reader fills (the reader's field line is kImportFields).
struct EntryTag {
  const char* tag;    // UTF-8
  const char* field;  // line field of the voucher text
  int column;         // column of the imported row
};
constexpr EntryTag kEntryTags[] = {
    {"摘要", "i_mem", 0},        {"科目代码", "i_kmno", 3},   {"输入借方", "i_j", 4},
    {"输入贷方", "i_d", 5},      {"结算方式", "i_mode", 6},   {"结算号", "i_modeno", 7},
    {"客商代码", "i_cli", 11},   {"外币", "i_wb", 12},        {"汇率", "i_x", 13},
    {"商品编码", "i_wareno", 8}, {"商品数量", "i_num", 9},    {"商品单价", "i_price", 10},
    {"项目编码", "i_projno", 15}, {"部门编码", "i_deptno", 14}, {"员工编码", "i_empno", 16},
    {"现金流量", "i_assetno", 17},
};
constexpr char kImportFields[] =
    "DF=i_mem\ti_pzh_n\ti_sno\ti_kmno\ti_j\ti_d\ti_mode\ti_modeno\ti_wareno\ti_num\t"
    "i_price\ti_cli\ti_wb\ti_x\ti_deptno\ti_projno\ti_empno\ti_assetno";

// The tag names in code page 936: the head tag, then kEntryTags in order.
struct TagNames {
  std::string head;
  std::vector<std::string> entry;
};
const TagNames& Tags() {
  static const TagNames names = [] {
    TagNames n{G("凭证"), {}};
    for (const EntryTag& t : kEntryTags) n.entry.push_back(G(t.tag));
    return n;
  }();
  return names;
}

std::string TagText(std::string_view name, std::string_view value) {
  std::string tag(1, '<');
  tag.append(name).append(1, ':').append(value).append(1, '>');
  return tag;
}

// One voucher's entry lines from its voucher text (the "DF=" names, the "DV=" rows); the
// tags of an entry in table order, each written when its field (or its group) has a value.
std::string EntryLines(const TextList& voucher) {
  std::string header, out;
  for (const std::string& line : voucher) {
    const std::string_view key = LineName(line);
    if (IsSameText(key, "DF")) header = std::string(LineValue(line));
    if (!IsSameText(key, "DV")) continue;
    const std::string row(LineValue(line));
    std::string value[std::size(kEntryTags)];
    for (size_t i = 0; i < std::size(kEntryTags); ++i)
      value[i] = TabValueByHeader(kEntryTags[i].field, header, row);
    // Entries 0 memo, 1 account, 2 debit, 3 credit, 4-5 settlement, 6 client, 7-8 foreign
    // amount, 9-11 goods, 12-15 project, department, employee, cash-flow item.
    bool put[std::size(kEntryTags)] = {};
    put[0] = !value[0].empty();
    put[1] = true;
    put[2] = ToFloat(value[2]) != 0;
    put[3] = !put[2];
    put[4] = put[5] = !value[5].empty();
    put[6] = !value[6].empty();
    put[7] = put[8] = ToFloat(value[7]) != 0;
    put[9] = put[10] = put[11] = !value[9].empty();
    for (size_t i = 12; i < std::size(kEntryTags); ++i) put[i] = !value[i].empty();
    for (size_t i = 0; i < std::size(kEntryTags); ++i)
      if (put[i]) out += TagText(Tags().entry[i], value[i]);
    out += "\r\n";
  }
  return out;
}

// The date of a head tag's value: after the first "[" up to the next "]".
std::string HeadDate(std::string_view value) {
  const size_t open = FindGbkChar(value, '[');
  if (open == std::string_view::npos) return "";
  const size_t close = FindGbkChar(value, ']', open + 1);
  return std::string(value.substr(open + 1, close == std::string_view::npos
                                                 ? std::string_view::npos
                                                 : close - open - 1));
}

}  // namespace

std::string TBaseData::OutPz(int from, int to, const std::string& type, const std::string& period,
                             bool one_pz, bool with_date, int first) {
  std::string out;
  int64_t given = 0;  // vouchers written so far: one voucher word numbers them from `first`
  auto write = [&](int64_t v) {
    const TextList voucher = SplitLines(GetPZ(IntText(v), type, period));
    const std::string app = DatasetMvApp(voucher);
    const std::string attachments = ToFloat(app) != 0 ? "{" + app + "}" : "";
    const std::string date = with_date ? DatasetMvDate(voucher) : "";
    const std::string dated = date.empty() ? "" : "[" + date + "]";
    std::string head;
    if (one_pz) {
      head = IntText(first + given) + dated + attachments;
    } else if (type == "1") {
      head = G("收款") + dated + attachments;
    } else if (type == "2") {
      head = G("付款") + dated + attachments;
    } else {
      head = G("转帐") + dated;
    }
    out += TagText(Tags().head, head) + "\r\n";
    out += EntryLines(voucher);
    out += "\r\n";
    ++given;
  };
  for (const NumberRun& run : VoucherReadRuns(*this, from, to, type, period)) {
    for (int64_t v = run.first; v <= run.last; ++v) write(v);
  }
  return out;
}

std::string TBaseData::OutPzFile(int from, int to, const std::string& type,
                                 const std::string& period, bool one_pz, bool with_date,
                                 const std::string& folder) {
  const std::string text = OutPz(from, to, type, period, one_pz, with_date, 1);
  const std::string stem = G("导出凭证-") + FormatDateByCode(0, Today());
  // The first free name is taken; when every name of the day is taken nothing is written
  // (an earlier export is never replaced). The folder is listed once; the new file is made
  // only where none stands, so an export made meanwhile is never replaced either.
  std::unordered_set<std::string> taken;
  for (const DirEntry& e : ListDir(folder, stem + "*.apz")) taken.insert(FoldedText(e.name));
  for (int n = 0; n <= kMostFileSuffixes; ++n) {
    const std::string name = n == 0 ? stem : stem + "-" + std::to_string(n);
    if (taken.count(FoldedText(name + ".apz"))) continue;
    if (WriteNewFile(JoinPath(folder, name + ".apz"), text)) return name;
    if (!FileExists(JoinPath(folder, name + ".apz"))) return "";  // the folder takes no file
  }
  return "";
}

std::string TBaseData::InPz(const std::string& period, const std::string& op,
                            const std::string& path) {
  if (period.empty() || !FileExists(path)) return "0";
  // The vouchers of the file, read whole before any is stored: a date that is no day of the
  // calendar, or an amount that is no number, refuses the import, and no voucher of it is
  // stored.
  struct Imported {
    std::string date, entries;
  };
  std::vector<Imported> vouchers;
  std::string date, entries;
  int entry_count = 0;
  auto save = [&] {
    if (entry_count == 0) return;
    vouchers.push_back({date, entries});
    entries.clear();
    entry_count = 0;
    date.clear();
  };
  for (const std::string& line : SplitLines(ReadWholeFile(path))) {
    if (IsBlank(line)) continue;
    TextList row;
    size_t mark = std::string::npos;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '<') {
        mark = i;
        continue;
      }
      if (line[i] != '>' || mark == std::string::npos) continue;
      const std::string tag = line.substr(mark + 1, i - mark - 1);
      mark = std::string::npos;
      const size_t colon = tag.find(':');
      if (colon == std::string::npos) continue;
      const std::string name = tag.substr(0, colon), value = tag.substr(colon + 1);
      if (name == Tags().head) {
        save();
        date = HeadDate(value);
        continue;
      }
      for (size_t k = 0; k < std::size(kEntryTags); ++k) {
        if (name != Tags().entry[k]) continue;
        const size_t column = static_cast<size_t>(kEntryTags[k].column);
        if (row.size() <= column) row.resize(column + 1);
        row[column] = value;
      }
    }
    // A line without an account adds no entry (its other tags go with it).
    if (row.size() <= 3 || row[3].empty()) continue;
    if (row.size() < 3) row.resize(3);
    row[2] = IntText(entry_count++);
    std::string dv = "DV=";
    for (size_t c = 0; c < row.size(); ++c) dv += (c ? "\t" : "") + row[c];
    entries += dv + "\r\n";
  }
  save();
  // Each voucher's text, its amounts and quantities read as the save reads them: one that is
  // no number refuses the import as a date that is no day does.
  TextList texts;
  for (const Imported& v : vouchers) {
    std::string refusal = DateRefusal(v.date);
    if (!refusal.empty()) return refusal;
    std::string text = "Mode=Add\r\nMV=i_pzh=0\r\nMV=i_date=" + v.date + "\r\nMV=i_make=" + op +
                       "\r\n" + kImportFields + "\r\n" + v.entries;
    refusal = ReadVoucherNumbers(BookFile.get(), text);
    if (!refusal.empty()) return refusal;
    texts.push_back(std::move(text));
  }
  int count = 0;
  int64_t first = 0, last = 0;
  for (const std::string& text : texts) {
    const std::string reply = SavePZ("0", period, text);
    if (reply.rfind("OK=", 0) == 0) {
      const int64_t n = ToInt(reply.substr(3));
      first = count == 0 ? n : std::min(first, n);
      last = n;
      ++count;
    }
  }
  // A file that held no voucher to import answers with no numbers: first 100000, last 0.
  if (count == 0) first = kNoImportedVoucher;
  return G("期间") + period + "[" + op + G("]导入") + IntText(count) + G("张凭证:") +
         IntText(first) + "-" + IntText(last);
}

}  // namespace qirn
