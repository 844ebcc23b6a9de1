// The master lists that voucher lines refer to (currencies, goods, projects, cash-flow items,
// employees, departments, clients, fixed assets) and the plain word lists: one command family
// described by one table of members. A refused insert or update changes nothing.
#include <iterator>

#include "accountbook/base_data.h"
#include "accountbook/replay.h"
#include "accountbook/stored_dates.h"
#include "accountbook/stored_numbers.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

using Stem = TBaseData::MasterStem;

struct Caption {
  const char* field;
  const char* caption;  // UTF-8 here, GBK in the reply
  int width;
};

// How a delete that finds nothing answers.
enum class DelMiss { kNoSpace, kSpace, kZero };

struct Member {
  Stem stem;
  const char* table;
  const char* code_field;  // I_NO, or the word of a plain list
  bool coded;              // a coded list (grid, insert test, update) or a plain word list
  const char* refusal;     // "<refusal><code>]已存在"
  const char* not_found;   // "<not_found><no>]"
  DelMiss miss;
  const char* del_hit;     // reply of a delete that found its record
  const char* insert_name, *update_name, *del_name;  // journal command names
  std::vector<Caption> captions;
};

const std::vector<Member>& Members() {
  static const std::vector<Member> members = {
      {Stem::kWB, "Currency", "I_NO", true, "外币代码[", "没有找到代码[", DelMiss::kNoSpace, "OK",
       "InsertWb", "UpdateWb", "DelWb",
       {{"i_no", "外币代码", 60}, {"i_name", "外币名称", 120}, {"i_x", "汇率", 100}}},
      {Stem::kWare, "Ware", "I_NO", true, "编号[", "没有找到编号[", DelMiss::kSpace, "OK",
       "InsertWare", "UpdateWare", "DelWare",
       {{"i_no", "编号", 100}, {"i_name", "名称", 120}, {"i_kmno", "对应科目", 60},
        {"i_note", "规格", 200}, {"i_unit", "计量单位", 40}}},
      {Stem::kProj, "Projt", "I_NO", true, "编号[", "没有找到编号[", DelMiss::kSpace, "OK",
       "InsertProj", "UpdateProj", "DelProj",
       {{"i_no", "编号", 100}, {"i_name", "名称", 120}, {"i_mem", "备注", 100}}},
      {Stem::kFlow, "FlowItem", "I_NO", true, "编号[", "没有找到编号[", DelMiss::kNoSpace, "OK",
       "InsertFlow", "UpdateFlow", "DelFlow",
       {{"i_no", "编号", 100}, {"i_name", "名称", 220}, {"i_bg", "期初数", 80}}},
      {Stem::kEmp, "Employee", "I_NO", true, "编号[", "没有找到编号[", DelMiss::kSpace, "OK",
       "InsertEmp", "UpdateEmp", "DelEmp",
       {{"i_no", "编号", 40}, {"i_name", "姓名", 50}, {"i_gender", "性别", 40},
        {"i_born", "出生年月", 80}, {"i_dept", "部门", 40}, {"i_id", "身份证号", 80},
        {"i_from", "帐号", 100}, {"i_folk", "民族", 40}, {"i_rank", "职务", 40},
        {"i_school", "毕业学校", 140}, {"i_gdate", "毕业时间", 100}, {"i_edu", "学历", 40},
        {"i_spe", "专业", 40}, {"i_indate", "入职时间", 80}, {"i_married", "婚否", 40},
        {"i_addr", "住址", 140}, {"i_tel", "联系电话", 80}}},
      {Stem::kDept, "Dept", "I_NO", true, "编号[", "没有找到编号[", DelMiss::kSpace, "OK",
       "InsertDept", "UpdateDept", "DelDept", {{"i_no", "编号", 100}, {"i_name", "名称", 220}}},
      {Stem::kClient, "Client", "I_NO", true, "编号[", "没有找到编号[", DelMiss::kSpace, "OK",
       "InsertClient", "UpdateClient", "DelClient",
       {{"i_no", "编号", 100}, {"i_name", "名称", 120}, {"i_kmno", "对应科目", 60},
        {"i_man", "联系人", 40}, {"i_addr", "地址", 140}, {"i_post", "邮编", 60},
        {"i_tel", "电话", 80}, {"i_fax", "传真", 80}, {"i_mail", "Email", 140},
        {"i_bankname", "开户名", 100}, {"i_bank", "开户行", 100}, {"i_bankno", "帐号", 100},
        {"i_mem", "备注", 100}}},
      {Stem::kAsset, "ASSET", "I_NO", true, "编号[", "没有找到编号[", DelMiss::kZero, "1",
       "Insert_A", "Update_A", "Del_A",
       {{"i_no", "编号", 40}, {"i_name", "名称", 150}, {"i_note", "规格与型号", 140},
        {"i_type", "资产类型", 80}, {"i_dept", "使用部门", 80}, {"i_made", "生产厂家", 180},
        {"i_indate", "购入日期", 100}, {"i_bgdate", "使用日期", 100},
        {"i_eddate", "停用日期", 100}, {"i_years", "使用年限", 30},
        {"i_orgvalues", "原值", 140}, {"i_bgdep", "初始折旧", 100}}},
      {Stem::kMode, "Mode", "I_NAME", false, "", "", DelMiss::kSpace, "OK", "InsertMode", "",
       "DelMode", {}},
      {Stem::kMemo, "Memo", "I_MEM", false, "", "", DelMiss::kZero, "1", "InsertMemo", "",
       "DelMemo", {}},
      {Stem::kAssetType, "ASSETM", "I_NAME", false, "", "", DelMiss::kZero, "1", "Insert_A_Type",
       "", "Del_A_Type", {}},
  };
  return members;
}

const Member& MemberOf(Stem stem) { return Members()[static_cast<size_t>(stem)]; }

constexpr char kRefused[] = "NO";

// The opening row of goods or a client inserted with an opening quantity or amount: the
// first row of that period and code in `table`, appended when there is none.
void WriteOpeningRow(TBaseTable& t, const char* table, const TextList& list, bool goods) {
  const std::string number = StripCommas(GetValueOf("i_bgnum", list));
  if (ToFloat(number) == 0) return;
  const std::string period = GetValueOf("i_period", list);
  const std::string code = GetValueOf("i_no", list);
  if (!t.Open(table)) return;
  if (!t.FindFirst2("I_PERIOD", Trim(period), "I_NO", Trim(code))) {
    if (!t.Append()) return;
    t.SetFieldValue("I_PERIOD", period);
    t.SetFieldValue("I_NO", code);
  }
  if (goods) {
    const std::string price = GetValueOf("i_bgprice", list);
    t.SetFieldValue("I_num", number);
    t.SetFieldValue("I_price", price);
    t.SetFieldValue("I_L", FloatText(Round2(ToFloat(price) * ToFloat(number))));
  } else {
    t.SetFieldValue("I_L", number);
  }
}

// The lines of an insert or update as they will be stored: the record's own amounts (its
// table's field types say which) and, for goods and clients, the opening quantity, price and
// amount their opening rows take, each read in place as the number it reads. The refusal, or "".
std::string ReadMasterNumbers(TBaseDB* db, const Member& m, std::string& lines) {
  // The record's fields are named as the table's own, untrimmed.
  if (std::string refusal = ReadLineNumbers(db, m.table, lines, false); !refusal.empty())
    return refusal;
  const bool goods = m.stem == Stem::kWare;
  const char* opening = goods ? "WareBg" : m.stem == Stem::kClient ? "Wl" : nullptr;
  TBaseTable t(db);
  if (opening == nullptr || !t.Open(opening)) return "";
  const NumberMiss miss =
      ReadLinesInPlace(lines, [&](std::string_view line, std::optional<std::string>& stored) {
        const size_t eq = line.find('=');
        const std::string name = Trim(line.substr(0, eq == line.npos ? line.size() : eq));
        const char* field = IsSameText(name, "i_bgnum")              ? (goods ? "I_num" : "I_L")
                            : IsSameText(name, "i_bgprice") && goods ? "I_price"
                            : IsSameText(name, "i_period")           ? "I_PERIOD"
                                                                     : nullptr;
        if (field == nullptr || eq == line.npos) return NumberMiss();
        std::string value(line.substr(eq + 1));
        NumberMiss missed = ReadNumberValue(t, field, value);
        if (!missed && value != line.substr(eq + 1))
          stored = std::string(line.substr(0, eq + 1)) + value;
        return missed;
      });
  return miss ? NumberMissRefusal(opening, miss) : "";
}

}  // namespace

std::string TBaseData::GetMaster(MasterStem stem) {
  const Member& m = MemberOf(stem);
  TBaseTable t(BookFile.get());
  std::string out;
  if (!m.coded) {
    if (!t.Open(m.table)) return out;
    const int at = t.FieldIndex(m.code_field);
    for (bool more = !t.Eof(); more; more = t.Next()) {
      t.AppendFieldByIndex(at, out);
      out += "\r\n";
    }
    return out;
  }
  for (const Caption& c : m.captions) {
    out += "als=";
    out += c.field;
    out += '=';
    out += G(c.caption);
    out += ',';
    out += std::to_string(c.width);
    out += "\r\n";
  }
  if (!t.Open(m.table)) return out;
  out += "DF=" + t.FieldNamesRow() + "\r\n";
  for (bool more = !t.Eof(); more; more = t.Next()) {
    out += "DV=" + t.RecordAsRow() + "\r\n";
  }
  return out;
}

std::string TBaseData::InsertMaster(MasterStem stem, const std::string& typed) {
  // A date (an asset's dates) that is no day of the calendar is refused before the journal; an
  // amount (an asset's value, an opening quantity) is stored, and journaled, as the number it
  // reads, or refused.
  if (std::string refusal = DateLinesRefusal(BookFile.get(), MemberOf(stem).table, typed);
      !refusal.empty())
    return refusal;
  std::string lines = typed;
  if (std::string refusal = ReadMasterNumbers(BookFile.get(), MemberOf(stem), lines);
      !refusal.empty())
    return refusal;
  // Every reply but "OK" is a refusal ("<code>]已存在" too); the opening quantity or amount
  // written with a code the book holds stays, with the record.
  return Journaled(
      MemberOf(stem).insert_name, "", lines, Refusals::AllBut(kRefused, {"OK"}),
      [&] { return DoInsertMaster(stem, lines); }, Refusal::kKeepsWrites);
}

std::string TBaseData::DoInsertMaster(MasterStem stem, const std::string& lines) {
  const Member& m = MemberOf(stem);
  const TextList list = SplitLines(lines);
  TBaseTable t(BookFile.get());
  if (!t.Open(m.table)) return kRefused;
  std::string reply = "OK";
  const std::string code = m.coded ? GetValueOf("i_no", list) : std::string();
  if (m.coded && t.FindFirstValue("I_NO", Trim(code))) {
    reply = G(m.refusal) + code + G("]已存在");
  } else {
    if (!t.Append()) return kRefused;
    t.SetFromList(list);
  }
  // The opening quantity or amount of goods or a client is written whether or not the record
  // was added: a client sends it again for a code the book already holds.
  if (stem == Stem::kWare) WriteOpeningRow(t, "WareBg", list, true);
  if (stem == Stem::kClient) WriteOpeningRow(t, "Wl", list, false);
  return reply;
}

std::string TBaseData::UpdateMaster(MasterStem stem, const std::string& no,
                                    const std::string& typed) {
  if (std::string refusal = DateLinesRefusal(BookFile.get(), MemberOf(stem).table, typed);
      !refusal.empty())
    return refusal;
  std::string lines = typed;
  if (std::string refusal = ReadMasterNumbers(BookFile.get(), MemberOf(stem), lines);
      !refusal.empty())
    return refusal;
  // Every reply but "OK" is a refusal: a code not found, a new code another record holds.
  return Journaled(MemberOf(stem).update_name, no, lines, Refusals::AllBut(kRefused, {"OK"}),
                   [&] { return DoUpdateMaster(stem, no, lines); });
}

std::string TBaseData::DoUpdateMaster(MasterStem stem, const std::string& no,
                                      const std::string& lines) {
  const Member& m = MemberOf(stem);
  if (!m.coded) return kRefused;
  const TextList list = SplitLines(lines);
  TBaseTable t(BookFile.get());
  const std::string missing = G(m.not_found) + no + "]";
  if (!t.Open(m.table)) return missing;
  // A new code that another record holds would make two records of one code.
  if (IndexOfName("i_no", list) >= 0) {
    const std::string code = Trim(GetValueOf("i_no", list));
    if (!IsSameText(code, Trim(no)) && t.FindFirstValue("I_NO", code))
      return G(m.refusal) + code + G("]已存在");
  }
  if (!t.FindFirstValue("I_NO", Trim(no))) return missing;
  t.SetFromList(list);
  return "OK";
}

std::string TBaseData::DelMaster(MasterStem stem, const std::string& no) {
  // Every reply but the delete's own is a refusal: "<no>不存在", "<no> 不存在" or "0".
  return Journaled(MemberOf(stem).del_name, no, "",
                   Refusals::AllBut(kRefused, {MemberOf(stem).del_hit}),
                   [&] { return DoDelMaster(stem, no); });
}

std::string TBaseData::DoDelMaster(MasterStem stem, const std::string& no) {
  const Member& m = MemberOf(stem);
  TBaseTable t(BookFile.get());
  if (t.Open(m.table) && t.FindFirstValue(m.code_field, Trim(no)) && t.Delete()) return m.del_hit;
  switch (m.miss) {
    case DelMiss::kNoSpace:
      return no + G("不存在");
    case DelMiss::kSpace:
      return no + G(" 不存在");
    case DelMiss::kZero:
      break;
  }
  return "0";
}

std::string TBaseData::Get_A_One(const std::string& no) {
  // A read: it changes nothing, so it writes no journal record.
  TBaseTable t(BookFile.get());
  if (!t.Open("ASSET") || !t.FindFirstValue("I_NO", Trim(no))) return "";
  return t.RecordAsLines();
}

std::string TBaseData::GetEmp_Dept() {
  TBaseTable t(BookFile.get());
  std::string out;
  if (!t.Open("Employee")) return out;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    out += t.FieldValue("I_NO") + "=" + t.FieldValue("I_NAME") + "=" + t.FieldValue("I_DEPT") +
           "\r\n";
  }
  return out;
}

void TBaseData::ItemNameMap(const std::string& table, TextList& list) {
  TBaseTable t(BookFile.get());
  if (!t.Open(table)) return;
  for (bool more = !t.Eof(); more; more = t.Next()) {
    list.push_back(t.FieldValue("I_NO") + "=" + t.FieldValue("I_NAME"));
  }
}

void RegisterMasterDataReplayHandlers() {
  for (const Member& m : Members()) {
    const Stem stem = m.stem;
    RegisterReplayHandler(m.insert_name, [stem](TBaseData& b, const JournalRecord& r) {
      return b.DoInsertMaster(stem, r.data);
    });
    if (m.coded) {
      RegisterReplayHandler(m.update_name, [stem](TBaseData& b, const JournalRecord& r) {
        return b.DoUpdateMaster(stem, r.para, r.data);
      });
    }
    RegisterReplayHandler(m.del_name, [stem](TBaseData& b, const JournalRecord& r) {
      return b.DoDelMaster(stem, r.para);
    });
  }
  // Older journals hold a record for this read; it changes nothing when replayed.
  RegisterReplayHandler("Get_A_One", [](TBaseData&, const JournalRecord&) { return ""; });
}

}  // namespace qirn
