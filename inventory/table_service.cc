// The generic table service of an inventory book: tables as grid text, one-column and
// one-value reads, look-ups, add / change / upsert / delete of a row, one-column lists, counts,
// next codes, key-in-use checks and the /jxc_info reads.
// Table names come from requests: they must be safe names, and the stock ledger is never
// written here (it is posting's). What only its own command writes (the bill counts and
// identities) is neither written here nor, for the counts, shown; a bill head made here gets
// its identity as a save gives one; a name or key is taken only as its field will store it, and
// a date field takes only a day of the calendar (field_rules). Operators are kept here like any
// table; their passwords are written as given and never read back through these commands. Every
// door that moves a row off its key (deletes it, gives it another key, rewrites the column)
// marks it (row_marks), and a page's change or delete is checked against those marks before
// anything is written.
#include <algorithm>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "common/pinyin.h"
#include "common/text.h"
#include "inventory/field_rules.h"
#include "inventory/helpers.h"
#include "inventory/jxc_data.h"
#include "inventory/number_rules.h"
#include "inventory/row_marks.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_log.h"

namespace qirn {
namespace {

const std::string kEmpty = G("R=空");
const std::string kKeyEmpty = G("R=关键字段值为空");
const std::string kExistsSuffix = G(" 已存在");
const std::string kMissingSuffix = G(" 不存在");
const std::string kNoKeyField = G("R=没有关键字段");
const std::string kNotAllWritten = G("R=没有完全写入");
const std::string kCannotDelete = G("R=不能删除");
const std::string kRowGone = G("R=单据不存在");
const std::string kRowChanged = G("R=单据已在别处修改");

// A table a request may name at all.
bool Readable(const std::string& table) { return IsSafeName(Trim(table)); }

// A table the generic writes may change.
bool Writable(const std::string& table) {
  const std::string t = Trim(table);
  return IsSafeName(t) && !IsSameText(t, "libinfo");
}

// Operators' passwords never leave the book through a generic read.
bool Hidden(const std::string& table, std::string_view field) {
  return IsSameText(Trim(table), "myUser") && IsSameText(field, "i_pass");
}

// Walks over the rows the generic commands see (every row but the bill counts): each move
// lands on such a row, or answers false past the end.
bool FirstShownFromHere(TBaseTable& c) {
  bool ok = !c.Eof();
  while (ok && IsOwnRow(c)) ok = c.Next();
  return ok;
}
bool FirstShown(TBaseTable& c) { return c.First() && FirstShownFromHere(c); }
bool NextShown(TBaseTable& c) { return c.Next() && FirstShownFromHere(c); }
bool LastShown(TBaseTable& c) {
  bool ok = c.Last();
  while (ok && IsOwnRow(c)) ok = c.Prior();
  return ok;
}
// The first row seen whose field holds the value (as the table store's finds compare).
bool FindShown(TBaseTable& c, std::string_view field, std::string_view value) {
  for (bool ok = c.FindFirstValue(field, value); ok; ok = c.FindNextValue(field, value)) {
    if (!IsOwnRow(c)) return true;
  }
  return false;
}

// The row a change or delete by key acts on: the first whose key field holds the trimmed value.
// A page's check finds its row through this too, so that it checks the row the door then writes.
bool FindKeyed(TBaseTable& c, const std::string& keyfield, const std::string& keyvalue) {
  return !keyfield.empty() && c.FindFirstValue(keyfield, Trim(keyvalue));
}

std::string CellOf(TBaseTable& c, const std::string& table, const std::string& field) {
  if (Hidden(table, field)) return "";
  return Trim(c.FieldValue(field));
}

// The current row's values joined by tabs (escaped: tab, CR, LF as bytes 4, 5, 6), hidden
// fields empty.
std::string RowText(TBaseTable& c, const std::string& table, bool escaped) {
  std::string out;
  for (int i = 0; i < c.FieldCount(); ++i) {
    if (i > 0) out += '\t';
    if (Hidden(table, c.Fields()[i].name)) continue;
    std::string v = c.FieldByIndex(i);
    out += escaped ? EscapeTabCrLf(v) : v;
  }
  return out;
}

std::string PairRow(TBaseTable& c, const std::string& table) {
  std::string out;
  for (int i = 0; i < c.FieldCount(); ++i) {
    if (i > 0) out += '\t';
    out += c.Fields()[i].name + "=";
    if (!Hidden(table, c.Fields()[i].name)) out += c.FieldByIndex(i);
  }
  return out;
}

struct GridPreset {
  const char* table;
  std::vector<const char*> fields;
  const char* key;
  std::vector<const char*> captions;  // UTF-8
  const char* width;
  const char* align;
  const char* hide;
};

const std::vector<GridPreset>& Presets() {
  static const std::vector<GridPreset> presets = {
      {"mode", {"i_mode", "i_kmno"}, "i_mode", {"结算方式", "对应科目"}, "200\t100", "0", nullptr},
      {"dept", {"i_dept"}, "i_dept", {"部门"}, "220", nullptr, nullptr},
      {"proj", {"i_proj", "i_name"}, "i_proj", {"项目代码", "项目名称"}, "100\t160", nullptr,
       nullptr},
      {"feeitem", {"i_fproj", "i_kmno"}, "i_fproj", {"费用项目", "对应科目"}, "160", nullptr,
       nullptr},
      {"employee",
       {"i_no", "i_name", "i_oldname", "i_gender", "i_dept", "i_from", "i_folk", "i_marry", "i_id",
        "i_career", "i_gschool", "i_edu", "i_spe", "i_addr", "i_tel", "i_born", "i_gdate",
        "i_idate", "i_email"},
       "i_no",
       {"编号", "姓名", "曾用名", "性别", "部门", "籍贯", "民族", "婚姻状况", "身份证号", "职业",
        "毕业学校", "学历", "专业", "地址", "电话", "出生日期", "毕业日期", "入职日期", "Email"},
       nullptr, nullptr, nullptr},
      {"wareno",
       {"i_no", "i_name", "i_type", "i_note", "i_kmno", "i_barcode", "i_bigcode", "i_unit",
        "i_bunit", "i_unitnum", "i_inprice", "i_outprice", "i_outpri1", "i_tprice", "i_defpri",
        "i_outpri2", "i_outpri3", "i_outpri4", "i_outpri5", "i_outpri6", "i_pno", "i_app",
        "i_made"},
       "i_no",
       {"编号", "名称", "类型", "规格", "对应科目", "条码(小包装)", "条码(大包装)",
        "计量单位(小包装)", "(大包装)", "(包装系数)", "成本价", "零售价", "优惠价", "特价",
        "最低限价", "1级会员价", "2级会员价", "3级会员价", "4级会员价", "5级会员价", "批文号",
        "附注", "厂家"},
       nullptr, nullptr, nullptr},
      {"client",
       {"i_no", "i_name", "i_type", "i_man", "i_tel", "i_mobile", "i_fax", "i_addr", "i_post",
        "i_bankno", "i_bankname", "i_bank", "i_url", "i_email", "i_mem", "i_grade", "i_pass",
        "i_lost", "i_openid"},
       "i_no",
       {"编号", "名称", "类型", "联系人", "电话", "手机", "税号", "地址", "邮编", "银行帐号",
        "银行户名", "开户行", "网址", "Email", "备注", "会员等级", "会员密码", "会员是否挂失",
        "绑定微信"},
       nullptr, nullptr, "i_pass"},
      {"provider",
       {"i_no", "i_name", "i_type", "i_man", "i_tel", "i_mobile", "i_fax", "i_addr", "i_post",
        "i_bankno", "i_bankname", "i_bank", "i_url", "i_email", "i_mem"},
       "i_no",
       {"编号", "名称", "类型", "联系人", "电话", "手机", "税号", "地址", "邮编", "银行帐号",
        "银行户名", "开户行", "网址", "Email", "备注"},
       nullptr, nullptr, nullptr},
  };
  return presets;
}

std::string Joined(const std::vector<const char*>& items, bool gbk) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += '\t';
    out += gbk ? G(items[i]) : std::string(items[i]);
  }
  return out;
}

// The value of a txt line by name (case ignored); found tells whether the line exists.
std::string TxtValue(const TextList& lines, std::string_view name, bool* found = nullptr) {
  for (const std::string& l : lines) {
    if (IsSameText(Trim(LineName(l)), name)) {
      if (found) *found = true;
      return std::string(LineValue(l));
    }
  }
  if (found) *found = false;
  return "";
}

// Writes the txt lines naming fields of the table into the current row; the count written.
int WriteLines(TBaseTable& c, const TextList& lines) {
  int n = 0;
  for (const std::string& l : lines) {
    const std::string name = Trim(LineName(l));
    if (name.empty() || c.FieldIndex(name) < 0) continue;
    if (c.SetFieldValue(name, LineValue(l))) ++n;
  }
  return n;
}

// A row matches the filter when the filter occurs in it or in its pinyin initials (letter
// case ignored).
bool RowMatches(const std::string& row, const std::string& filter) {
  if (filter.empty()) return true;
  std::string up_row = row, up_filter = filter;
  for (char& ch : up_row) ch = (ch >= 'a' && ch <= 'z') ? ch - 32 : ch;
  for (char& ch : up_filter) ch = (ch >= 'a' && ch <= 'z') ? ch - 32 : ch;
  return up_row.find(up_filter) != std::string::npos ||
         PinyinInitials(up_row).find(up_filter) != std::string::npos;
}

}  // namespace

std::string TJxcData::get_table_Text(const std::string& table) {
  TBaseTable& c = *Cursor;
  if (!Readable(table) || !c.Open(Trim(table))) return "";
  const GridPreset* preset = nullptr;
  for (const GridPreset& p : Presets()) {
    if (IsSameText(Trim(table), p.table)) preset = &p;
  }
  std::vector<std::string> cols;
  if (preset) {
    for (const char* f : preset->fields) cols.push_back(f);
  } else {
    for (const TableField& f : c.Fields()) cols.push_back(f.name);
  }
  std::string out;
  if (preset && preset->align) out += std::string("Align=") + preset->align + "\r\n";
  if (preset && !preset->captions.empty()) out += "Alias=" + Joined(preset->captions, true) + "\r\n";
  out += "t_auto=" + std::to_string(c.Entry().Changes()) + "\r\n";
  out += "Field=";
  for (size_t i = 0; i < cols.size(); ++i) out += (i ? "\t" : "") + cols[i];
  out += "\r\n";
  if (preset && preset->width) out += std::string("Width=") + preset->width + "\r\n";
  if (preset && preset->hide) out += std::string("hide=") + preset->hide + "\r\n";
  out += "__$begin_data$__\r\n";
  // Rows sorted by the key and then the whole row (case ignored); equal rows are all kept.
  std::vector<std::pair<std::string, std::string>> rows;
  for (bool ok = FirstShown(c); ok; ok = NextShown(c)) {
    std::string row;
    for (size_t i = 0; i < cols.size(); ++i) {
      if (i) row += '\t';
      if (c.FieldIndex(cols[i]) >= 0) row += CellOf(c, table, cols[i]);
    }
    std::string sort = preset ? CellOf(c, table, preset->key) + "\t" + row : row;
    rows.emplace_back(std::move(sort), std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return ListOrderCompare(a.first, b.first) < 0;
  });
  for (const auto& r : rows) out += r.second + "\r\n";
  return out;
}

std::string TJxcData::get_table_bg_Text(const std::string& table, const std::string& lib) {
  TBaseTable& c = *Cursor;
  if (!Readable(table) || !c.Open(Trim(table))) return "";
  std::string out = "Field=" + c.FieldNamesRow() + "\r\n__$begin_data$__\r\n";
  for (bool ok = FirstShown(c); ok; ok = NextShown(c)) {
    if (!IsSameText(Trim(c.FieldValue("i_lib")), Trim(lib))) continue;
    if (IsBlank(c.FieldValue("i_no"))) continue;
    out += RowText(c, table, false) + "\r\n";
  }
  return out;
}

std::string TJxcData::get_table_list_one(const std::string& table, const std::string& keyfield) {
  TBaseTable& c = *Cursor;
  if (!Readable(table) || !c.Open(Trim(table))) return "";
  std::string out;
  for (bool ok = FirstShown(c); ok; ok = NextShown(c)) out += CellOf(c, table, keyfield) + "\r\n";
  return out;
}

std::string TJxcData::get_field_first_value(const std::string& table, const std::string& field) {
  TBaseTable& c = *Cursor;
  if (!Readable(table) || !c.Open(Trim(table)) || !FirstShown(c)) return "";
  return CellOf(c, table, field);
}

std::string TJxcData::get_field_value(const std::string& table, const std::string& keyfield,
                                      const std::string& keyvalue, const std::string& field) {
  TBaseTable& c = *Cursor;
  if (!Readable(table) || !c.Open(Trim(table))) return "";
  if (!FindShown(c, keyfield, Trim(keyvalue))) return "";
  const std::string sep = FindListSeparator(field);
  if (sep.empty()) return CellOf(c, table, field);
  TextList parts;
  for (const std::string& f : SplitStr(sep, field)) {
    std::string v = CellOf(c, table, f);
    if (!v.empty()) parts.push_back(v);
  }
  return JoinNonEmpty("-", parts);
}

std::string TJxcData::Look_table_V(const std::string& table, const std::string& keyfield,
                                   const std::string& keyv, const std::string& field) {
  TBaseTable& c = *LookCursor;
  if (!Readable(table) || !c.Open(Trim(table))) return "";
  if (!FindShown(c, keyfield, Trim(keyv))) return "";
  return CellOf(c, table, field);
}

std::string TJxcData::Look_table_NV_TabStr(const std::string& table, const std::string& field,
                                           const std::string& value) {
  TBaseTable& c = *Cursor;
  if (!Readable(table) || !c.Open(Trim(table))) return "";
  if (!FindShown(c, field, Trim(value))) return "";
  return PairRow(c, table);
}

std::string TJxcData::Look_table_NV_TabStr3(const std::string& table, const std::string& field1,
                                            const std::string& field2, const std::string& field3,
                                            const std::string& value) {
  TBaseTable& c = *Cursor;
  if (!Readable(table) || !c.Open(Trim(table))) return "";
  const std::string v = Trim(value);
  std::string out;
  for (bool ok = FirstShown(c); ok; ok = NextShown(c)) {
    bool hit = IsSameText(Trim(c.FieldValue(field1)), v);
    if (!hit && !field2.empty()) hit = IsSameText(Trim(c.FieldValue(field2)), v);
    if (!hit && !field3.empty()) hit = IsSameText(Trim(c.FieldValue(field3)), v);
    if (hit) out += PairRow(c, table) + "\r\n";
  }
  return out;
}

std::string TJxcData::table_add(const std::string& table, const std::string& keyfield,
                                const std::string& typed) {
  TextList lines = NonBlankLines(typed);
  if (lines.empty()) return kEmpty;
  TBaseTable& c = *Cursor;
  if (!Writable(table) || !c.Open(Trim(table))) return "R=NO";
  const TextList keys = keyfield.empty() ? TextList{} : TextList{keyfield};
  if (std::string no = GenericWriteRefusal(c, lines, false, keys); !no.empty()) return no;
  // Amounts, quantities and prices are stored, and journaled, as the numbers they read.
  std::string txt = typed;
  if (std::string no = ReadLineNumbersOf(c, txt); !no.empty()) return no;
  lines = NonBlankLines(txt);
  if (!keyfield.empty()) {
    const std::string key = c.StoredValue(keyfield, TxtValue(lines, keyfield));
    if (key.empty()) return kKeyEmpty;
    if (c.FindFirstValue(keyfield, key)) return "R=" + key + kExistsSuffix;
  }
  CommandScope scope(*BookDb);
  if (!JournalCursor->WriteJournal("table_add", Trim(table) + "," + keyfield, txt)) return "R=NO";
  // A row that could not be added is no row added: the record goes with it.
  if (!c.Append()) {
    scope.Rollback();
    return "R=NO";
  }
  WriteLines(c, lines);
  if (std::string no = GiveHeadIdentity(c); !no.empty()) {
    scope.Rollback();
    return no;
  }
  JournalCursor->WriteJournalSize();
  scope.Commit();
  return "R=OK";
}

std::string TJxcData::table_mod(const std::string& table, const std::string& keyfield,
                                const std::string& oldkeyvalue, const std::string& typed) {
  TextList lines = NonBlankLines(typed);
  if (lines.empty()) return kEmpty;
  TBaseTable& c = *Cursor;
  if (!Writable(table) || !c.Open(Trim(table))) return "R=NO";
  // A change that names no key cannot find its row: refused rather than reported done.
  if (keyfield.empty()) return kNoKeyField;
  const std::string old_key = Trim(oldkeyvalue);
  // The new key as the row will hold it: one its field would cut is refused for what it is.
  const std::string given_key = TxtValue(lines, keyfield);
  if (std::string no = LongNameRefusal(c, keyfield, given_key); !no.empty()) return no;
  const std::string new_key = c.StoredValue(keyfield, given_key);
  if (!IsSameText(new_key, old_key) && !new_key.empty() && FindShown(c, keyfield, new_key)) {
    return "R=" + new_key + kExistsSuffix;
  }
  if (!FindKeyed(c, keyfield, old_key)) return "R=" + old_key + kMissingSuffix;
  if (std::string no = GenericWriteRefusal(c, lines, true, {keyfield}); !no.empty()) return no;
  std::string txt = typed;
  if (std::string no = ReadLineNumbersOf(c, txt); !no.empty()) return no;
  lines = NonBlankLines(txt);
  if (!JournalCursor->WriteJournal("table_mod", Trim(table) + "," + keyfield + "," + oldkeyvalue,
                                   txt)) {
    return "R=NO";
  }
  FindKeyed(c, keyfield, old_key);
  // A row given another key leaves the one it had: a page that read it under that key finds it
  // gone, whatever row takes the key later.
  RowMarkStep step(table);
  bool rekeyed = false;
  TxtValue(lines, keyfield, &rekeyed);
  rekeyed = rekeyed && !IsSameText(new_key, Trim(c.FieldValue(keyfield)));
  if (rekeyed) step.KeyLeaves(keyfield, c.FieldValue(keyfield));
  WriteLines(c, lines);
  step.Record(*BookDb);
  JournalCursor->WriteJournalSize();
  return "R=OK";
}

std::string TJxcData::table_mod_unchanged(const std::string& table, const std::string& keyfield,
                                          const std::string& oldkeyvalue, const std::string& txt,
                                          const std::string& as_read, const std::string& mark) {
  if (std::string stale = RowReadRefusal(table, keyfield, oldkeyvalue, as_read, mark);
      !stale.empty()) {
    return stale;
  }
  return table_mod(table, keyfield, oldkeyvalue, txt);
}

std::string TJxcData::table_mod_add(const std::string& table, const std::string& keyfields,
                                    const std::string& typed) {
  if (NonBlankLines(typed).empty()) return kEmpty;
  if (Trim(keyfields).empty()) return kNoKeyField;
  TBaseTable& c = *Cursor;
  if (!Writable(table) || !c.Open(Trim(table))) return "R=NO";
  // Read before anything else looks at them: an opening amount "1,200" is no zero that would
  // remove its row.
  std::string txt = typed;
  if (std::string no = ReadLineNumbersOf(c, txt); !no.empty()) return no;
  const TextList lines = NonBlankLines(txt);
  const std::string sep = FindListSeparator(keyfields);
  const TextList keys = sep.empty() ? TextList{Trim(keyfields)} : SplitStr(sep, keyfields);
  // The row is found by its keys as it holds them: a key its field would cut names another row.
  std::vector<std::string> conds;
  for (const std::string& k : keys) {
    const std::string given = TxtValue(lines, k);
    if (std::string no = LongNameRefusal(c, k, given); !no.empty()) return no;
    conds.push_back(k + "=" + c.StoredValue(k, given));
  }
  // Every key must be given, or the row written would not be the one meant.
  int named = 0;
  for (const std::string& l : lines) {
    if (c.FieldIndex(Trim(LineName(l))) >= 0) ++named;
  }
  for (const std::string& k : keys) {
    bool found = false;
    TxtValue(lines, k, &found);
    if (!found || c.FieldIndex(k) < 0) return kNotAllWritten;
  }
  if (named < static_cast<int>(keys.size())) return kNotAllWritten;
  // An opening balance given as zero removes its row; one that omits the amount is an update.
  const std::string t = Trim(table);
  const char* amount = IsSameText(t, "bg") ? "i_num"
                       : (IsSameText(t, "wsbg") || IsSameText(t, "wfbg")) ? "i_total"
                                                                           : nullptr;
  bool given = false;
  const std::string amount_text = amount ? Trim(TxtValue(lines, amount, &given)) : "";
  const bool removes = amount && given && ToFloat(amount_text) == 0;
  const bool found = c.FilterFirst(conds);
  const std::string no = removes ? (found ? OwnRowRefusal(c) : std::string())
                                 : GenericWriteRefusal(c, lines, found, keys);
  if (!no.empty()) return no;
  CommandScope scope(*BookDb);
  if (!JournalCursor->WriteJournal("table_mod_Add", Trim(table) + "," + keyfields, txt)) {
    return "R=NO";
  }
  if (removes) {
    if (c.FilterFirst(conds)) {
      RowMarkStep step(table);
      step.RowLeaves(c);
      c.Delete();
      step.Record(*BookDb);
    }
  } else {
    const bool made = !c.FilterFirst(conds) && c.Append();
    WriteLines(c, lines);
    // A bill head made here is a bill like any other: it gets its identity.
    if (std::string none = made ? GiveHeadIdentity(c) : std::string(); !none.empty()) {
      scope.Rollback();
      return none;
    }
  }
  JournalCursor->WriteJournalSize();
  scope.Commit();
  return "R=OK";
}

std::string TJxcData::table_del(const std::string& table, const std::string& keyfield,
                                const std::string& keyvalue) {
  TBaseTable& c = *Cursor;
  if (!Writable(table) || !c.Open(Trim(table))) return kCannotDelete;
  if (!FindKeyed(c, keyfield, keyvalue)) return kCannotDelete;
  if (std::string no = OwnRowRefusal(c); !no.empty()) return no;
  if (!JournalCursor->WriteJournal("table_del", Trim(table) + "," + keyfield, keyvalue)) {
    return kCannotDelete;
  }
  FindKeyed(c, keyfield, keyvalue);
  RowMarkStep step(table);
  step.RowLeaves(c);
  c.Delete();
  step.Record(*BookDb);
  JournalCursor->WriteJournalSize();
  return "R=OK";
}

std::string TJxcData::RowMark() { return std::to_string(RowMarkGeneration(*BookDb)); }

std::string TJxcData::RowReadRefusal(const std::string& table, const std::string& keyfield,
                                     const std::string& keyvalue, const std::string& as_read,
                                     const std::string& mark) {
  TBaseTable& c = *Cursor;
  if (!Writable(table) || !c.Open(Trim(table)) || keyfield.empty()) return "";
  // A row moved off the key since the page read it (deleted, given another key, its table
  // rewritten) is gone, whatever row holds the key now: the marks say so, not the row's text.
  if (!mark.empty()) {
    const std::string m = Trim(mark);
    const int64_t since = IsDigits(m) && m.size() <= 18 ? std::stoll(m) : -1;
    if (RowLeftSince(*BookDb, since, table, keyfield, Trim(keyvalue))) return kRowGone;
  }
  if (!FindKeyed(c, keyfield, keyvalue)) return kRowGone;
  for (const std::string& l : NonBlankLines(as_read)) {
    const std::string field = Trim(LineName(l));
    if (c.FieldIndex(field) >= 0 && CellOf(c, table, field) != Trim(LineValue(l))) {
      return kRowChanged;
    }
  }
  return "";
}

std::string TJxcData::table_del_unchanged(const std::string& table, const std::string& keyfield,
                                          const std::string& keyvalue, const std::string& as_read,
                                          const std::string& mark) {
  // Checked before the journal record: a refused delete leaves none.
  if (std::string stale = RowReadRefusal(table, keyfield, keyvalue, as_read, mark);
      !stale.empty()) {
    return stale;
  }
  return table_del(table, keyfield, keyvalue);
}

std::string TJxcData::set_table_list_one(const std::string& table, const std::string& keyfield,
                                         const std::string& typed) {
  TBaseTable& c = *Cursor;
  if (!Writable(table) || !c.Open(Trim(table)) || c.FieldIndex(keyfield) < 0) return "NO";
  std::string txt = typed;
  if (std::string no = ReadColumnNumbersOf(c, keyfield, txt); !no.empty()) return no;
  TextList keys;
  for (const std::string& l : SplitLines(txt)) {
    if (!IsBlank(l)) keys.push_back(Trim(l));
  }
  if (std::string no = ColumnWriteRefusal(c, keyfield, keys); !no.empty()) return no;
  CommandScope scope(*BookDb);
  if (!JournalCursor->WriteJournal("set_table_list_one", Trim(table) + "," + keyfield, txt)) {
    return "NO";
  }
  // Each listed key keeps the other fields of the row that held it before, so that a removed
  // or moved entry does not shift the other columns onto the wrong names. The rows only their
  // own command writes (the bill counts) stay as they are, listed or not. A key no row held
  // makes a new row: in a bill head table, a bill with an identity of its own.
  std::vector<std::string> old_rows;
  std::vector<bool> used;
  const int key_index = c.FieldIndex(keyfield);
  const std::string identity = IsBillHeadTable(c.TableName()) ? BillIdentityField(c) : "";
  const int identity_index = identity.empty() ? -1 : c.FieldIndex(identity);
  for (bool ok = FirstShown(c); ok; ok = NextShown(c)) old_rows.push_back(c.RecordAsRow());
  used.assign(old_rows.size(), false);
  std::vector<std::string> new_rows;
  for (const std::string& k : keys) {
    if (IsOwnRowKey(c, keyfield, k)) continue;
    std::string row;
    for (size_t i = 0; i < old_rows.size() && row.empty(); ++i) {
      if (!used[i] && IsSameText(Trim(TabField(old_rows[i], key_index)), k)) {
        used[i] = true;
        row = SetTabField(old_rows[i], key_index, k);
      }
    }
    if (row.empty()) {
      row = SetTabField("", key_index, k);
      if (identity_index >= 0) {
        const std::string given = NewBillIdentity(c.TableName());
        if (given.empty()) {
          scope.Rollback();
          return NoBillIdentityRefusal();
        }
        row = SetTabField(row, identity_index, given);
      }
    }
    new_rows.push_back(row);
  }
  // The rows whose keys are not listed leave the table (a twin of a listed key too).
  RowMarkStep step(table);
  for (size_t i = 0; i < old_rows.size(); ++i) {
    if (!used[i]) step.RowLeaves(c, SplitStr("\t", old_rows[i]));
  }
  bool ok = FirstShown(c);
  for (const std::string& row : new_rows) {
    if (!ok) ok = c.Append();
    if (!ok) break;
    c.SetFromRow(row);
    ok = NextShown(c);
  }
  while (ok && c.Delete()) ok = FirstShownFromHere(c);
  step.Record(*BookDb);
  JournalCursor->WriteJournalSize();
  scope.Commit();
  return "OK";
}

std::string TJxcData::Table_New_No(const std::string& table, const std::string& nofield) {
  TBaseTable& c = *Cursor;
  if (!Readable(table) || !c.Open(Trim(table)) || !LastShown(c)) return "1";
  return IncCodeNumber(Trim(c.FieldValue(nofield)), 0);
}

std::string TJxcData::if_table_empty(const std::string& table) {
  TBaseTable& c = *Cursor;
  if (!Readable(table) || !c.Open(Trim(table)) || !FirstShown(c)) return "R=OK";
  return "R=NO";
}

std::string TJxcData::get_Table_t_auto(const std::string& table) {
  TBaseTable& c = *Cursor;
  if (!Readable(table) || !c.Open(Trim(table))) return "";
  return std::to_string(c.Entry().Changes());
}

int TJxcData::TableCount(const std::string& table) {
  TBaseTable& c = *Cursor;
  if (!Readable(table) || !c.Open(Trim(table))) return 0;
  const int n = c.Entry().RecordCount();
  return n < 0 ? 0 : n;
}

std::string TJxcData::get_table_count(const std::string& table) {
  int n = TableCount(table);
  TBaseTable& c = *Cursor;  // on the table when it has one
  if (n > 0 && HoldsOwnRows(c)) {
    for (bool ok = c.First(); ok; ok = c.Next()) n -= IsOwnRow(c) ? 1 : 0;
  }
  return std::to_string(n);
}

std::string TJxcData::FieldIdx(const std::string& table, const std::string& field) {
  TBaseTable& c = *JournalCursor;
  if (!Readable(table) || !c.Open(Trim(table))) return "-1";
  return std::to_string(c.FieldIndex(field));
}

std::string TJxcData::key_used(const std::string& mode, const std::string& key) {
  struct Probe {
    const char* table;
    const char* field;
    const char* reply;  // UTF-8
  };
  struct Mode {
    const char* mode;
    std::vector<Probe> probes;
  };
  static const std::vector<Mode> kModes = {
      {"wareno", {{"bg", "i_no", "R=期初数已使用"}, {"lib", "i_no", "R=进销存单据已使用"},
                  {"ord", "i_no", "R=订货单据已使用"}}},
      {"lib", {{"bg", "i_lib", "R=期初数已使用"}, {"lib", "i_lib", "R=进销存单据已使用"},
               {"libio", "i_inlib", "R=进销存单据已使用"},
               {"libio", "i_outlib", "R=进销存单据已使用"}}},
      {"type", {{"wareno", "i_type", "R=商品编号已使用"}}},
      {"wltype", {{"client", "i_type", "R=客户编号已使用"},
                  {"provider", "i_type", "R=供货商编号已使用"}}},
      {"dept", {{"employee", "i_dept", "R=员工编号已使用"}}},
      {"make", {{"libio", "i_make", "R=进销存单据已使用"}, {"wsio", "i_make", "R=应收类单据已使用"},
                {"wfio", "i_make", "R=应付类单据已使用"}, {"feeio", "i_make", "R=费用类单据已使用"},
                {"ordio", "i_make", "R=订货类单据已使用"}}},
      {"proj", {{"libio", "i_proj", "R=进销存单据已使用"}}},
      {"client", {{"libio", "i_cli", "R=进销存单据已使用"}, {"wsbg", "i_no", "R=应收期初数已使用"},
                  {"ws", "i_no", "R=应收单据已使用"}}},
      {"provider", {{"libio", "i_pro", "R=进销存单据已使用"},
                    {"wfbg", "i_no", "R=应付期初数已使用"}, {"wf", "i_no", "R=应付单据已使用"}}},
      {"fproj", {{"fee", "i_fproj", "R=费用单据已使用"}}},
      {"mode", {{"libio", "i_mode", "R=进销存单据已使用"}, {"wsio", "i_mode", "R=应收单据已使用"},
                {"wfio", "i_mode", "R=应付单据已使用"}, {"feeio", "i_mode", "R=费用单据已使用"}}},
      {"acc", {{"acc", "i_no", "R=帐户已使用"}}},
  };
  TBaseTable& c = *Cursor;
  for (const Mode& m : kModes) {
    if (!IsSameText(mode, m.mode)) continue;
    for (const Probe& p : m.probes) {
      if (c.Open(p.table) && c.FindFirstValue(p.field, Trim(key))) return G(p.reply);
    }
    return "R=NO";
  }
  return "R=NO";
}

std::string TJxcData::table_value(const std::string& table, const std::string& bg,
                                  const std::string& count, const std::string& filter) {
  TBaseTable& c = *Cursor;
  if (!Readable(table) || !c.Open(Trim(table)) || !FirstShown(c)) return "";
  std::string out = c.FieldNamesRow() + "\r\n";
  int start = ToInt(Trim(bg));
  if (start < 0) start = 0;
  const int wanted = ToInt(Trim(count));
  int matched = 0, written = 0;
  for (bool ok = true; ok; ok = NextShown(c)) {
    const std::string row = RowText(c, table, true);
    if (!RowMatches(row, filter)) continue;
    if (matched++ < start) continue;
    out += row + "\r\n";
    if (wanted > 0 && ++written >= wanted) break;
  }
  return out;
}

std::string TJxcData::table_count(const std::string& table, const std::string& filter) {
  TBaseTable& c = *Cursor;
  if (!Readable(table) || !c.Open(Trim(table))) return "0";
  int n = 0;
  for (bool ok = FirstShown(c); ok; ok = NextShown(c)) {
    if (filter.empty() || RowMatches(RowText(c, table, true), filter)) ++n;
  }
  return std::to_string(n);
}

std::string TJxcData::record_value(const std::string& table, const std::string& key) {
  TBaseTable& c = *Cursor;
  if (!Readable(table) || !c.Open(Trim(table))) return "";
  if (!FindShown(c, StrBefore("=", key), StrAfter("=", key))) return "";
  std::string out;
  for (int i = 0; i < c.FieldCount(); ++i) {
    const std::string& name = c.Fields()[i].name;
    out += name + "=" + (Hidden(table, name) ? std::string() : c.FieldByIndex(i)) + "\r\n";
  }
  return out;
}

std::string TJxcData::field_value(const std::string& table, const std::string& key,
                                  const std::string& field) {
  TBaseTable& c = *Cursor;
  if (!Readable(table) || !c.Open(Trim(table))) return "";
  if (!FindShown(c, StrBefore("=", key), StrAfter("=", key))) return "";
  return CellOf(c, table, field);
}

}  // namespace qirn
