// Reading vouchers as voucher text: one voucher (GetPZ), a run of numbers (GetPZs), the
// line field list, the names of the codes on the lines, and the book's modified number.
// Nothing here writes to the book.
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <unordered_map>

#include "accountbook/base_data.h"
#include "common/numbers.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

constexpr char kHeads[] = "Pzh";
constexpr char kLines[] = "Pz";
constexpr char kVoucherEnd[] = "__PZ_End";
// Numbers above this read as this, as MaxPZH reads them.
constexpr double kNumberCeiling = 1e15;
// The most vouchers one read of a run answers, empty ones in gaps included.
constexpr int64_t kMaxRun = 100000;

// Head fields in the order the read writes them, after "MV=i_pzh=".
constexpr std::array<std::pair<const char*, const char*>, 8> kHeadLines = {{
    {"i_date", "I_DATE"}, {"i_make", "I_MAKE"}, {"i_chk", "I_CHK"}, {"i_rec", "I_REC"},
    {"i_manage", "I_MANAGE"}, {"i_out", "I_OUT"}, {"i_app", "I_APP"}, {"i_jpg", "I_JPG"},
}};

// The name columns after the fields of a line: the code field of the line and where its
// name is found.
struct NameColumn {
  const char* column;
  const char* line_field;
  const char* table;
  const char* code_field;
  const char* name_field;
};
constexpr std::array<NameColumn, 7> kNameColumns = {{
    {"i_km", "I_KMNO", "Subject", "I_KMNO", "I_KM"},
    {"i_warename", "I_WARENO", "Ware", "I_NO", "I_NAME"},
    {"i_cliname", "I_CLI", "Client", "I_NO", "I_NAME"},
    {"i_projname", "I_PROJNO", "Projt", "I_NO", "I_NAME"},
    {"i_assetname", "I_ASSETNO", "FlowItem", "I_NO", "I_NAME"},
    {"i_deptname", "I_DEPTNO", "Dept", "I_NO", "I_NAME"},
    {"i_empname", "I_EMPNO", "Employee", "I_NO", "I_NAME"},
}};

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

bool IsIdField(std::string_view name) {
  return IsSameText(name, "I_TYPE") || IsSameText(name, "I_PERIOD") ||
         IsSameText(name, "I_PZH");
}

// One voucher as read: its head values (empty without a head), its line rows (kept fields,
// each followed by TAB) and each line's codes of the name columns.
struct ReadVoucher {
  std::string number;
  bool has_head = false;
  std::array<std::string, kHeadLines.size()> head;
  std::vector<std::string> rows;
  std::vector<std::array<std::string, kNameColumns.size()>> codes;
};

// Positions of the line fields in the open line cursor.
struct LineLayout {
  std::vector<int> kept;                          // every field but the three ids
  std::array<int, kNameColumns.size()> code_at;   // the code field of each name column
};

LineLayout LayoutOf(const TBaseTable& lines) {
  LineLayout l;
  const auto& fields = lines.Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!IsIdField(fields[i].name)) l.kept.push_back(static_cast<int>(i));
  }
  for (size_t c = 0; c < kNameColumns.size(); ++c) {
    l.code_at[c] = lines.FieldIndex(kNameColumns[c].line_field);
  }
  return l;
}

void ReadHead(TBaseTable& heads, ReadVoucher& v) {
  v.has_head = true;
  for (size_t i = 0; i < kHeadLines.size(); ++i) v.head[i] = heads.FieldValue(kHeadLines[i].second);
}

void ReadLine(TBaseTable& lines, const LineLayout& layout, ReadVoucher& v) {
  std::string row;
  for (int i : layout.kept) {
    row += lines.FieldByIndex(i);
    row += '\t';
  }
  std::array<std::string, kNameColumns.size()> codes;
  for (size_t c = 0; c < kNameColumns.size(); ++c) {
    if (layout.code_at[c] >= 0) codes[c] = lines.FieldByIndex(layout.code_at[c]);
  }
  v.rows.push_back(std::move(row));
  v.codes.push_back(std::move(codes));
}

// "<name>=<value>" lines looked up as GetValueOf does: the first line of that name wins;
// a bare line gives an empty value.
std::unordered_map<std::string, std::string> LookupOf(const TextList& list) {
  std::unordered_map<std::string, std::string> map;
  for (const std::string& item : list) {
    size_t p = item.find('=');
    std::string name = p == std::string::npos ? item : item.substr(0, p);
    std::string value = p == std::string::npos ? std::string() : item.substr(p + 1);
    map.emplace(Upper(name), std::move(value));
  }
  return map;
}

}  // namespace

void TBaseData::FillCodeNames(const std::string& table, const std::string& code_field,
                              TextList& codes, const std::string& name_field) {
  // Bare items by code, in list order; each record fills the first bare item of its code.
  std::unordered_map<std::string, std::deque<size_t>> bare;
  for (size_t i = 0; i < codes.size(); ++i) bare[Upper(codes[i])].push_back(i);
  TBaseTable t(BookFile.get());
  if (!t.Open(table)) return;
  const int code_at = t.FieldIndex(code_field), name_at = t.FieldIndex(name_field);
  if (code_at < 0) return;
  for (; !t.Eof() && !bare.empty(); t.Next()) {
    auto it = bare.find(Upper(t.FieldByIndex(code_at)));
    if (it == bare.end()) continue;
    std::string& item = codes[it->second.front()];
    item += '=';
    item += name_at >= 0 ? t.FieldByIndex(name_at) : std::string();
    it->second.pop_front();
    if (it->second.empty()) bare.erase(it);
  }
}

// The vouchers read for one reply, with the table layout their lines were read with.
struct ReadVouchers {
  std::vector<ReadVoucher> vouchers;
  LineLayout layout;
  std::vector<std::string> line_fields;  // the names of the line table's fields
};

// Opens the line table for a read: its layout and field names.
static bool OpenLines(TBaseTable& lines, ReadVouchers& r) {
  const bool open = lines.Open(kLines);
  r.layout = LayoutOf(lines);
  for (const TableField& f : lines.Fields()) r.line_fields.push_back(f.name);
  return open;
}

// One voucher: the first matching head, then its lines in table order. The finds compare the
// number first, the cheapest test to fail.
static ReadVouchers ReadOneVoucher(TBaseData& book, const std::string& number,
                                   const std::string& type, const std::string& period) {
  ReadVouchers r;
  r.vouchers.resize(1);
  ReadVoucher& v = r.vouchers[0];
  v.number = number;
  TBaseTable heads(book.BookFile.get()), lines(book.BookFile.get());
  if (heads.Open(kHeads) && heads.FindFirst3("I_PZH", number, "I_TYPE", type, "I_PERIOD", period))
    ReadHead(heads, v);
  if (OpenLines(lines, r)) {
    for (bool ok = lines.FindFirst3("I_PZH", number, "I_TYPE", type, "I_PERIOD", period); ok;
         ok = lines.FindNext3("I_PZH", number, "I_TYPE", type, "I_PERIOD", period))
      ReadLine(lines, r.layout, v);
  }
  return r;
}

// The vouchers numbered lo..hi, cut to the highest number of the type and period (MaxPZH)
// and to kMaxRun numbers, each table read in one walk: the walk of the heads finds the highest number and keeps the
// first head of each number in the range; the walk of the lines gives each line to its
// voucher. A number matches as the same text as its decimal text.
static ReadVouchers ReadVoucherRun(TBaseData& book, int64_t lo, int64_t hi,
                                   const std::string& type, const std::string& period) {
  ReadVouchers r;
  TBaseTable heads(book.BookFile.get()), lines(book.BookFile.get());
  std::unordered_map<int64_t, ReadVoucher> head_of;
  double highest = 0;
  if (heads.Open(kHeads)) {
    const int number_at = heads.FieldIndex("I_PZH");
    for (bool ok = heads.FindFirst2("I_TYPE", type, "I_PERIOD", period); ok;
         ok = heads.FindNext2("I_TYPE", type, "I_PERIOD", period)) {
      const std::string text = heads.FieldByIndex(number_at);
      const double value = std::floor(ToFloat(text));
      if (value > highest) highest = value;
      if (value < static_cast<double>(lo) || value > static_cast<double>(hi)) continue;
      const auto n = static_cast<int64_t>(value);
      if (!IsSameText(IntText(n), text) || head_of.count(n) > 0) continue;
      ReadHead(heads, head_of[n]);
    }
  }
  hi = std::min<int64_t>(hi, static_cast<int64_t>(std::min(highest, kNumberCeiling)));
  // A gap below a far-off number must not make a reply without end.
  hi = std::min<int64_t>(hi, lo + kMaxRun - 1);
  if (hi < lo) return r;

  std::unordered_map<std::string, size_t> slot;  // number text -> voucher
  for (int64_t n = lo; n <= hi; ++n) {
    auto it = head_of.find(n);
    r.vouchers.push_back(it != head_of.end() ? std::move(it->second) : ReadVoucher());
    r.vouchers.back().number = IntText(n);
    slot.emplace(r.vouchers.back().number, r.vouchers.size() - 1);
  }
  if (OpenLines(lines, r)) {
    const int number_at = lines.FieldIndex("I_PZH");
    for (bool ok = lines.FindFirst2("I_TYPE", type, "I_PERIOD", period); ok;
         ok = lines.FindNext2("I_TYPE", type, "I_PERIOD", period)) {
      auto it = slot.find(Upper(lines.FieldByIndex(number_at)));
      if (it != slot.end()) ReadLine(lines, r.layout, r.vouchers[it->second]);
    }
  }
  return r;
}

// Writes vouchers as voucher text, with the names of the codes on their lines. The list
// form ends each voucher with CRLF "__PZ_End" CRLF.
static std::string WriteVouchers(TBaseData& book, const ReadVouchers& r, bool list_form) {
  const std::vector<ReadVoucher>& vouchers = r.vouchers;
  // The names of the codes, one fill per code field for all the vouchers.
  std::array<std::unordered_map<std::string, std::string>, kNameColumns.size()> names;
  for (size_t c = 0; c < kNameColumns.size(); ++c) {
    TextList list;
    std::unordered_map<std::string, bool> seen;
    for (const ReadVoucher& v : vouchers) {
      for (const auto& codes : v.codes) {
        if (!codes[c].empty() && seen.emplace(Upper(codes[c]), true).second)
          list.push_back(codes[c]);
      }
    }
    if (list.empty()) continue;
    book.FillCodeNames(kNameColumns[c].table, kNameColumns[c].code_field, list,
                       kNameColumns[c].name_field);
    names[c] = LookupOf(list);
  }

  std::string field_line = "DF=";
  for (int i : r.layout.kept) {
    field_line += r.line_fields[i];
    field_line += '\t';
  }
  for (const NameColumn& nc : kNameColumns) {
    field_line += nc.column;
    field_line += '\t';
  }
  field_line += "\r\n";

  std::string out;
  for (const ReadVoucher& v : vouchers) {
    out += "MV=i_pzh=";
    out += v.number;
    out += "\r\n";
    for (size_t i = 0; i < kHeadLines.size(); ++i) {
      out += "MV=";
      out += kHeadLines[i].first;
      out += '=';
      out += v.head[i];
      out += "\r\n";
    }
    out += field_line;
    for (size_t row = 0; row < v.rows.size(); ++row) {
      out += "DV=";
      out += v.rows[row];
      for (size_t c = 0; c < kNameColumns.size(); ++c) {
        const std::string& code = v.codes[row][c];
        if (!code.empty()) {
          auto it = names[c].find(Upper(code));
          if (it != names[c].end()) out += it->second;
        }
        out += '\t';
      }
      out += "\r\n";
    }
    if (list_form) {
      out += "\r\n";
      out += kVoucherEnd;
      out += "\r\n";
    }
  }
  return out;
}

std::string TBaseData::GetPZ(const std::string& number, const std::string& type,
                             const std::string& period) {
  return WriteVouchers(*this, ReadOneVoucher(*this, number, type, period), false);
}

std::string TBaseData::GetPZs(const std::string& from, const std::string& to,
                              const std::string& type, const std::string& period) {
  const int64_t lo = ToInt(from), hi = ToInt(to);
  if (hi < lo) return "";
  // Only numbers that can hold a voucher: a huge range must not tie up the book.
  const ReadVouchers r = ReadVoucherRun(*this, std::max<int64_t>(lo, 1), hi, type, period);
  if (r.vouchers.empty()) return "";
  return WriteVouchers(*this, r, true);
}

std::string TBaseData::GetPZ_Fields() {
  TBaseTable lines(BookFile.get());
  std::string out;
  if (lines.Open(kLines)) {
    for (const TableField& f : lines.Fields()) {
      if (IsIdField(f.name)) continue;
      out += f.name;
      out += '\t';
    }
  }
  for (const NameColumn& nc : kNameColumns) {
    out += nc.column;
    out += '\t';
  }
  return out;
}

std::string TBaseData::GetSysModifiedNum() { return IntText(BookFile->ModifiedNum()); }

std::string TBaseData::SetSysModifiedNum(const std::string& value) {
  BookFile->SetModifiedNum(ToInt(value));
  return IntText(BookFile->ModifiedNum());
}

}  // namespace qirn
