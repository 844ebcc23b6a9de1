// The whole-book workbook export over loopback HTTP: every section of a worked book in one
// workbook that xlrd and LibreOffice read, each ledger's figures the server's own replies,
// the chart, the rolled-up opening balances and the vouchers; what it answers when nothing
// could be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/grid_export.h"
#include "common/numbers.h"
#include "common/resources.h"
#include "common/text.h"
#include "common/workbook.h"
#include "reports/account_model.h"
#include "tests/common/xlrd_check.h"
#include "tests/server/loopback_server.h"
#include "tests/support/pdf_words.h"

namespace qirn {
namespace {

using Facts = std::map<std::string, std::vector<std::string>>;

std::string Value(const Facts& facts, int sheet, int row, int col) {
  const std::string cell = XlrdCell(facts, sheet, row, col);
  return cell.substr(0, cell.find('\t'));
}

std::string SheetName(const Facts& facts, size_t i) {
  return TabField(facts.at("sheet").at(i), 2);
}

// What a reply's value looks like in its cell: a number when it reads as one other than 0
// (codes excepted), nothing for 0, else the text without its style prefix.
std::string CellOf(const std::string& field, std::string value) {
  const size_t prefix = value.find("==");
  if (prefix != std::string::npos) value = value.substr(prefix + 2);
  const bool code_field = IsSameText(field, "i_kmno") || IsSameText(field, "i_no") ||
                          (field.size() > 2 && !IsSameText(field, "i_sno") &&
                           IsSameText(field.substr(field.size() - 2), "no"));
  const bool code = code_field || (value.size() > 1 && value[0] == '0' && value[1] >= '0' &&
                                   value[1] <= '9');
  if (IsFloatText(value) && !code) {
    if (ToFloat(value) == 0) return "";
    char n[64];
    std::snprintf(n, sizeof n, "N%.6f", ToFloat(value));
    return n;
  }
  return value.empty() ? "" : "T" + GbkToUtf8(value);
}

class ExportBook {
 public:
  ExportBook() {
    EXPECT_TRUE(s.started);
    EXPECT_EQ(s.Desktop("/CreateDATA", CreateForm("B")), "R=OK");
    Run("InsertSubject", Txt({"i_kmno=100201", "i_kmname=工行", "i_km=银行存款－工行", "i_jd=借"}));
    Run("InsertSubject", Txt({"i_kmno=10020101", "i_kmname=基本户", "i_km=银行存款－工行－基本户", "i_jd=借"}));
    Run("InsertProj", Txt({"i_no=P1", "i_name=一号工程"}));
    Run("InsertDept", Txt({"i_no=D1", "i_name=财务部"}));
    Run("InsertEmp", Txt({"i_no=E1", "i_name=张三"}));
    Run("InsertClient", Txt({"i_no=C1", "i_name=甲客户", "i_kmno=1122"}));
    Run("update_Subject_one", {{"kmno", "660202"}, {"vv", "I_BLPROJ=1"}});
    Run("update_Subject_one", {{"kmno", "660202"}, {"vv", "I_BLDEPT=1"}});
    Run("update_Subject_one", {{"kmno", "660202"}, {"vv", "I_BLEMP=1"}});
    Run("Rep_Bg_Save", {{"period", "1"}, {"txt", G("1001\t0\t0\t借\t5000\t0\t0")},
                        {"txt", G("10020101\t100\t0\t借\t500\t12\t3")},
                        {"txt", G("4001\t0\t0\t贷\t5500\t0\t0")}});
    Save("1", {"现销\t1001\t1000\t\t\t\t", "现销\t6001\t\t1000\t\t\t"});
    Save("2", {"办公费\t660202\t200\t\t\tD1\tP1", "办公费\t1001\t\t200\t\t\t"});
    Save("0", {"赊销\t1122\t500\t\tC1\t\t", "赊销\t6001\t\t500\t\t\t"});
    Save("0", {"存现\t10020101\t300\t\t\t\t", "存现\t1001\t\t300\t\t\t"});
  }

  std::string Run(const std::string& proc, Form fields) {
    fields.insert(fields.begin(), {"proc", proc});
    fields.insert(fields.begin(), {"DBName", "B"});
    return s.Proc(fields);
  }
  static Form Txt(std::initializer_list<const char*> lines) {
    Form f;
    for (const char* l : lines) f.push_back({"txt", G(l)});
    return f;
  }
  void Save(const std::string& type, std::initializer_list<const char*> rows,
            const std::string& period = "1") {
    Form f = {{"pztype", type}, {"period", period}, {"txt", "Mode=Add"}, {"txt", "MV=i_pzh=0"},
              {"txt", "MV=i_date=2024-" + period + "-9"}, {"txt", "MV=i_make=admin"},
              {"txt", "DF=i_mem\ti_kmno\ti_j\ti_d\ti_cli\ti_deptno\ti_projno"}};
    for (const char* r : rows) f.push_back({"txt", "DV=" + G(r)});
    EXPECT_EQ(Run("SavePZ", f).rfind("OK=", 0), 0u);
  }
  // All_ToExcel with the sections and the options of the examples; the reply.
  std::string Export(std::initializer_list<const char*> sections,
                     std::vector<std::string> extra = {}) {
    Form f;
    for (const char* code : sections) f.push_back({"txt", code});
    std::vector<std::string> options = {
        "period=1", "bg_period_str=2024,1=2024,1", "SYS_months=1", "period_count=1",
        "org=" + G("甲公司"), "op=" + G("张三"), "jibao=0", "kmlen=4", "onepz=1",
        "cut_pztype=-1", "cut_pzh=-1", "cut_one_pz=0", "SYS_KM_XJ=1001", "SYS_KM_YHCK=1002",
        "mx_all_period=1", "bgperiod=1", "range=" + G("2024年1月"), "SYS_NewRuler=1"};
    // An extra option takes the place of the example's of the same name.
    for (const std::string& x : extra) {
      const std::string name = x.substr(0, x.find('=') + 1);
      std::erase_if(options, [&](const std::string& o) { return o.rfind(name, 0) == 0; });
      options.push_back(x);
    }
    for (const std::string& o : options) f.push_back({"para", o});
    return Run("All_ToExcel", f);
  }
  std::string Workbook(const std::string& name) {
    return DiskPath(JoinPath(s.File(std::string(kDownloadTmpFolder)), name));
  }

  LoopbackServer s;
};

// The data cells of a ledger sheet against the server's reply to the same request: the
// layout's column fields looked up in the reply's field line, row by row.
void ExpectLedger(const Facts& facts, int sheet, int first_row, const char* layout,
                  const std::string& reply, const std::string& what) {
  TVAccount acc;
  acc.LoadLayout(LoadResText(layout));
  acc.LoadData(reply);
  const TR_AccGrid& g = acc.grid();
  TextList rows, fields;
  std::string field_line;
  for (const std::string& line : SplitLines(reply)) {
    if (line.rfind("F=", 0) == 0) field_line = line.substr(2);
    if (line.rfind("V=", 0) == 0) rows.push_back(line.substr(2));
  }
  ASSERT_FALSE(rows.empty()) << what;
  int numbers = 0;
  for (size_t e = 0; e < rows.size(); ++e) {
    for (int i = 0; i < g.cols; ++i) {
      const std::string want = CellOf(g.Field(i), TabValueByHeader(g.Field(i), field_line, rows[e]));
      EXPECT_EQ(Value(facts, sheet, first_row + static_cast<int>(e), i), want)
          << what << " row " << e << " field " << g.Field(i);
      numbers += want.rfind("N", 0) == 0;
    }
  }
  EXPECT_GT(numbers, 0) << what;
}

TEST(BookExport, EverySectionOfTheBookInOneWorkbook) {
  ExportBook b;
  const std::string name = b.Export({"ZZ", "MX_ALL", "KMYE", "XJRJ", "YHRJ", "KJFL", "WL",
                                     "Ware", "Proj", "Dept", "Emp", "Proj_DL", "Dept_DL",
                                     "Emp_DL", "KM", " kmno ", "XYZ", "", "SY", "ZCFZ", "XJLL",
                                     "BG", "PZ"});
  ASSERT_EQ(name.size() > 4 ? name.substr(name.size() - 4) : name, ".xls") << name;
  const std::string xls = b.Workbook(name);
  ASSERT_TRUE(FileExists(xls));
  const Facts facts = XlrdDump(b.s.dir.path(), xls);
  const std::vector<std::string> sheets = {
      "总帐", "明细帐", "科目余额表", "现金日记帐", "银行存款日记帐", "会计分录序时簿",
      "往来帐款汇总表", "商品汇总表", "项目汇总表", "部门汇总表", "员工汇总表", "项目多栏帐",
      "部门多栏帐", "员工多栏帐", "三栏式明细帐", "会计科目", "损益表", "资产负债表",
      "现金流量表", "期初数", "凭证"};
  ASSERT_EQ(facts.at("sheet").size(), sheets.size());
  for (size_t i = 0; i < sheets.size(); ++i) EXPECT_EQ(SheetName(facts, i), sheets[i]);

  const std::string org = G("甲公司"), range = G("2024年1月");
  struct Ledger {
    int sheet;
    const char* layout;
    Form request;
  };
  const std::string flagged = "660202\t" + G("办公费") + "\r\n";
  const Ledger ledgers[] = {
      {0, "acc_gather", {{"proc", "Rep_Gather"}, {"bgperiod", "1"}, {"period", "1"}, {"txt", ""},
                         {"kmlen", "4"}, {"org", org}, {"range", range}}},
      {1, "acc_mx_all", {{"proc", "Rep_MX_All"}, {"OnePz", "1"}, {"bgperiod", "1"}, {"period", "1"},
                         {"org", org}, {"range", range}}},
      {2, "acc_km_left", {{"proc", "Rep_Km_Left"}, {"bgperiod", "1"}, {"period", "1"}, {"mx", "0"},
                          {"acname", G("科目余额表")}, {"kmlen", "4"}, {"org", org}, {"range", range}}},
      {3, "acc_xj", {{"proc", "Rep_MX"}, {"OnePZ", "1"}, {"bgperiod", "1"}, {"period", "1"},
                     {"kmno", "1001"}, {"kmname", G("现金")}, {"acname", G("日记帐")}, {"okm", "1"},
                     {"jd", "0"}, {"org", org}, {"range", range}}},
      {4, "acc_yh", {{"proc", "Rep_MX"}, {"OnePZ", "1"}, {"bgperiod", "1"}, {"period", "1"},
                     {"kmno", "1002"}, {"kmname", G("银行存款")}, {"acname", G("日记帐")}, {"okm", "1"},
                     {"jd", "0"}, {"org", org}, {"range", range}}},
      {5, "acc_pz_list_sno", {{"proc", "Rep_Pz_List_Sno"}, {"OnePz", "1"}, {"bgperiod", "1"},
                              {"period", "1"}, {"org", org}, {"range", range}, {"nojz", "0"}}},
      {6, "acc_client", {{"proc", "Rep_Client"}, {"bgperiod", "1"}, {"period", "1"}, {"org", org},
                         {"range", range}}},
      {8, "acc_proj", {{"proc", "Rep_Proj"}, {"bgperiod", "1"}, {"period", "1"}, {"org", org},
                       {"range", range}}},
      {9, "acc_dept", {{"proc", "Rep_Dept"}, {"bgperiod", "1"}, {"period", "1"}, {"org", org},
                       {"range", range}}},
      {11, "acc_dl_proj", {{"proc", "Rep_Proj_DL"}, {"OnePZ", "1"}, {"bgperiod", "1"}, {"period", "1"},
                           {"org", org}, {"range", range}, {"KM", flagged},
                           {"PROJ", "P1=" + G("一号工程")}}},
      {12, "acc_dl_dept", {{"proc", "Rep_Dept_DL"}, {"OnePZ", "1"}, {"bgperiod", "1"}, {"period", "1"},
                           {"org", org}, {"range", range}, {"KM", flagged},
                           {"DEPT", "D1=" + G("财务部")}}},
  };
  for (const Ledger& l : ledgers) {
    const std::string reply = b.Run(l.request[0].second, Form(l.request.begin() + 1, l.request.end()));
    const bool groups = !LoadResText(l.layout).empty() &&
                        LoadResText(l.layout).find("Head_Title=") != std::string::npos;
    const bool data_groups = reply.find("Head_Title=") != std::string::npos;
    ExpectLedger(facts, l.sheet, groups || data_groups ? 4 : 3, l.layout, reply, l.layout);
  }

  // The three-column ledgers: the first-level subjects with entries, one block below another.
  int block = 1;
  for (const char* code : {"1001", "1002", "1122", "6001", "6602"}) {
    const std::string reply =
        b.Run("Rep_MX", {{"OnePZ", "1"}, {"bgperiod", "1"}, {"period", "1"}, {"kmno", code},
                         {"kmname", ""}, {"acname", G("明细帐")}, {"okm", "0"}, {"jd", "1"},
                         {"org", org}, {"range", range}});
    ExpectLedger(facts, 14, block + 2, "acc_mx", reply, code);
    int rows = 0;
    for (const std::string& line : SplitLines(reply)) rows += line.rfind("V=", 0) == 0;
    block += rows + 3;
  }

  // The statements carry the book's figures: the period's revenue, the cash at its end.
  auto holds = [&](int sheet, const std::string& value) {
    const std::string key = "cell\t" + std::to_string(sheet) + "\t";
    for (const std::string& c : facts.at("cell"))
      if (c.rfind(key, 0) == 0 && TabField(c, 4) == value) return true;
    return false;
  };
  EXPECT_TRUE(holds(16, "N1500.000000"));
  EXPECT_TRUE(holds(17, "N5500.000000"));

  // The chart of accounts.
  EXPECT_EQ(Value(facts, 15, 0, 0), "T会  计  科  目");
  EXPECT_NE(std::find(facts.at("merge").begin(), facts.at("merge").end(), "merge\t15\t0\t0\t0\t11"),
            facts.at("merge").end());
  EXPECT_EQ(Value(facts, 15, 1, 0), "T甲公司");
  EXPECT_EQ(Value(facts, 15, 2, 0), "T科目代码");
  EXPECT_EQ(Value(facts, 15, 2, 11), "T往来");
  EXPECT_EQ(Value(facts, 15, 3, 0), "T1001");

  // Opening balances: the leaf's 500 reaches 100201 and 1002 once each, with its foreign
  // amount and quantity.
  auto opening = [&](const char* code) {
    for (int r = 2; r < 400; ++r) {
      if (Value(facts, 19, r, 0) == std::string("T") + code)
        return Value(facts, 19, r, 2) + "|" + Value(facts, 19, r, 5) + "|" + Value(facts, 19, r, 6) +
               "|" + Value(facts, 19, r, 7);
    }
    return std::string("missing");
  };
  // The foreign amount and quantity columns are left empty.
  EXPECT_EQ(opening("10020101"), "N100.000000|N500.000000||");
  EXPECT_EQ(opening("100201"), "N100.000000|N500.000000||");
  EXPECT_EQ(opening("1002"), "N100.000000|N500.000000||");
  EXPECT_EQ(opening("1001"), "|N5000.000000||");
  EXPECT_EQ(Value(facts, 19, 0, 2), "T本年累计");
  EXPECT_EQ(XlrdCell(facts, 19, 3, 5).find("\t#,###.00\t") != std::string::npos, true)
      << XlrdCell(facts, 19, 3, 5);

  // Vouchers: the line listing of the period, debit and credit as numbers.
  const TextList lines = SplitLines(b.Run("Rep_Pz_List_SnoB", {{"OnePz", "1"}, {"period", "1"},
                                                              {"org", org}, {"range", range}}));
  ASSERT_EQ(lines.size(), 8u);
  for (size_t k = 0; k < lines.size(); ++k) {
    EXPECT_EQ(Value(facts, 20, static_cast<int>(k) + 1, 0), "T" + GbkToUtf8(TabField(lines[k], 0)));
    EXPECT_EQ(Value(facts, 20, static_cast<int>(k) + 1, 5), CellOf("i_j", TabField(lines[k], 5)));
    EXPECT_EQ(Value(facts, 20, static_cast<int>(k) + 1, 6), CellOf("i_d", TabField(lines[k], 6)));
  }

  // LibreOffice opens the same file and sees every sheet.
  int status = 0;
  const std::string lo = RunCommand("command -v soffice", &status);
  if (status != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const std::string out = b.s.dir.path() + "/lo";
  RunCommand("HOME='" + out + "' timeout 120 soffice -env:UserInstallation=file://" + out +
                 "/profile --headless --convert-to "
                 "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' "
                 "--outdir '" + out + "' '" + xls + "' 2>&1",
             &status);
  ASSERT_EQ(status, 0);
  const std::vector<DirEntry> csv = ListDir(out, "*.csv");
  EXPECT_EQ(csv.size(), sheets.size());
  bool seen = false;
  for (const DirEntry& f : csv) {
    const std::string text = ReadWholeFile(JoinPath(out, f.name));
    if (GbkToUtf8(f.name).find("现金日记帐") != std::string::npos)
      seen = text.find("1000") != std::string::npos && text.find("5500") != std::string::npos;
  }
  EXPECT_TRUE(seen);
}

// The vouchers' sheet gives a line's quantity and foreign amount as numbers, as it gives its
// debit and credit: in the format of their decimals with separators, not as texts.
TEST(BookExport, VouchersGiveQuantitiesAndForeignAmountsAsNumbers) {
  ExportBook b;
  ASSERT_EQ(b.Run("InsertWB", ExportBook::Txt({"i_no=USD", "i_name=美元", "i_x=7"})), "OK");
  ASSERT_EQ(b.Run("InsertSubject",
                  ExportBook::Txt({"i_kmno=100209", "i_kmname=美元户", "i_km=银行存款－美元户",
                                   "i_jd=借", "i_blwb=1", "i_wb=USD"})),
            "OK");
  Form f = {{"pztype", "0"},
            {"period", "1"},
            {"txt", "Mode=Add"},
            {"txt", "MV=i_pzh=0"},
            {"txt", "MV=i_date=2024-1-20"},
            {"txt", "MV=i_make=admin"},
            {"txt", "DF=i_mem\ti_kmno\ti_j\ti_d\ti_num\ti_price\ti_wb\ti_x"},
            {"txt", "DV=" + G("购料") + "\t1403\t60000\t\t12000\t5\t\t"},
            {"txt", "DV=" + G("购料") + "\t100209\t\t60000\t\t\t8500.5\t7.0584"}};
  ASSERT_EQ(b.Run("SavePZ", f).rfind("OK=", 0), 0u);
  const std::string name = b.Export({"PZ"});
  ASSERT_FALSE(name.empty());
  const Facts facts = XlrdDump(b.s.dir.path(), b.Workbook(name));
  ASSERT_EQ(SheetName(facts, 0), "凭证");
  // The rows of that voucher: the quantity, and the foreign amount on the credit side.
  std::string quantity, foreign;
  for (int r = 1; r < 20; ++r) {
    if (Value(facts, 0, r, 3) == "T1403") quantity = XlrdCell(facts, 0, r, 15);
    if (Value(facts, 0, r, 3) == "T100209") {
      foreign = XlrdCell(facts, 0, r, 18);
      EXPECT_EQ(Value(facts, 0, r, 17), "") << "no foreign debit";
      EXPECT_EQ(Value(facts, 0, r, 16), "T美元");
    }
  }
  EXPECT_EQ(quantity.substr(0, quantity.find('\t')), "N12000.000000");
  EXPECT_NE(quantity.find("\t#,##0\t"), std::string::npos) << quantity;
  EXPECT_EQ(foreign.substr(0, foreign.find('\t')), "N8500.500000");
  EXPECT_NE(foreign.find("\t#,###.00\t"), std::string::npos) << foreign;
}

TEST(BookExport, LeavesOutWhatCouldNotBeMade) {
  ExportBook b;
  // Unknown codes: a workbook of one empty sheet.
  const std::string empty = b.Export({"XYZ"});
  ASSERT_FALSE(empty.empty());
  const Facts facts = XlrdDump(b.s.dir.path(), b.Workbook(empty));
  EXPECT_EQ(facts.at("sheet").size(), 1u);
  // A statement the book has no format for cannot be made: it is left out, and with nothing
  // else asked for the workbook is one empty sheet.
  ASSERT_EQ(b.Run("ReportDel", {{"repname", G("损益表")}}), "1");
  const std::string none = b.Export({"SY"});
  ASSERT_FALSE(none.empty());
  const Facts failed = XlrdDump(b.s.dir.path(), b.Workbook(none));
  EXPECT_EQ(failed.at("sheet"), std::vector<std::string>{"sheet\t0\tSheet1\t0\t0"});
  // With another section that works, the workbook holds that one.
  const std::string one = b.Export({"SY", "XJRJ"});
  ASSERT_FALSE(one.empty());
  const Facts two = XlrdDump(b.s.dir.path(), b.Workbook(one));
  ASSERT_EQ(two.at("sheet").size(), 1u);
  EXPECT_EQ(SheetName(two, 0), "现金日记帐");
  // Three-column ledgers in sheets of their own.
  const std::string own = b.Export({"KM"}, {"km_page=1"});
  const Facts km = XlrdDump(b.s.dir.path(), b.Workbook(own));
  std::vector<std::string> names;
  for (size_t i = 0; i < km.at("sheet").size(); ++i) names.push_back(SheetName(km, i));
  EXPECT_EQ(names, (std::vector<std::string>{"1001明细帐", "1002明细帐", "1122明细帐",
                                             "6001明细帐", "6602明细帐"}));
}

// How many characters a text takes across a cell: two for a Chinese character.
int DisplayWidth(const std::string& utf8) {
  int w = 0;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    w += n == 1 ? 1 : 2;
    i += n;
  }
  return w;
}

// Every text of the sheet's row fits its column (or the columns its merged area spans),
// with a character to spare.
void ExpectCaptionsFit(const Facts& facts, int sheet, int row, const std::string& what) {
  std::map<int, int> widths;
  for (const std::string& w : facts.at("width"))
    if (ToInt(TabField(w, 1)) == sheet) widths[ToInt(TabField(w, 2))] = ToInt(TabField(w, 3));
  auto width = [&](int c) { return widths.count(c) ? widths[c] : 8 * 256; };
  int seen = 0;
  for (int c = 0; c < 40; ++c) {
    const std::string v = Value(facts, sheet, row, c);
    if (v.size() < 2 || v[0] != 'T') continue;
    int last = c;
    for (const std::string& m : facts.count("merge") ? facts.at("merge") : std::vector<std::string>{})
      if (ToInt(TabField(m, 1)) == sheet && ToInt(TabField(m, 2)) <= row &&
          ToInt(TabField(m, 3)) >= row && ToInt(TabField(m, 4)) == c)
        last = ToInt(TabField(m, 5));
    int room = 0;
    for (int k = c; k <= last; ++k) room += width(k);
    EXPECT_GE(room, (DisplayWidth(v.substr(1)) + 1) * 256) << what << ": " << v;
    ++seen;
  }
  EXPECT_GT(seen, 0) << what;
}

// The words of a printed PDF page (UTF-8) with their widths and tops in points, from
// pdftotext -bbox.
struct PdfWord {
  std::string text;
  double width = 0;
  double top = 0;
};
struct PdfPage {
  std::vector<PdfWord> words;
  bool Has(std::string_view text) const {
    return std::any_of(words.begin(), words.end(), [&](const PdfWord& w) { return w.text == text; });
  }
};

std::vector<PdfPage> PdfWords(const std::string& dir, const std::string& pdf) {
  std::vector<PdfPage> pages;
  for (const auto& words : PdfWordPages(dir, pdf)) {
    pages.emplace_back();
    for (const PdfWordBox& w : words)
      pages.back().words.push_back(PdfWord{w.text, w.right - w.left, w.top});
  }
  return pages;
}

// The three-byte (Chinese) characters of a UTF-8 text.
int ChineseCharacters(const std::string& utf8) {
  int n = 0;
  for (unsigned char c : utf8) n += c >= 0xE0 && c < 0xF0;
  return n;
}

// The number format of every number in a sheet's column from a row down.
std::set<std::string> FormatsOf(const Facts& facts, int sheet, int col, int from_row) {
  std::set<std::string> formats;
  for (const std::string& c : facts.at("cell"))
    if (ToInt(TabField(c, 1)) == sheet && ToInt(TabField(c, 3)) == col &&
        ToInt(TabField(c, 2)) >= from_row && TabField(c, 4).rfind("N", 0) == 0)
      formats.insert(TabField(c, 7));
  return formats;
}

TEST(BookExport, WorkbooksReadAndPrintAsAPersonSeesThem) {
  ExportBook b;
  b.Save("0", {"现销\t1001\t109230.2\t\t\t\t", "现销\t6001\t\t109230.2\t\t\t"}, "2");
  const std::string name =
      b.Export({"KMYE", "XJRJ", "SY", "BG", "PZ", "KM", "Kmno"},
               {"period_count=2", "pz_all=1", "period=2",
                "bgperiod=2", "mx_all_period=2", "range=" + G("2024年2月")});
  ASSERT_FALSE(name.empty());
  const std::string xls = b.Workbook(name);
  const Facts facts = XlrdDump(b.s.dir.path(), xls);
  const std::vector<std::string> sheets = {"科目余额表", "现金日记帐", "损益表", "期初数",
                                           "凭证", "三栏式明细帐", "会计科目"};
  ASSERT_EQ(facts.at("sheet").size(), sheets.size());
  for (size_t i = 0; i < sheets.size(); ++i) ASSERT_EQ(SheetName(facts, i), sheets[i]);

  // The balance table's group headings stand over their debit and credit pairs, and its
  // account codes are texts.
  for (const char* m : {"merge\t0\t2\t2\t2\t3", "merge\t0\t2\t2\t4\t5", "merge\t0\t2\t2\t6\t7"})
    EXPECT_NE(std::find(facts.at("merge").begin(), facts.at("merge").end(), m),
              facts.at("merge").end()) << m;
  EXPECT_EQ(Value(facts, 0, 2, 2), "T期初余额");
  EXPECT_EQ(Value(facts, 0, 4, 0), "T1001");
  EXPECT_EQ(FormatsOf(facts, 0, 0, 4), std::set<std::string>{});

  // Amounts carry the money format: the ledgers', the opening balances', the vouchers' and
  // the statement's (two decimals with thousands separators).
  EXPECT_EQ(FormatsOf(facts, 0, 4, 4), std::set<std::string>{"#,###.00"});
  EXPECT_EQ(FormatsOf(facts, 1, 4, 3), std::set<std::string>{"#,###.00"});
  for (int c : {2, 3}) EXPECT_EQ(FormatsOf(facts, 2, c, 0), std::set<std::string>{"#,###.00"}) << c;
  for (int c : {5, 6}) EXPECT_EQ(FormatsOf(facts, 4, c, 1), std::set<std::string>{"#,###.00"}) << c;
  EXPECT_EQ(Value(facts, 4, 0, 5), "T借方金额");

  // The opening balances leave the foreign amount and quantity columns empty.
  for (const std::string& c : facts.at("cell"))
    if (ToInt(TabField(c, 1)) == 3 && ToInt(TabField(c, 2)) >= 2)
      EXPECT_LT(ToInt(TabField(c, 3)), 6) << c;

  // Each voucher line shows its period: the two "转-001"s of January and February differ.
  EXPECT_EQ(Value(facts, 4, 0, 19), "T会计期间");
  std::map<std::string, std::set<std::string>> periods_of;
  for (int r = 1; r < 20; ++r) {
    const std::string voucher = Value(facts, 4, r, 0);
    if (!voucher.empty()) periods_of[voucher].insert(Value(facts, 4, r, 19));
  }
  bool two = false;
  for (const auto& [voucher, periods] : periods_of) {
    EXPECT_EQ(periods.count(""), 0u) << voucher;
    two = two || periods == std::set<std::string>{"T2024 年 1 月", "T2024 年 2 月"};
  }
  EXPECT_TRUE(two) << "no voucher number used in both periods";

  // Captions fit their columns: the ledgers' group and caption rows, the chart's, the
  // opening balances' and the vouchers'.
  ExpectCaptionsFit(facts, 0, 2, "balance groups");
  ExpectCaptionsFit(facts, 0, 3, "balance captions");
  ExpectCaptionsFit(facts, 1, 2, "cash journal captions");
  ExpectCaptionsFit(facts, 3, 0, "opening balances");
  ExpectCaptionsFit(facts, 3, 1, "opening balances");
  ExpectCaptionsFit(facts, 4, 0, "vouchers");
  ExpectCaptionsFit(facts, 5, 2, "three-column ledger");
  ExpectCaptionsFit(facts, 6, 2, "chart");

  // Each sheet prints one page wide, turned as its layout's page is; the vouchers' twenty
  // columns run two pages wide, each page beginning with the voucher and its date.
  const std::vector<std::string> pages = XlrdPageSetups(b.s.dir.path(), xls);
  EXPECT_EQ(pages, (std::vector<std::string>{
                       "科目余额表\tlandscape\t1x0", "现金日记帐\tlandscape\t1x0",
                       "损益表\tportrait\t1x0", "期初数\tportrait\t1x0", "凭证\tlandscape\t2x0",
                       "三栏式明细帐\tlandscape\t1x0", "会计科目\tportrait\t1x0"}));
  // Each sheet's caption rows head its printed pages; the vouchers repeat their first two
  // columns too.
  EXPECT_EQ(facts.at("name"),
            (std::vector<std::string>{
                "name\t0\tPrint_Titles\t2\t3\t0\t255", "name\t1\tPrint_Titles\t2\t2\t0\t255",
                "name\t2\tPrint_Titles\t2\t2\t0\t255", "name\t3\tPrint_Titles\t0\t1\t0\t255",
                "name\t4\tPrint_Titles\t0\t65535\t0\t1", "name\t4\tPrint_Titles\t0\t0\t0\t255",
                "name\t5\tPrint_Titles\t2\t2\t0\t255", "name\t6\tPrint_Titles\t2\t2\t0\t255"}));

  // Printed by LibreOffice (when installed): a sheet takes only the pages its rows need (the
  // chart and the opening balances run to a few). The PDF and the workbook stay in the build
  // folder (whole_book_export.pdf, .xls) for a person to look at.
  int status = 0;
  RunCommand("command -v soffice", &status);
  if (status != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const std::string printed =
      PrintedByLibreOffice(xls, b.s.dir.path() + "/pdf", "whole_book_export");
  ASSERT_FALSE(printed.empty());
  const std::vector<PdfPage> printed_pages = PdfWords(b.s.dir.path(), DiskPath(printed));
  std::printf("whole-book export of a two-period book printed to PDF: %zu pages for %zu sheets\n",
              printed_pages.size(), sheets.size());
  EXPECT_GE(printed_pages.size(), sheets.size());
  EXPECT_LE(printed_pages.size(), 2 * sheets.size());

  // The vouchers: two pages side by side, both beginning with the voucher and its date, the
  // amounts on the first and the periods on the second; every caption at 7 pt or more (a
  // Chinese character is one em wide).
  std::vector<const PdfPage*> voucher_pages;
  for (const PdfPage& p : printed_pages)
    if (p.Has("凭证类别与编号")) voucher_pages.push_back(&p);
  ASSERT_EQ(voucher_pages.size(), 2u);
  for (const PdfPage* p : voucher_pages) EXPECT_TRUE(p->Has("日期"));
  EXPECT_TRUE(voucher_pages[0]->Has("借方金额") && !voucher_pages[0]->Has("会计期间"));
  EXPECT_TRUE(voucher_pages[1]->Has("会计期间") && !voucher_pages[1]->Has("借方金额"));
  double smallest = 100;
  for (const PdfPage* p : voucher_pages) {
    for (const PdfWord& w : p->words) {
      const int chinese = ChineseCharacters(w.text);
      if (chinese >= 2 && chinese * 3 == static_cast<int>(w.text.size()))
        smallest = std::min(smallest, w.width / chinese);
    }
  }
  std::printf("vouchers printed with captions of %.1f pt\n", smallest);
  EXPECT_GE(smallest, 7.0);
  EXPECT_LT(smallest, 100);

  // The income statement's amounts print with thousands separators, as the ledgers' do.
  const PdfPage* income = nullptr;
  for (const PdfPage& p : printed_pages)
    if (p.Has("利润表")) income = &p;
  ASSERT_NE(income, nullptr);
  EXPECT_TRUE(income->Has("109,230.20"));
}

// The workbook printed by LibreOffice (when installed) into the build folder.
std::vector<PdfPage> PrintWorkbook(ExportBook& b, const std::string& xls, const std::string& keep) {
  int status = 0;
  const std::string out = b.s.dir.path() + "/print_" + keep;
  RunCommand("HOME='" + out + "' timeout 180 soffice -env:UserInstallation=file://" + out +
                 "/profile --headless --convert-to pdf --outdir '" + out + "' '" + xls + "' 2>&1",
             &status);
  EXPECT_EQ(status, 0);
  const std::vector<DirEntry> pdf = ListDir(out, "*.pdf");
  if (pdf.size() != 1) return {};
  const std::string printed = JoinPath(out, pdf[0].name);
  const std::string build = std::filesystem::current_path().string();
  CopyFileTo(printed, JoinPath(build, keep + ".pdf"), false);
  CopyFileTo(xls, JoinPath(build, keep + ".xls"), false);
  return PdfWords(b.s.dir.path(), DiskPath(printed));
}

// The whole book as a person prints it: a balance of twelve million and a cash journal of
// sixty lines. No figure prints as "###"; texts longer than their columns (a memo, a
// partner's name) wrap inside them; every page is numbered; and the pages after the first of
// a long sheet begin with its captions.
TEST(BookExport, PrintedWorkbookShowsEveryFigureAndRepeatsItsCaptions) {
  ExportBook b;
  const char* partner = "北京中关村科技园区信息技术股份有限公司";
  const char* memo = "收到中关村科技园区信息技术股份有限公司第一期技术服务费";
  b.Run("InsertClient",
        ExportBook::Txt({"i_no=C2", "i_name=北京中关村科技园区信息技术股份有限公司", "i_kmno=1122"}));
  b.Save("1", {"投资款\t1001\t12000000\t\t\t\t", "投资款\t4001\t\t12000000\t\t\t"});
  // Sixty receipts of cash, the first with a memo too long for its column.
  for (int i = 0; i < 60; ++i) {
    const std::string line = i == 0 ? std::string(memo) : "零售" + std::to_string(i);
    Form f = {{"pztype", "1"}, {"period", "1"}, {"txt", "Mode=Add"}, {"txt", "MV=i_pzh=0"},
              {"txt", "MV=i_date=2024-1-20"}, {"txt", "MV=i_make=admin"},
              {"txt", "DF=i_mem\ti_kmno\ti_j\ti_d"},
              {"txt", "DV=" + G(line.c_str()) + "\t1001\t10\t"},
              {"txt", "DV=" + G(line.c_str()) + "\t6001\t\t10"}};
    ASSERT_EQ(b.Run("SavePZ", f).rfind("OK=", 0), 0u) << i;
  }
  b.Save("0", {"赊销\t1122\t88\t\tC2\t\t", "赊销\t6001\t\t88\t\t\t"});
  const std::string name = b.Export({"ZCFZ", "XJRJ", "PZ"});
  ASSERT_FALSE(name.empty());
  const std::string xls = b.Workbook(name);
  const Facts facts = XlrdDump(b.s.dir.path(), xls);
  ASSERT_EQ(facts.at("sheet").size(), 3u);

  // The long memo and the partner's name wrap in their cells.
  auto wrapped = [&](int sheet, const std::string& text) {
    for (const std::string& c : facts.at("cell")) {
      if (ToInt(TabField(c, 1)) != sheet || TabField(c, 4) != "T" + std::string(text)) continue;
      const std::string at = "wrap\t" + TabField(c, 1) + "\t" + TabField(c, 2) + "\t" + TabField(c, 3);
      return facts.count("wrap") && std::find(facts.at("wrap").begin(), facts.at("wrap").end(), at) !=
                                        facts.at("wrap").end();
    }
    return false;
  };
  EXPECT_TRUE(wrapped(1, memo)) << "the memo in the cash journal";
  EXPECT_TRUE(wrapped(2, partner)) << "the partner in the vouchers";
  // Each sheet repeats its caption rows at the top of its pages (the vouchers their first
  // two columns too).
  EXPECT_EQ(facts.at("name"),
            (std::vector<std::string>{
                "name\t0\tPrint_Titles\t2\t2\t0\t255", "name\t1\tPrint_Titles\t2\t2\t0\t255",
                "name\t2\tPrint_Titles\t0\t65535\t0\t1", "name\t2\tPrint_Titles\t0\t0\t0\t255"}));

  int status = 0;
  RunCommand("command -v soffice", &status);
  if (status != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const std::vector<PdfPage> pages = PrintWorkbook(b, xls, "printed_whole_book");
  ASSERT_GE(pages.size(), 4u);
  bool balance = false;
  int journal = -1;
  for (size_t i = 0; i < pages.size(); ++i) {
    for (const PdfWord& w : pages[i].words) {
      EXPECT_EQ(w.text.find("###"), std::string::npos) << "page " << i + 1;
      balance = balance || w.text.rfind("12,00", 0) == 0;
    }
    EXPECT_TRUE(pages[i].Has("页，共")) << "page " << i + 1 << " has no number";
    if (journal < 0 && pages[i].Has("现金日记帐")) journal = static_cast<int>(i);
  }
  EXPECT_TRUE(balance) << "the twelve million on the balance sheet";
  ASSERT_GE(journal, 0);
  ASSERT_LT(journal + 1, static_cast<int>(pages.size()));
  // The journal's second page: its captions above its first figures, and no title.
  const PdfPage& next = pages[static_cast<size_t>(journal) + 1];
  EXPECT_FALSE(next.Has("现金日记帐"));
  double caption = 1e9, first_row = 1e9;
  for (const PdfWord& w : next.words) {
    if (w.text == "摘要" || w.text == "借方金额") caption = std::min(caption, w.top);
    if (w.text.rfind("零售", 0) == 0) first_row = std::min(first_row, w.top);
  }
  EXPECT_LT(caption, first_row) << "page " << journal + 2 << " starts without its captions";
  EXPECT_LT(first_row, 1e9);
}

// A three-column ledger block that would pass the sheet's last row is refused whole; the
// blocks before it stay, the section counts as written, and the next section gets a sheet of
// its own.
TEST(BookExport, ALedgerBlockPastTheLastRowEndsItsSectionWithoutHarm) {
  ExportBook b;
  // 1001 and 6001 each get 33,000 entries: the first block fits the sheet, 6001's cannot.
  const int kVouchers = 33, kPairs = 1000;
  for (int v = 0; v < kVouchers; ++v) {
    Form f = {{"pztype", "0"}, {"period", "1"}, {"txt", "Mode=Add"}, {"txt", "MV=i_pzh=0"},
              {"txt", "MV=i_date=2024-1-10"}, {"txt", "MV=i_make=admin"},
              {"txt", "DF=i_mem\ti_kmno\ti_j\ti_d"}};
    for (int i = 0; i < kPairs; ++i) {
      f.push_back({"txt", "DV=" + G("零售") + "\t1001\t1\t"});
      f.push_back({"txt", "DV=" + G("零售") + "\t6001\t\t1"});
    }
    ASSERT_EQ(b.Run("SavePZ", f).rfind("OK=", 0), 0u) << v;
  }
  const std::string name = b.Export({"KM", "Kmno", "XJRJ"});
  ASSERT_FALSE(name.empty());
  const Facts facts = XlrdDump(b.s.dir.path(), b.Workbook(name));
  std::vector<std::string> names;
  for (size_t i = 0; i < facts.at("sheet").size(); ++i) names.push_back(SheetName(facts, i));
  EXPECT_EQ(names, (std::vector<std::string>{"三栏式明细帐", "会计科目", "现金日记帐"}));
  // The ledger sheet holds whole blocks of 1001, 1002 and 1122, and nothing of 6001.
  int titles = 0;
  bool income = false;
  for (const std::string& line : facts.at("cell")) {
    if (TabField(line, 1) != "0" || TabField(line, 3) != "0") continue;
    const std::string v = TabField(line, 4);
    const std::string ledger = "明细帐";
    if (v.size() > ledger.size() && v.substr(v.size() - ledger.size()) == ledger) ++titles;
    income = income || v.find("主营业务收入") != std::string::npos;
  }
  EXPECT_EQ(titles, 3);
  EXPECT_FALSE(income);
  EXPECT_GT(ToInt(TabField(facts.at("sheet")[0], 3)), kVouchers * kPairs);
  EXPECT_LE(ToInt(TabField(facts.at("sheet")[0], 3)), kMaxSheetRows);
  // The chart is a sheet of its own, as whole as ever.
  EXPECT_EQ(Value(facts, 1, 0, 0), "T会  计  科  目");
  EXPECT_EQ(Value(facts, 1, 2, 1), "T科目名称");
  EXPECT_EQ(Value(facts, 2, 0, 0), "T现金日记帐");
}

}  // namespace
}  // namespace qirn
