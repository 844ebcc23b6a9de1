// The 33 tables of an account book, the rows every new book receives, and the loading of
// seed texts (chart of accounts, cash-flow items, report formats) from the resources.
#include "accountbook/book_tables.h"

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/resources.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn {

// The number after each table name is the sum of its field widths, using the widths given below
// for float, date, datetime and var. For example, ASDEP is 16 + 10 + 16 + 16 = 58, and Period is
// 16 + 16 + 1 = 33. The list is built once, on the first call, and every caller gets a reference
// to the same vector.
const std::vector<BookTableDef>& AccountBookTables() {
  // Widths of "float", "date", "datetime" and "var" are 16, 10, 20 and 16.
  static const std::vector<BookTableDef> tables = {
    {"ASDEP", 58, {"I_NO String(16)", "I_DATE date", "I_PERIOD float", "I_DEP float"}},
    {"ASSET", 545, {"I_NO String(16)", "I_NAME String(40)", "I_KMNO String(16)", "I_TYPE String(16)", "I_NOTE String(30)", "I_APP var", "I_DEPT String(16)", "I_MADE String(30)", "I_INDATE datetime", "I_BGDATE datetime", "I_EDDATE datetime", "I_YEARS float", "I_WORKS float", "I_ORGVALUES float", "I_PRELEFT float", "I_PRECLEAR float", "I_CLEARFEE float", "I_METHOD String(16)", "I_CLEARIN float", "I_DEP float", "I_BIGMOD var", "I_PZYEAR float", "I_PZMONTH float", "I_PZH float", "I_PZTAG float", "I_FEEKMNO String(16)", "I_BGDEP float", "I_YWORKS float", "I_USED String(1)", "I_NETVALUE float", "I_CLEARREC var"}},
    {"ASSETM", 20, {"I_NAME String(20)"}},
    {"BANKACC", 136, {"I_BANK String(30)", "I_BANKNO String(30)", "I_KMNO String(16)", "I_MEM String(60)"}},
    {"BANKL", 178, {"I_PERIOD float", "I_DATE datetime", "I_MEM String(30)", "I_KMNO String(16)", "I_MODE String(16)", "I_MODENO String(16)", "I_J float", "I_D float", "I_L float", "I_SNO float"}},
    {"Base1", 46, {"I_NAME String(30)", "I_NOTE var"}},
    {"RepList", 66, {"I_NAME String(50)", "I_NOTE var"}},
    {"Bg", 114, {"I_PERIOD float", "I_KMNO String(16)", "I_JALL float", "I_DALL float", "I_JD String(2)", "I_L float", "I_WB float", "I_NUM float"}},
    {"Client", 401, {"I_NO String(16)", "I_NAME String(40)", "I_MAN String(14)", "I_ADDR String(50)", "I_POST String(10)", "I_TEL String(30)", "I_FAX String(30)", "I_MAIL String(30)", "I_BANKNAME String(40)", "I_BANK String(40)", "I_BANKNO String(30)", "I_MEM String(50)", "I_KMNO String(20)", "I_USED String(1)"}},
    {"Cn", 394, {"I_PERIOD float", "I_DATE datetime", "I_MEM String(80)", "I_MEM1 String(80)", "I_J float", "I_D float", "I_L float", "I_MAKE String(8)", "I_CHK String(8)", "I_REC String(8)", "I_ID String(10)", "I_KMNO String(16)", "I_TYPE String(100)"}},
    {"Cnbg", 164, {"I_PERIOD float", "I_L float", "I_TYPE String(100)", "I_J float", "I_D float"}},
    {"Currency", 34, {"I_NO String(6)", "I_NAME String(10)", "I_X float", "I_MODE String(1)", "I_USED String(1)"}},
    {"Dept", 37, {"I_NO String(16)", "I_NAME String(20)", "I_USED String(1)"}},
    {"Employee", 373, {"I_NO String(16)", "I_NAME String(16)", "I_GENDER String(2)", "I_BORN String(14)", "I_DEPT String(12)", "I_FROM String(30)", "I_FOLK String(10)", "I_MARRIED String(10)", "I_RANK String(12)", "I_SCHOOL String(40)", "I_GDATE String(14)", "I_EDU String(12)", "I_SPE String(40)", "I_INDATE String(14)", "I_ID String(20)", "I_ADDR String(50)", "I_TEL String(30)", "I_BANKNO String(30)", "I_USED String(1)"}},
    {"FlowItem", 84, {"I_NO String(8)", "I_NAME String(60)", "I_BG float"}},
    {"Memo", 56, {"I_MEM String(40)", "I_SNO float"}},
    {"MemoKM", 160, {"I_MEM String(40)", "I_KM String(120)"}},
    {"Mode", 16, {"I_NAME String(16)"}},
    {"MyUser", 74, {"I_NAME String(12) key", "I_MIMA String(12) sec", "I_POWER String(50)"}},
    {"Period", 33, {"I_YEAR float", "I_PERIOD float", "I_MODIFY String(1)"}},
    {"Projt", 657, {"I_NO String(16)", "I_NAME String(40)", "I_MEM String(600)", "I_USED String(1)"}},
    {"Pz", 356, {"I_TYPE String(10)", "I_PERIOD float", "I_SNO float", "I_KMNO String(16)", "I_MEM String(80)", "I_J float", "I_D float", "I_WB float", "I_X float", "I_CLI String(15)", "I_MODE String(16)", "I_MODENO String(16)", "I_WARENO String(15)", "I_NUM float", "I_PRICE float", "I_ASSETNO String(15)", "I_DEPTNO String(10)", "I_PROJNO String(15)", "I_EMPNO String(10)", "I_PZH String(10)"}},
    {"Pzh", 164, {"I_TYPE String(10)", "I_PERIOD float", "I_DATE datetime", "I_APP float", "I_MAKE String(12)", "I_CHK String(12)", "I_REC String(12)", "I_MEM String(12)", "I_OUT String(12)", "I_MANAGE String(12)", "I_JPG String(20)", "I_PZH String(10)"}},
    {"SITEMS", 34, {"I_ITEM String(16)", "I_DATA String(1)", "I_PRT String(1)", "I_SNO float"}},
    {"Subject", 262, {"I_KMNO String(16)", "I_KMNAME String(60)", "I_KM String(120)", "I_MX String(4)", "I_JD String(2)", "I_ZB String(4)", "I_BLWB String(1)", "I_WB String(6)", "I_BLWL String(1)", "I_BLMODE String(1)", "I_BLNUM String(1)", "I_UNIT String(8)", "I_BLZC String(1)", "I_BLDEPT String(1)", "I_BLPROJ String(1)", "I_BLEMP String(1)", "I_BLSYS String(1)", "I_HI float", "I_LO float", "I_USED String(1)"}},
    {"Usen", 184, {"I_PERIOD float", "I_DATE datetime", "I_MEM String(30)", "I_KMNO String(16)", "I_MODE String(16)", "I_MODENO String(16)", "I_J float", "I_D float", "I_L float", "I_BANK String(6)", "I_SNO float"}},
    {"Ware", 127, {"I_NO String(16)", "I_NAME String(40)", "I_NOTE String(40)", "I_UNIT String(10)", "I_KMNO String(20)", "I_USED String(1)"}},
    {"Wl", 70, {"I_PERIOD float", "I_NO String(16)", "I_JD String(2)", "I_L float", "I_KMNO String(20)"}},
    {"WareBg", 80, {"I_PERIOD float", "I_NO String(16)", "I_num float", "I_price float", "I_L float"}},
    {"DeptBg", 50, {"I_PERIOD float", "I_NO String(16)", "I_JD String(2)", "I_L float"}},
    {"EmpBg", 50, {"I_PERIOD float", "I_NO String(16)", "I_JD String(2)", "I_L float"}},
    {"ProjBg", 50, {"I_PERIOD float", "I_NO String(16)", "I_JD String(2)", "I_L float"}},
    {"Km_Flow", 40, {"I_kmno String(20)", "I_flowno String(20)"}},
  };
  return tables;
}

// A table is created only when the book has none of that name. An existing table is left as it is,
// with its rows. The rebuild calls this on its freshly cleared part book, so there it makes every
// table.
void TBaseData::CreateTables(TBaseDB& db) {
  for (const BookTableDef& t : AccountBookTables()) {
    if (!db.FindTable(t.name)) db.CreateTable(t.name, t.declarations);
  }
}

// The resource is read as lines. An "F=" line gives tab-separated field names, and each later "V="
// line appends one row whose tab-separated values pair with those names by position. An empty
// resource returns before the table is opened. This method leaves the shared own_cursor_ on the
// table it filled.
void TBaseData::LoadTableText(const std::string& table, const std::string& resource) {
  const std::string text = LoadResText(resource);
  if (text.empty()) return;
  TBaseTable& t = *own_cursor_;
  if (!t.Open(table)) return;
  std::vector<std::string> names;
  for (const std::string& line : SplitLines(text)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string_view key = std::string_view(line).substr(0, eq);
    std::string_view rest = std::string_view(line).substr(eq + 1);
    // Each "F=" line replaces the name list for the "V=" lines after it. A "V=" line that comes
    // before any "F=" still appends a row, but sets no field in it.
    if (key == "F") {
      names.clear();
      SplitTabs(rest, names);
    } else if (key == "V") {
      // Values are written as they stand, paired with the names by position; an empty name
      // (a trailing TAB) takes nothing.
      std::vector<std::string> values;
      SplitTabs(rest, values);
      // A failed append skips only this line; the lines after it are still tried.
      if (!t.Append()) continue;
      for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) continue;
        // A short "V=" line sets its remaining fields to empty text, and values beyond the last
        // name are dropped. For example, names I_NO, I_NAME, I_BG with values "1", "A" set I_BG to
        // "".
        t.SetFieldValue(names[i], i < values.size() ? values[i] : std::string());
      }
    }
    // "G=" (grade lengths) and any other line: not used when loading.
  }
}

// This always appends a new row rather than finding one by name, so loading the same row twice
// gives two rows. NotesOf then reads only the first of them.
void TBaseData::LoadBase1Text(TBaseTable& base1, const std::string& row,
                              const std::string& resource) {
  // A cursor already on Base1 is used as it stands, so LoadSeedTexts opens the table once for all
  // its report rows instead of once per row.
  if (!IsSameText(base1.TableName(), "Base1") && !base1.Open("Base1")) return;
  if (!base1.Append()) return;
  base1.SetFieldValue("I_NAME", row);
  base1.SetFieldValue("I_NOTE", LoadResText(resource));
}

// Each group of rows is written only when its table opens. The Period row takes the first year and
// period as given text. The administrator row gets the power text "1111111111".
void TBaseData::WriteNewBookRows(const std::string& first_year, const std::string& first_period,
                                 const std::string& admin_name,
                                 const std::string& admin_password,
                                 const std::string& create_info) {
  TBaseTable& t = *own_cursor_;
  if (t.Open("Mode")) {
    // These rows are appended without looking for existing ones, so a second call adds them again.
    for (const char* mode : {"现金", "支票", "电汇"}) {
      if (t.Append()) t.SetFieldValue("I_NAME", G(mode));
    }
  }
  if (t.Open("Memo")) {
    for (const char* memo : {"收款", "付款", "管理费用", "结转本期损益", "报销差旅费", "付工资",
                             "结转工资费用"}) {
      if (t.Append()) t.SetFieldValue("I_MEM", G(memo));
    }
  }
  // The && means nothing is appended when the table fails to open, and no field is set when the
  // append fails.
  if (t.Open("Period") && t.Append()) {
    t.SetFieldValue("I_YEAR", first_year);
    t.SetFieldValue("I_PERIOD", first_period);
  }
  if (t.Open("MyUser") && t.Append()) {
    t.SetFieldValue("I_NAME", admin_name);
    t.SetFieldValue("I_MIMA", admin_password);
    t.SetFieldValue("I_POWER", "1111111111");
  }
  // SetNote finds the row by its trimmed, width-cut name before it appends one, so this row is not
  // doubled the way the Mode and Memo rows would be.
  SetNote("Base1", CreateInfoRowName(), create_info);
}

namespace {

// The chart of accounts and the cash-flow items go into their own tables. Each report resource in
// kSeedReports becomes the I_NOTE of a Base1 row named by its row text.
constexpr const char* kSeedChart = "d_subject_s";
constexpr const char* kSeedFlowItems = "d_flowitem_s";
const struct {
  const char* row;
  const char* resource;
} kSeedReports[] = {
    {"资产负债表", "d_zcfz_s"}, {"损益表", "d_sy_s"},       {"现金流量表", "d_xjll_s"},
    {"财务分析表", "d_cwfx_s"}, {"利润分配表", "d_lrfp1"}, {"财务状况变动表", "d_cwzk1"},
};

}  // namespace

// There are eight names: the chart first, then the flow items, then the six report resources in
// the order kSeedReports lists them. These are the same resources LoadSeedTexts loads.
std::vector<std::string> TBaseData::SeedResources() {
  std::vector<std::string> names = {kSeedChart, kSeedFlowItems};
  for (const auto& r : kSeedReports) names.push_back(r.resource);
  return names;
}

// The chart is loaded first, then the flow items, then the Base1 report rows. If Base1 fails to
// open, the report rows are skipped, but the chart and flow items are already written.
void TBaseData::LoadSeedTexts() {
  LoadTableText("Subject", kSeedChart);
  LoadTableText("FlowItem", kSeedFlowItems);
  // LoadTableText left own_cursor_ on FlowItem, so the same cursor is reopened on Base1 here
  // before it is handed to LoadBase1Text.
  TBaseTable& base1 = *own_cursor_;
  if (!base1.Open("Base1")) return;
  // Each row name goes through G, while the resource name is passed as it stands.
  for (const auto& r : kSeedReports) LoadBase1Text(base1, G(r.row), r.resource);
}

}  // namespace qirn
