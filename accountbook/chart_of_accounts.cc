// The chart of accounts (table Subject): its grid, the journaled commands that change it and
// carry a change into vouchers, balances and the cashier journal, and the subject maps the
// checks and ledgers build from it. A refused command changes nothing.
#include <algorithm>

#include "accountbook/base_data.h"
#include "accountbook/replay.h"
#include "accountbook/stored_numbers.h"
#include "common/cp936.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// Message pieces joined around a code: kInvalid closed by kInvalidEnd or kExistsEnd, and kNotFound
// closed by a bracket.
const std::string& kInvalid() { static const std::string s = G("科目["); return s; }
const std::string& kInvalidEnd() { static const std::string s = G("]无效"); return s; }
const std::string& kExistsEnd() { static const std::string s = G("]已存在"); return s; }
const std::string& kBadParams() { static const std::string s = G("参数有问题"); return s; }
const std::string& kNotFound() { static const std::string s = G("没有找到科目["); return s; }

// The reply that marks a refused change for the commands that pass it to Journaled.
constexpr char kRefused[] = "NO";

// True when code is a non-empty text of ASCII digits.
bool IsCodeText(std::string_view code) { return !code.empty() && IsDigits(code); }

// The first record of the open table whose I_KMNO is the code (trimmed, case ignored).
bool FindCode(TBaseTable& t, std::string_view code) {
  return t.FindFirstValue("I_KMNO", Trim(code));
}

// True when a record of table holds the code in field (trimmed, case ignored).
bool TableHolds(TBaseTable& t, const char* table, const char* field, std::string_view code) {
  // A table that will not open counts as not holding the code.
  return t.Open(table) && t.FindFirstValue(field, Trim(code));
}

}  // namespace

// The whole Subject table as a grid: an F= line of field names and one V= line per record in table
// order, every name and value followed by TAB and every line by CRLF; empty when Subject will not
// open.
std::string TBaseData::GetSubject() {
  TBaseTable t(BookFile.get());
  if (!t.Open("Subject")) return "";
  std::string out = "F=";
  for (const TableField& f : t.Fields()) {
    out += f.name;
    out += '\t';
  }
  out += "\r\n";
  const int n = t.FieldCount();
  for (bool more = !t.Eof(); more; more = t.Next()) {
    out += "V=";
    for (int i = 0; i < n; ++i) {
      t.AppendFieldByIndex(i, out);
      out += '\t';
    }
    out += "\r\n";
  }
  return out;
}

std::string TBaseData::InsertSubject(const std::string& typed) {
  // A limit that is no number is refused before the journal record.
  std::string lines = typed;
  // ReadLineNumbers may rewrite lines in place; the rewritten text is what gets journaled and
  // later replayed, so the replay does not read the numbers again.
  if (std::string refusal = ReadLineNumbers(BookFile.get(), "Subject", lines, false);
      !refusal.empty())
    return refusal;
  // Every reply but "OK" is a refusal: "科目[<code>]无效", "科目[<code>]已存在".
  return Journaled("InsertSubject", "", lines, Refusals::AllBut(kRefused, {"OK"}),
                   [&] { return DoInsertSubject(lines); });
}

// Refuses the code undefined (trimmed, any case) and a code already in the chart, then appends a
// record and fills it from the name=value lines.
std::string TBaseData::DoInsertSubject(const std::string& lines) {
  const TextList list = SplitLines(lines);
  const std::string code = GetValueOf("i_kmno", list);
  if (IsSameText(Trim(code), "undefined")) return kInvalid() + code + kInvalidEnd();
  TBaseTable t(BookFile.get());
  if (!t.Open("Subject")) return kRefused;
  if (FindCode(t, code)) return kInvalid() + code + kExistsEnd();
  if (!t.Append()) return kRefused;
  t.SetFromList(list);
  return "OK";
}

std::string TBaseData::UpdateSubject(const std::string& kmno, const std::string& typed) {
  std::string lines = typed;
  if (std::string refusal = ReadLineNumbers(BookFile.get(), "Subject", lines, false);
      !refusal.empty())
    return refusal;
  // Every reply but "OK" is a refusal: "参数有问题", "没有找到科目[<kmno>]", "科目[<code>]已存在".
  return Journaled("UpdateSubject", kmno, lines, Refusals::AllBut(kRefused, {"OK"}),
                   [&] { return DoUpdateSubject(kmno, lines); });
}

// Renaming 1001 to 1002 while 1002 exists is refused; giving 1001 again, case and spaces aside,
// skips that search and only rewrites the fields.
std::string TBaseData::DoUpdateSubject(const std::string& kmno, const std::string& lines) {
  const TextList list = SplitLines(lines);
  const std::string code = Trim(GetValueOf("i_kmno", list));
  // The new code must be digits after trimming, so an empty code or 10a1 gets the bad-parameters
  // text.
  if (!IsCodeText(code)) return kBadParams();
  TBaseTable t(BookFile.get());
  if (!t.Open("Subject")) return kNotFound() + kmno + "]";
  // A new code that another account already holds would make two accounts of one code.
  if (!IsSameText(code, Trim(kmno)) && FindCode(t, code)) return kInvalid() + code + kExistsEnd();
  // Order matters: the duplicate search above can leave the cursor on another account, so the
  // target is found again right before SetFromList writes to the current record.
  if (!FindCode(t, kmno)) return kNotFound() + kmno + "]";
  t.SetFromList(list);
  return "OK";
}

std::string TBaseData::DelSubject(const std::string& kmno) {
  // 0 is both the refusal passed to Journaled and the worker's answer for a kept account; 1 means
  // the record was deleted.
  return Journaled("DelSubject", kmno, "", "0", [&] { return DoDelSubject(kmno); });
}

std::string TBaseData::DoDelSubject(const std::string& kmno) {
  // An account that vouchers or opening balances still name stays: deleting it would leave
  // those rows pointing at a code the chart no longer has.
  if (SubjectUsed(kmno) == "1") return "0";
  TBaseTable t(BookFile.get());
  if (!t.Open("Subject") || !FindCode(t, kmno)) return "0";
  // Deletes only the first record holding the code.
  return t.Delete() ? "1" : "0";
}

// 1 when any Pz or Bg record names the code, trimmed and case ignored; a table that will not open
// counts as not naming it.
std::string TBaseData::SubjectUsed(const std::string& kmno) {
  TBaseTable t(BookFile.get());
  if (TableHolds(t, "Pz", "I_KMNO", kmno) || TableHolds(t, "Bg", "I_KMNO", kmno)) return "1";
  return "0";
}

std::string TBaseData::ClearSubjectFullName(const std::string& kmno) {
  return Journaled("ClearSubjectFullName", kmno, "", kRefused,
                   [&] { return DoClearSubjectFullName(kmno); });
}

// Blanks I_KM of the first record with the code; answers R=OK even when no record has it, so the
// NO refusal never comes from here.
std::string TBaseData::DoClearSubjectFullName(const std::string& kmno) {
  TBaseTable t(BookFile.get());
  if (t.Open("Subject") && FindCode(t, kmno)) t.SetFieldValue("I_KM", "");
  return "R=OK";
}

std::string TBaseData::ModSubject_Son(const std::string& kmno, const std::string& kmname,
                                      const std::string& oldkmname) {
  // The three arguments are joined by TAB into para, which the replay splits the same way.
  return Journaled("ModSubject_Son", kmno + "\t" + kmname + "\t" + oldkmname, "", kRefused,
                   [&] { return DoModSubject_Son(kmno, kmname, oldkmname); });
}

std::string TBaseData::DoModSubject_Son(const std::string& kmno, const std::string& kmname,
                                        const std::string& oldkmname) {
  TBaseTable t(BookFile.get());
  if (!t.Open("Subject")) return "R=OK";
  const int code_at = t.FieldIndex("I_KMNO"), km_at = t.FieldIndex("I_KM");
  for (bool more = !t.Eof(); more; more = t.Next()) {
    const std::string code = t.FieldByIndex(code_at);
    // Only accounts strictly below kmno, longer codes that begin with it; kmno itself keeps its
    // full name.
    if (code.size() <= kmno.size() || code.compare(0, kmno.size(), kmno) != 0) continue;
    // Only a full name that begins with the old name is renamed: any other would lose its
    // first bytes (and could be cut inside a character).
    const std::string full = t.FieldByIndex(km_at);
    if (full.compare(0, oldkmname.size(), oldkmname) != 0) continue;
    // With old name Bank and new name Deposits, Bank/East becomes Deposits/East and Cash/East is
    // left alone. An empty old name matches every full name, so the new name is put in front of
    // each.
    t.SetFieldByIndex(km_at, kmname + full.substr(oldkmname.size()));
  }
  return "R=OK";
}

std::string TBaseData::ModAllSubject(const std::string& old_code, const std::string& new_code) {
  // The codes are joined by a comma; the replay splits at the first comma.
  return Journaled("ModAllSubject", old_code + "," + new_code, "", kRefused,
                   [&] { return DoModAllSubject(old_code, new_code); });
}

// Rewrites I_KMNO in every Pz and Bg record holding old_code, trimmed and case ignored; Subject
// itself is not changed here, and the answer is always R=OK.
std::string TBaseData::DoModAllSubject(const std::string& old_code, const std::string& new_code) {
  TBaseTable t(BookFile.get());
  for (const char* table : {"Pz", "Bg"}) {
    if (!t.Open(table)) continue;
    for (bool found = t.FindFirstValue("I_KMNO", Trim(old_code)); found;
         found = t.FindNextValue("I_KMNO", Trim(old_code))) {
      t.SetFieldValue("I_KMNO", new_code);
    }
  }
  return "R=OK";
}

std::string TBaseData::Update_CN(const std::string& newkmno, const std::string& oldkmname,
                                 const std::string& newkmname, const std::string& kmlen,
                                 const std::string& cash_code, const std::string& bank_code) {
  const std::string para = newkmno + "\t" + oldkmname + "\t" + newkmname + "\t" + kmlen + "\t" +
                           cash_code + "\t" + bank_code;
  return Journaled("Update_CN", para, "", "0", [&] {
    return DoUpdate_CN(newkmno, oldkmname, newkmname, kmlen, cash_code, bank_code);
  });
}

std::string TBaseData::DoUpdate_CN(const std::string& newkmno, const std::string& oldkmname,
                                   const std::string& newkmname, const std::string& kmlen,
                                   const std::string& cash_code, const std::string& bank_code) {
  // A negative length counts as 0, and one past the code's size takes the whole code.
  const int n = std::max(0, ToInt(kmlen));
  const std::string head = newkmno.substr(0, std::min<size_t>(n, newkmno.size()));
  // Only an account whose first kmlen characters equal the cash or bank code renames cashier rows:
  // newkmno 100201 with kmlen 4 has head 1002, which matches a bank code of 1002. Any other
  // answers 0, the refusal Update_CN passes to Journaled.
  if (head != cash_code && head != bank_code) return "0";
  TBaseTable t(BookFile.get());
  for (const char* table : {"Cn", "Cnbg"}) {
    if (!t.Open(table)) continue;
    // Every Cn and Cnbg record whose I_TYPE equals the old name, trimmed and case ignored, takes
    // the new name.
    for (bool found = t.FindFirstValue("I_TYPE", Trim(oldkmname)); found;
         found = t.FindNextValue("I_TYPE", Trim(oldkmname))) {
      t.SetFieldValue("I_TYPE", newkmname);
    }
  }
  return "1";
}

std::string TBaseData::update_Subject_one(const std::string& kmno, const std::string& typed) {
  std::string vv = typed;
  if (std::string refusal = ReadLineNumbers(BookFile.get(), "Subject", vv, false); !refusal.empty())
    return refusal;
  // An empty reply is the refusal here, and the worker answers empty whenever it changes nothing.
  return Journaled("update_Subject_one", kmno, vv, "",
                   [&] { return Doupdate_Subject_one(kmno, vv); });
}

// vv is one name=value line. The field I_JD is set only on the account itself; any other field is
// set on the account and on every account below it.
std::string TBaseData::Doupdate_Subject_one(const std::string& kmno, const std::string& vv) {
  if (kmno.empty() || vv.empty()) return "";
  const std::string field(LineName(vv));
  const std::string value(LineValue(vv));
  if (field.empty()) return "";
  TBaseTable t(BookFile.get());
  if (!t.Open("Subject")) return "";
  if (IsSameText(field, "i_jd")) {
    if (!FindCode(t, kmno)) return "";
    t.SetFieldValue(field, value);
    return "OK";
  }
  const int code_at = t.FieldIndex("I_KMNO");
  bool changed = false;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    const std::string code = t.FieldByIndex(code_at);
    // Keeps codes that begin with kmno: with kmno 1002, codes 1002, 100201 and 100202 are set and
    // 1001 is not. OK comes back only if at least one write took.
    if (code.compare(0, kmno.size(), kmno) != 0 || code.size() < kmno.size()) continue;
    if (t.SetFieldValue(field, value)) changed = true;
  }
  return changed ? "OK" : "";
}

std::string TBaseData::Make_Subject(const std::string& lines) {
  return Journaled("Make_Subject", "", lines, "0", [&] { return DoMake_Subject(lines); });
}

// Rebuilds Subject with one record per code: the first record of each code in table order, ASCII
// letters folded to upper case for the comparison, gets I_KM replaced by the value the names text
// gives for its code; the rows are sorted by text order and written back from the first record.
std::string TBaseData::DoMake_Subject(const std::string& lines) {
  const TextList names = SplitLines(lines);
  TBaseTable t(BookFile.get());
  // Answers 1 even when Subject will not open, so the refusal 0 never comes from the worker.
  if (!t.Open("Subject")) return "1";
  const int code_at = t.FieldIndex("I_KMNO"), km_at = t.FieldIndex("I_KM");
  TextList rows;
  // Kept sorted so lower_bound both tests for a code seen before and gives the insertion point.
  std::vector<std::string> seen;  // folded codes kept so far, sorted
  for (bool more = !t.Eof(); more; more = t.Next()) {
    const std::string code = t.FieldByIndex(code_at);
    std::string key = code;
    for (char& c : key) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    auto at = std::lower_bound(seen.begin(), seen.end(), key);
    if (at != seen.end() && *at == key) continue;
    seen.insert(at, key);
    std::string row = t.RecordAsRow();
    rows.push_back(SetTabField(row, km_at, GetValueOf(code, names)));
  }
  SortByTextOrder(rows);
  t.First();
  // There are never more rows than records, so the writes stay inside the table; the records past
  // the last written row are deleted below.
  for (const std::string& row : rows) {
    t.SetFromRow(row);
    t.Next();
  }
  while (!t.Eof()) {
    // Stops at the first failed Delete so the loop cannot spin on a record it cannot remove.
    if (!t.Delete()) break;
  }
  return "1";
}

// ---- Subject lists and maps ----

std::string TBaseData::SubjectList(bool show_side, bool own_names) {
  TBaseTable t(BookFile.get());
  TextList lines;
  if (t.Open("Subject")) {
    for (bool more = !t.Eof(); more; more = t.Next()) {
      // own_names lists I_KMNAME and keeps empty names; otherwise I_KM is listed and accounts with
      // an empty full name, as ClearSubjectFullName leaves them, are skipped.
      const std::string name = t.FieldValue(own_names ? "I_KMNAME" : "I_KM");
      if (!own_names && name.empty()) continue;
      std::string line = t.FieldValue("I_KMNO") + "-" + name;
      // show_side appends the I_JD value in brackets, as in 1001-<name>[<I_JD>].
      if (show_side) {
        line += '[';
        line += t.FieldValue("I_JD");
        line += ']';
      }
      lines.push_back(std::move(line));
    }
  }
  SortByTextOrder(lines);
  return JoinLines(lines);
}

std::string TBaseData::SubjectLevelList(int code_length, const std::string& target) {
  TBaseTable t(BookFile.get());
  TextList lines;
  if (t.Open("Subject")) {
    for (bool more = !t.Eof(); more; more = t.Next()) {
      const std::string code = t.FieldValue("I_KMNO");
      // Only codes of exactly code_length characters; each becomes a tag such as
      // <V=1001-<name>[<I_JD>] callnew=<target>(kmno=1001)>.
      if (static_cast<int>(code.size()) != code_length) continue;
      lines.push_back("<V=" + code + "-" + t.FieldValue("I_KMNAME") + "[" + t.FieldValue("I_JD") +
                      "] callnew=" + target + "(kmno=" + code + ")>");
    }
  }
  SortByTextOrder(lines);
  return JoinLines(lines);
}

// Appends code=name lines to list in table order without clearing it; all ignores code_length.
void TBaseData::SubjectNameMap(int code_length, TextList& list, bool full_names, bool all) {
  TBaseTable t(BookFile.get());
  if (!t.Open("Subject")) return;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    const std::string code = t.FieldValue("I_KMNO");
    if (!all && static_cast<int>(code.size()) != code_length) continue;
    list.push_back(code + "=" + t.FieldValue(full_names ? "I_KM" : "I_KMNAME"));
  }
}

void TBaseData::SubjectFlagsMap(int code_length, TextList& list, bool full_names, bool all) {
  TBaseTable t(BookFile.get());
  if (!t.Open("Subject")) return;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    const std::string code = t.FieldValue("I_KMNO");
    if (!all && static_cast<int>(code.size()) != code_length) continue;
    std::string line = code + "=" + t.FieldValue(full_names ? "I_KM" : "I_KMNAME");
    // Six flag values follow the name, each after a TAB, in this fixed order.
    for (const char* flag : {"I_BLWL", "I_BLNUM", "I_BLZC", "I_BLDEPT", "I_BLEMP", "I_BLPROJ"}) {
      line += '\t';
      line += t.FieldValue(flag);
    }
    list.push_back(std::move(line));
  }
}

void TBaseData::SubjectsOfLength(int code_length, TextList& list) {
  SubjectNameMap(code_length, list, false, false);
}

// The full name of the first record with the code; empty both for a missing code and for a cleared
// full name.
std::string TBaseData::GetSubjectFullName(const std::string& code) {
  TBaseTable t(BookFile.get());
  if (!t.Open("Subject") || !FindCode(t, code)) return "";
  return t.FieldValue("I_KM");
}

// Each handler calls the worker with the para and data the wrapper journaled, so the replay sees
// lines already rewritten by ReadLineNumbers.
void RegisterChartReplayHandlers() {
  RegisterReplayHandler("InsertSubject", [](TBaseData& b, const JournalRecord& r) {
    return b.DoInsertSubject(r.data);
  });
  RegisterReplayHandler("UpdateSubject", [](TBaseData& b, const JournalRecord& r) {
    return b.DoUpdateSubject(r.para, r.data);
  });
  RegisterReplayHandler("DelSubject", [](TBaseData& b, const JournalRecord& r) {
    return b.DoDelSubject(r.para);
  });
  RegisterReplayHandler("ClearSubjectFullName", [](TBaseData& b, const JournalRecord& r) {
    return b.DoClearSubjectFullName(r.para);
  });
  RegisterReplayHandler("ModSubject_Son", [](TBaseData& b, const JournalRecord& r) {
    auto a = SplitJournalPara(r.para, '\t');
    // resize(3) gives empty strings for the parts a short para lacks.
    a.resize(3);
    return b.DoModSubject_Son(a[0], a[1], a[2]);
  });
  RegisterReplayHandler("ModAllSubject", [](TBaseData& b, const JournalRecord& r) {
    const size_t comma = r.para.find(',');
    // Without a comma the whole para is the old code and the new code is empty.
    if (comma == std::string::npos) return b.DoModAllSubject(r.para, "");
    return b.DoModAllSubject(r.para.substr(0, comma), r.para.substr(comma + 1));
  });
  RegisterReplayHandler("Update_CN", [](TBaseData& b, const JournalRecord& r) {
    auto a = SplitJournalPara(r.para, '\t');
    a.resize(6);
    return b.DoUpdate_CN(a[0], a[1], a[2], a[3], a[4], a[5]);
  });
  RegisterReplayHandler("update_Subject_one", [](TBaseData& b, const JournalRecord& r) {
    return b.Doupdate_Subject_one(r.para, r.data);
  });
  RegisterReplayHandler("Make_Subject", [](TBaseData& b, const JournalRecord& r) {
    return b.DoMake_Subject(r.data);
  });
}

}  // namespace qirn
