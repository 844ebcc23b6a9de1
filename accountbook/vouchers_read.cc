// Reading vouchers as voucher text: one voucher (GetPZ), a run of numbers (GetPZs), the
// line field list, the names of the codes on the lines, and the book's modified number.
// Nothing here writes to the book.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "accountbook/base_data.h"
#include "accountbook/book_runs.h"
#include "accountbook/voucher_index.h"
#include "common/numbers.h"
#include "common/reply_text.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

constexpr char kHeads[] = "Pzh";
constexpr char kLines[] = "Pz";
constexpr char kVoucherEnd[] = "__PZ_End";
// A run is read and written this many numbers at a time: what is held besides its text stays
// small however long the run.
constexpr int64_t kRunBatch = 1024;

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
  std::array<int, kNameColumns.size()> code_kept; // its place among the kept, -1 when not kept
};

LineLayout LayoutOf(const TBaseTable& lines) {
  LineLayout l;
  const auto& fields = lines.Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!IsIdField(fields[i].name)) l.kept.push_back(static_cast<int>(i));
  }
  for (size_t c = 0; c < kNameColumns.size(); ++c) {
    l.code_at[c] = lines.FieldIndex(kNameColumns[c].line_field);
    l.code_kept[c] = -1;
    for (size_t k = 0; k < l.kept.size() && l.code_at[c] >= 0; ++k) {
      if (l.kept[k] == l.code_at[c]) l.code_kept[c] = static_cast<int>(k);
    }
  }
  return l;
}

// What a read takes from the layout of the head table: the fields of the head lines and of
// the voucher's number, type and period.
struct HeadShape {
  std::array<int, kHeadLines.size()> head_at;
  int number_at, type_at, period_at;
};

HeadShape HeadShapeOf(const TBaseTable& heads) {
  HeadShape h;
  for (size_t i = 0; i < kHeadLines.size(); ++i)
    h.head_at[i] = heads.FieldIndex(kHeadLines[i].second);
  h.number_at = heads.FieldIndex("I_PZH");
  h.type_at = heads.FieldIndex("I_TYPE");
  h.period_at = heads.FieldIndex("I_PERIOD");
  return h;
}

// What a read takes from the layout of the line table: the line layout, the reply's field
// line and the fields of the voucher's number, type and period.
struct LineShape {
  LineLayout layout;
  std::string field_line;  // "DF=" and the names of the kept fields and the name columns
  int number_at, type_at, period_at;
};

LineShape LineShapeOf(const TBaseTable& lines) {
  LineShape s;
  s.layout = LayoutOf(lines);
  const std::vector<TableField>& fields = lines.Fields();
  s.field_line = "DF=";
  for (int i : s.layout.kept) {
    s.field_line += fields[static_cast<size_t>(i)].name;
    s.field_line += '\t';
  }
  for (const NameColumn& nc : kNameColumns) {
    s.field_line += nc.column;
    s.field_line += '\t';
  }
  s.field_line += "\r\n";
  s.number_at = lines.FieldIndex("I_PZH");
  s.type_at = lines.FieldIndex("I_TYPE");
  s.period_at = lines.FieldIndex("I_PERIOD");
  return s;
}

// The shape of a cursor's table, made once per layout: each thread keeps the shape it made
// last with the layout it was made from (a layout stands for fixed definition bytes, so a
// table whose definitions change gets another layout and a new shape).
template <typename Shape, Shape (*Make)(const TBaseTable&)>
std::shared_ptr<const Shape> ShapeOf(const TBaseTable& t) {
  struct Kept {
    std::shared_ptr<const TableLayout> layout;
    std::shared_ptr<const Shape> shape;
  };
  thread_local Kept kept;
  const std::shared_ptr<const TableLayout>& layout = t.Layout();
  if (layout != nullptr && layout == kept.layout) return kept.shape;
  auto shape = std::make_shared<const Shape>(Make(t));
  if (layout != nullptr) kept = Kept{layout, shape};
  return shape;
}

void ReadHead(TBaseTable& heads, const HeadShape& shape, ReadVoucher& v) {
  v.has_head = true;
  for (size_t i = 0; i < kHeadLines.size(); ++i) v.head[i] = heads.FieldByIndex(shape.head_at[i]);
}

void ReadLine(TBaseTable& lines, const LineLayout& layout, ReadVoucher& v) {
  std::string& row = v.rows.emplace_back();
  row.reserve(v.rows.size() > 1 ? v.rows[v.rows.size() - 2].size() + 16 : 128);
  // Where each kept field starts in the row; a code field that is kept is taken from it.
  const size_t n = layout.kept.size();
  std::array<uint32_t, kMaxFields + 1> start_room;
  std::vector<uint32_t> start_heap;
  uint32_t* start = start_room.data();
  if (n + 1 > start_room.size()) {
    start_heap.resize(n + 1);
    start = start_heap.data();
  }
  lines.AppendFieldsByIndex(layout.kept, '\t', row, start);
  start[n] = static_cast<uint32_t>(row.size());
  auto& codes = v.codes.emplace_back();
  for (size_t c = 0; c < kNameColumns.size(); ++c) {
    const int k = layout.code_kept[c];
    if (k >= 0)
      codes[c].assign(row, start[k], start[k + 1] - start[k] - 1);
    else if (layout.code_at[c] >= 0)
      lines.AppendFieldByIndex(layout.code_at[c], codes[c]);
  }
}

// "<name>=<value>" lines looked up as GetValueOf does: the first line of that name wins;
// a bare line gives an empty value.
std::unordered_map<std::string, std::string> LookupOf(const TextList& list) {
  std::unordered_map<std::string, std::string> map;
  for (const std::string& item : list) {
    size_t p = item.find('=');
    std::string name = p == std::string::npos ? item : item.substr(0, p);
    std::string value = p == std::string::npos ? std::string() : item.substr(p + 1);
    map.emplace(FoldedText(name), std::move(value));
  }
  return map;
}

}  // namespace

void TBaseData::FillCodeNames(const std::string& table, const std::string& code_field,
                              TextList& codes, const std::string& name_field) {
  if (codes.empty()) return;
  TBaseTable t(BookFile.get());
  if (!t.Open(table)) return;
  const int code_at = t.FieldIndex(code_field), name_at = t.FieldIndex(name_field);
  if (code_at < 0) return;
  // Each record fills the first bare item of its code: the items of one code (ASCII case
  // ignored), in list order, take that code's records in table order, one each.
  const IndexDef def = {{code_field, false}};
  std::unordered_map<std::string, size_t> taken;
  for (std::string& item : codes) {
    const IndexKey key = {IndexPartOf(item, false)};
    const std::vector<int32_t> recs = t.IndexedRecords(def, key);
    size_t& k = taken[key[0].text];
    if (k >= recs.size() || !t.GoToRecord(recs[k])) continue;
    ++k;
    item += '=';
    if (name_at >= 0) t.AppendFieldByIndex(name_at, item);
  }
}

// The vouchers read for one reply, with the shape of the line table they were read with.
struct ReadVouchers {
  std::vector<ReadVoucher> vouchers;
  std::shared_ptr<const LineShape> lines;
};

// Opens the line table for a read: its layout and the field line of the reply.
static bool OpenLines(TBaseTable& lines, ReadVouchers& r) {
  const bool open = lines.Open(kLines);
  r.lines = ShapeOf<LineShape, LineShapeOf>(lines);
  return open;
}

// One voucher into r: the first matching head, then its lines in table order (the tables
// open; see OpenVoucherTables).
static void ReadVoucherInto(TBaseTable& heads, TBaseTable& lines, ReadVouchers& r,
                            const std::string& number, const std::string& type,
                            const std::string& period) {
  ReadVoucher& v = r.vouchers.emplace_back();
  v.number = number;
  if (heads.HasTable() && FindVoucherRecord(heads, period, type, number))
    ReadHead(heads, *ShapeOf<HeadShape, HeadShapeOf>(heads), v);
  if (!lines.HasTable()) return;
  const std::vector<int32_t> recs = VoucherRecords(lines, period, type, number);
  v.rows.reserve(recs.size());
  v.codes.reserve(recs.size());
  for (const int32_t rec : recs) {
    if (lines.GoToRecord(rec)) ReadLine(lines, r.lines->layout, v);
  }
}

static void OpenVoucherTables(TBaseTable& heads, TBaseTable& lines,
                              ReadVouchers& r) {
  heads.Open(kHeads);
  OpenLines(lines, r);
}

static ReadVouchers ReadOneVoucher(TBaseData& book, const std::string& number,
                                   const std::string& type, const std::string& period) {
  ReadVouchers r;
  TBaseTable heads(book.BookFile.get()), lines(book.BookFile.get());
  OpenVoucherTables(heads, lines, r);
  ReadVoucherInto(heads, lines, r, number, type, period);
  return r;
}

// Writes vouchers as voucher text after `out`, with the names of the codes on their lines. The
// list form ends each voucher with CRLF "__PZ_End" CRLF.
static void WriteVouchersTo(TBaseData& book, const ReadVouchers& r, bool list_form,
                            std::string& out) {
  const std::vector<ReadVoucher>& vouchers = r.vouchers;
  // The names of the codes, one fill per code field for all the vouchers: the distinct codes
  // (ASCII case ignored) in the order of the lines, each given "=<name>" by FillCodeNames.
  // A line's name is its code's item after the first "="; a code that holds "=" itself is
  // looked up by the text before its item's first "=", as GetValueOf reads such lists.
  constexpr uint32_t kNoItem = UINT32_MAX;
  struct Column {
    TextList list;
    bool plain = true;           // no code holds "="
    std::vector<uint32_t> item;  // per line (all vouchers, in order) its code's item (plain)
    std::unordered_map<std::string, std::string> lookup;  // when not plain
  };
  std::array<Column, kNameColumns.size()> names;
  size_t line_count = 0;
  for (const ReadVoucher& v : vouchers) line_count += v.codes.size();
  for (size_t c = 0; c < kNameColumns.size(); ++c) {
    Column& col = names[c];
    std::unordered_map<std::string, uint32_t> seen;
    size_t line = 0;
    for (const ReadVoucher& v : vouchers) {
      for (const auto& codes : v.codes) {
        const std::string& code = codes[c];
        if (!code.empty()) {
          if (col.item.empty()) col.item.assign(line_count, kNoItem);
          auto [it, added] =
              seen.try_emplace(FoldedText(code), static_cast<uint32_t>(col.list.size()));
          if (added) {
            col.list.push_back(code);
            if (code.find('=') != std::string::npos) col.plain = false;
          }
          col.item[line] = it->second;
        }
        ++line;
      }
    }
    if (col.list.empty()) continue;
    book.FillCodeNames(kNameColumns[c].table, kNameColumns[c].code_field, col.list,
                       kNameColumns[c].name_field);
    if (!col.plain) col.lookup = LookupOf(col.list);
  }

  const std::string& field_line = r.lines->field_line;
  size_t room = out.size();
  for (const ReadVoucher& v : vouchers) {
    room += 160 + field_line.size();
    for (const std::string& row : v.rows) room += row.size() + 48;
  }
  out.reserve(room);
  size_t line = 0;  // of all the vouchers' lines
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
    for (size_t row = 0; row < v.rows.size(); ++row, ++line) {
      out += "DV=";
      out += v.rows[row];
      for (size_t c = 0; c < kNameColumns.size(); ++c) {
        const std::string& code = v.codes[row][c];
        const Column& col = names[c];
        if (!code.empty() && col.plain) {
          const std::string& item = col.list[col.item[line]];
          const size_t eq = item.find('=');
          if (eq != std::string::npos) out.append(item, eq + 1, std::string::npos);
        } else if (!code.empty()) {
          auto it = col.lookup.find(FoldedText(code));
          if (it != col.lookup.end()) out += it->second;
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
}

static std::string WriteVouchers(TBaseData& book, const ReadVouchers& r, bool list_form) {
  std::string out;
  WriteVouchersTo(book, r, list_form, out);
  return out;
}

// The vouchers of the runs of numbers, each as GetPZ reads it (the number as its decimal
// text), as list-form voucher text: read and written a batch at a time into the reply's
// pieces, so that the text is made once and nothing else of the runs is held at a time but one
// batch.
static std::string WriteVoucherRuns(TBaseData& book, const std::vector<NumberRun>& runs,
                                    const std::string& type, const std::string& period) {
  ReplyText text;
  ReadVouchers r;
  TBaseTable heads(book.BookFile.get()), lines(book.BookFile.get());
  OpenVoucherTables(heads, lines, r);
  for (const NumberRun& run : runs) {
    for (int64_t from = run.first; from <= run.last; from += kRunBatch) {
      const int64_t to = std::min(run.last, from + kRunBatch - 1);
      r.vouchers.clear();
      r.vouchers.reserve(static_cast<size_t>(to - from + 1));
      for (int64_t n = from; n <= to; ++n) {
        ReadVoucherInto(heads, lines, r, IntText(n), type, period);
      }
      WriteVouchersTo(book, r, /*list_form=*/true, text.Piece());
      text.Seal();
    }
  }
  return std::move(text).Join();
}

std::string TBaseData::GetPZ(const std::string& number, const std::string& type,
                             const std::string& period) {
  return WriteVouchers(*this, ReadOneVoucher(*this, number, type, period), false);
}

std::string TBaseData::GetPZ_Marked(const std::string& number, const std::string& type,
                                    const std::string& period) {
  std::string out = GetPZ(number, type, period);
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  return out + VoucherMarkLine(VoucherMoveCount());
}

std::string TBaseData::GetPZs(const std::string& from, const std::string& to,
                              const std::string& type, const std::string& period) {
  const std::vector<NumberRun> runs = VoucherReadRuns(*this, ToInt(from), ToInt(to), type, period);
  if (runs.empty()) return "";
  return WriteVoucherRuns(*this, runs, type, period);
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
