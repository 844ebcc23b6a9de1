// The seed data carried with the server: the small-enterprise chart and cash-flow items, and
// new books made from each of the three standard templates with their charts, cash-flow items
// and statement formats, whose account references all name accounts of the book's chart.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "accountbook/base_data.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/resources.h"
#include "common/text.h"
#include "tablestore/base_table.h"
#include "test_support.h"

namespace qirn {
namespace {

struct SeedTable {
  std::vector<int> grades;
  TextList fields;
  std::vector<TextList> rows;
  std::string Value(const TextList& row, const char* field) const {
    int i = IndexOfText(field, fields);
    return i >= 0 && i < static_cast<int>(row.size()) ? row[i] : "";
  }
};

SeedTable ReadSeedTable(const char* resource) {
  SeedTable t;
  for (const std::string& line : SplitLines(LoadResText(resource))) {
    std::string key = StrBefore("=", line), value = StrAfter("=", line);
    TextList parts;
    SplitTabs(value, parts);
    if (key == "G") {
      for (const std::string& g : parts) t.grades.push_back(ToInt(g));
    } else if (key == "F") {
      t.fields = parts;
    } else if (key == "V") {
      t.rows.push_back(parts);
    }
  }
  return t;
}

// Every quoted reference of a format: "<code>.<item>[.<word>]".
std::vector<std::string> References(const std::string& format) {
  std::vector<std::string> refs;
  for (size_t q = format.find('"'); q != std::string::npos; q = format.find('"', q + 1)) {
    size_t end = format.find('"', q + 1);
    if (end == std::string::npos) break;
    std::string token = format.substr(q + 1, end - q - 1);
    if (token.find('.') != std::string::npos) refs.push_back(token);
    q = end;
  }
  return refs;
}

TEST(SeedChart, SmallEnterpriseChartIsWellFormed) {
  const SeedTable chart = ReadSeedTable("d_subject_s");
  ASSERT_EQ(chart.rows.size(), 186u);
  const TextList expected_fields = {"I_KMNO",  "I_KMNAME", "I_KM",   "I_MX",     "I_JD",
                                    "I_ZB",    "I_BLWB",   "I_WB",   "I_BLWL",   "I_BLMODE",
                                    "I_BLNUM", "I_UNIT",   "I_BLZC", "I_BLDEPT", "I_BLPROJ",
                                    "I_BLEMP", "I_BLSYS",  "I_HI",   "I_LO",     "I_USED"};
  EXPECT_EQ(chart.fields, expected_fields);
  ASSERT_EQ(chart.grades, (std::vector<int>{4, 2, 2, 2, 2, 2}));

  // Code lengths allowed by the grades: 4, 6, 8, ...
  std::set<size_t> lengths;
  size_t sum = 0;
  for (int g : chart.grades) lengths.insert(sum += g);

  std::map<std::string, const TextList*> by_code;
  std::set<std::string> parents;
  for (const TextList& row : chart.rows) {
    const std::string code = chart.Value(row, "I_KMNO");
    EXPECT_TRUE(by_code.emplace(code, &row).second) << "duplicate " << code;
    EXPECT_TRUE(lengths.count(code.size())) << code;
    EXPECT_TRUE(IsDigits(code)) << code;
    if (code.size() > 4) {
      // The parent is the code cut by one grade, and it stands before the child.
      const std::string parent = code.substr(0, code.size() - 2);
      EXPECT_TRUE(by_code.count(parent)) << code;
      parents.insert(parent);
    }
  }
  // Only accounts without children carry a full name, which begins with the parent's name.
  for (const auto& [code, row] : by_code) {
    const std::string full = chart.Value(*row, "I_KM");
    if (parents.count(code)) {
      EXPECT_EQ(full, "") << code;
    } else {
      EXPECT_NE(full.find(chart.Value(*row, "I_KMNAME")), std::string::npos) << code;
      if (code.size() > 4) {
        EXPECT_EQ(full.rfind(chart.Value(*by_code[code.substr(0, 4)], "I_KMNAME"), 0), 0u) << code;
      }
    }
  }

  // Balance sides: assets and costs debit, liabilities and equity credit, with the contra
  // accounts of the standard on the other side; revenue credit and expense debit.
  const std::set<std::string> contra = {"1407", "1602", "1622", "1702"};
  const std::set<std::string> revenue = {"5001", "5051", "5111", "5301"};
  int firsts = 0;
  for (const auto& [code, row] : by_code) {
    if (code.size() != 4) continue;
    ++firsts;
    const std::string side = chart.Value(*row, "I_JD");
    std::string want;
    switch (code[0]) {
      case '1':
        want = contra.count(code) ? "贷" : "借";
        break;
      case '2':
      case '3':
        want = "贷";
        break;
      case '4':
        want = "借";
        break;
      case '5':
        want = revenue.count(code) ? "贷" : "借";
        break;
      default:
        ADD_FAILURE() << "class of " << code;
    }
    EXPECT_EQ(side, G(want)) << code;
  }
  EXPECT_EQ(firsts, 66);
  // Landmarks of the standard.
  EXPECT_EQ(chart.Value(*by_code["1001"], "I_KMNAME"), G("库存现金"));
  EXPECT_EQ(chart.Value(*by_code["1001"], "I_BLZC"), "1");
  EXPECT_EQ(chart.Value(*by_code["1122"], "I_BLWL"), "1");
  EXPECT_EQ(chart.Value(*by_code["3103"], "I_KMNAME"), G("本年利润"));
  EXPECT_EQ(chart.Value(*by_code["5801"], "I_KMNAME"), G("所得税费用"));
  EXPECT_EQ(chart.Value(*by_code["22210101"], "I_KM"), G("应交税费－应交增值税－进项税额"));

  const SeedTable flows = ReadSeedTable("d_flowitem_s");
  ASSERT_EQ(flows.rows.size(), 19u);
  for (size_t i = 0; i < flows.rows.size(); ++i) {
    EXPECT_EQ(flows.Value(flows.rows[i], "I_NO"), std::to_string(i + 1));
    EXPECT_FALSE(flows.Value(flows.rows[i], "I_NAME").empty());
  }

  // The six seed statements refer to accounts of this chart and to these cash-flow items.
  for (const char* format : {"d_zcfz_s", "d_sy_s", "d_xjll_s", "d_cwfx_s", "d_lrfp1", "d_cwzk1"}) {
    const auto refs = References(LoadResText(format));
    EXPECT_FALSE(refs.empty()) << format;
    for (const std::string& ref : refs) {
      const std::string code = StrBefore(".", ref);
      if (StrBefore(".", StrAfter(".", ref)) == G("现金流量")) {
        EXPECT_LE(ToInt(code), 19) << format << " " << GbkToUtf8(ref);
        EXPECT_GE(ToInt(code), 1) << format << " " << GbkToUtf8(ref);
      } else {
        EXPECT_TRUE(by_code.count(code)) << format << " " << GbkToUtf8(ref);
      }
    }
  }
}

std::string Params(const std::string& extra) {
  return "ver=1\r\nverb=2\r\nOp_Name=admin\r\nOp_Pass=pw\r\nbg_year=2024\r\nbg_mon=1\r\nOnePz="
         "1\r\nUser=" +
         G("甲公司") + "\r\n" + extra;
}

std::map<std::string, std::string> Table(TBaseData& b, const char* table, const char* key,
                                         const char* value) {
  std::map<std::string, std::string> m;
  TBaseTable t(b.BookFile.get());
  if (!t.Open(table)) return m;
  for (bool more = !t.Eof(); more; more = t.Next()) m[t.FieldValue(key)] = t.FieldValue(value);
  return m;
}

// The statement formats of a book name only its own accounts, items its calculator knows,
// and cash-flow items the book has; their sheets hold a grid of cells.
void ExpectFormatsMatchTheBook(TBaseData& b, const char* table, const std::string& what) {
  const auto subjects = Table(b, "Subject", "I_KMNO", "I_JD");
  const auto flows = Table(b, "FlowItem", "I_NO", "I_NAME");
  const std::set<std::string> items = {G("期初余额"), G("期初借方"), G("期初贷方"), G("本期借方"),
                                       G("本期贷方"), G("本期发生"), G("期末借方"), G("期末贷方"),
                                       G("年初数"),   G("期末余额"), G("期增加额"), G("期减少额"),
                                       G("年增加额"), G("年减少额")};
  for (const auto& [name, note] : Table(b, table, "I_NAME", "I_NOTE")) {
    if (name == G("建帐信息") || name == G("科目及基本信息") || name == G("自动备份信息")) {
      continue;
    }
    EXPECT_EQ(note.rfind("Width=2100\r\nHeight=2970\r\nNewPage\r\nGrid=", 0), 0u)
        << what << " " << GbkToUtf8(name);
    const auto refs = References(note);
    EXPECT_FALSE(refs.empty()) << what << " " << GbkToUtf8(name);
    for (const std::string& ref : refs) {
      const std::string code = StrBefore(".", ref), item = StrBefore(".", StrAfter(".", ref));
      if (item == G("现金流量")) {
        EXPECT_TRUE(flows.count(code)) << what << " " << GbkToUtf8(ref);
      } else {
        EXPECT_TRUE(subjects.count(code)) << what << " " << GbkToUtf8(ref);
        EXPECT_TRUE(items.count(item)) << what << " " << GbkToUtf8(ref);
      }
    }
  }
}

TEST(SeedTemplates, NewBooksGetTheChartsItemsAndStatementsOfTheirStandard) {
  TempDir dir;
  const struct {
    const char* extra;
    size_t subjects;
    size_t flows;
    std::vector<const char*> has_codes;
    std::vector<const char*> reports;
    std::vector<const char*> self_reports;
  } cases[] = {
      {"zz_2013=1\r\n",
       186,
       19,
       {"1001", "3103", "5801"},
       {"资产负债表", "损益表", "现金流量表", "损益表_年"},
       {}},
      {"",
       204,
       23,
       {"1231", "4103", "6001", "6801"},
       {"资产负债表", "损益表", "现金流量表", "损益表_年"},
       {"现金流量表", "资产负债表", "利润表"}},
      {"zz_2013=2\r\n",
       69,
       23,
       {"1506", "3101", "3102", "4101", "5101"},
       {"资产负债表", "损益表", "现金流量表", "利润分配表", "财务状况变动表"},
       {"资产负债表", "业务活动表"}},
      // No template choice: the six seed formats stay beside the standard template's.
      {"zz_2013=\r\n",
       204,
       23,
       {"6001"},
       {"资产负债表", "损益表", "现金流量表", "财务分析表", "利润分配表", "财务状况变动表",
        "损益表_年"},
       {"现金流量表", "资产负债表", "利润表"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = JoinPath(dir.path(), "B" + std::to_string(++n) + ".wdb");
    TBaseData b;
    ASSERT_EQ(b.CreateBook(JoinPath(dir.path(), "modal"), path, Params(c.extra)), "R=OK");
    const auto subjects = Table(b, "Subject", "I_KMNO", "I_KMNAME");
    EXPECT_EQ(subjects.size(), c.subjects) << c.extra;
    for (const char* code : c.has_codes) EXPECT_TRUE(subjects.count(code)) << c.extra << code;
    EXPECT_EQ(Table(b, "FlowItem", "I_NO", "I_NAME").size(), c.flows) << c.extra;
    const auto reports = Table(b, "Base1", "I_NAME", "I_NOTE");
    for (const char* r : c.reports) EXPECT_TRUE(reports.count(G(r))) << c.extra << r;
    const auto self_reports = Table(b, "RepList", "I_NAME", "I_NOTE");
    EXPECT_EQ(self_reports.size(), c.self_reports.size()) << c.extra;
    for (const char* r : c.self_reports) EXPECT_TRUE(self_reports.count(G(r))) << c.extra << r;

    // The book announces the code grades its chart follows, whatever the creator sent; its
    // name and template choice are the creator's.
    const std::string info = b.ReadBookCreateInfo();
    EXPECT_NE(info.find("KMGrade0=4\r\nKMGrade1=2\r\nKMGrade2=2\r\nKMGrade3=2\r\n"
                        "KMGrade4=2\r\nKMGrade5=2\r\n"),
              std::string::npos)
        << c.extra;
    EXPECT_NE(info.find("User=" + G("甲公司") + "\r\n"), std::string::npos) << c.extra;
    const std::string extra = c.extra;
    const std::string zz =
        extra.rfind("zz_2013=", 0) == 0 ? extra.substr(8, extra.find('\r') - 8) : "0";
    EXPECT_NE(info.find("\r\nzz2013=" + zz + "\r\n"), std::string::npos) << c.extra;
    EXPECT_NE(b.ReadSubjectInfo().find("KM_Cash=1001"), std::string::npos) << c.extra;
    // Every account role and option the clients read has a value in a new book.
    const TextList subject_info = SplitLines(b.ReadSubjectInfo());
    for (const char* key :
         {"KM_Other", "KM_Cash", "KM_Bank", "KM_Salary", "KM_Profit", "KM_CB", "KM_FP",
          "KM_Depreciation", "SYS_NumDot", "SYS_Acc_Left_Mode", "SYS_WBDot", "SYS_AutoGetLeft",
          "FlowOnlyOne", "PUB_DefaultRecv", "PUB_DefaultMain", "SYS_DL_Left", "SYS_PZ_Lines",
          "Auto_WB_Col", "Bill_ORG", "HI_LO", "PZ_NO_KMNO", "KMDlg_show_left", "PZ_MEM_APP",
          "PZ_INPUT_MEMO", "pz_mem_autoadd", "PZ_INPUT_MONEY", "Months"}) {
      EXPECT_NE(IndexOfName(key, subject_info), -1) << c.extra << key;
      EXPECT_NE(GetValueOf(key, subject_info), "") << c.extra << key;
    }
    // Without a template choice the standard template replaces the seed chart, so only the
    // chosen standards are checked against their own charts.
    if (std::string(c.extra) != "zz_2013=\r\n") {
      ExpectFormatsMatchTheBook(b, "Base1", c.extra);
      ExpectFormatsMatchTheBook(b, "RepList", c.extra);
    }
  }
}

TEST(SeedTemplates, SeedChartLoadsIntoABook) {
  TempDir dir;
  const std::string path = JoinPath(dir.path(), "B.wdb");
  TBaseData b;
  ASSERT_EQ(b.CreateBook(JoinPath(dir.path(), "modal"), path, Params("zz_2013=1\r\n")), "R=OK");
  {
    TBaseTable t(b.BookFile.get());
    ASSERT_TRUE(t.Open("Subject"));
    ASSERT_TRUE(t.Clear());
  }
  b.LoadTableText("Subject", "d_subject_s");
  const auto sides = Table(b, "Subject", "I_KMNO", "I_JD");
  EXPECT_EQ(sides.size(), 186u);
  EXPECT_EQ(sides.at("1602"), G("贷"));
  EXPECT_EQ(sides.at("22210101"), G("借"));
  EXPECT_EQ(Table(b, "Subject", "I_KMNO", "I_ZB").at("5602"), G("多栏"));
}

}  // namespace
}  // namespace qirn

namespace qirn {
namespace {

// Figures of a synthetic book: every detail account holds a balance on its own side, the
// whole set balancing; profit-and-loss accounts move on their own side during the year.
class SyntheticFigures {
 public:
  SyntheticFigures(TBaseData& b, const std::string& pl_classes) {
    TBaseTable t(b.BookFile.get());
    EXPECT_TRUE(t.Open("Subject"));
    std::string balancing;
    double sum = 0;
    for (bool more = !t.Eof(); more; more = t.Next()) {
      const std::string code = t.FieldValue("I_KMNO");
      const bool debit = t.FieldValue("I_JD") == G("借");
      side_[code] = debit;
      if (t.FieldValue("I_KM").empty()) continue;  // not a detail account
      const double v = static_cast<double>(std::hash<std::string>()(code) % 100000) / 100 + 1;
      balance_[code] = debit ? v : -v;
      sum += balance_[code];
      if (balancing.empty()) balancing = code;
      // Prior-year adjustments go to retained earnings, not to the year's profit.
      if (pl_classes.find(code[0]) != std::string::npos && code.rfind("6901", 0) != 0) {
        (debit ? debit_ : credit_)[code] = v;
        profit_ += debit ? -v : v;
      }
    }
    balance_[balancing] -= sum;
  }
  double profit() const { return profit_; }

  // The value of "<code>.<item>" as the report-item calculator gives it.
  double Ref(const std::string& ref) const {
    const std::string code = StrBefore(".", ref), item = StrAfter(".", ref);
    auto prefix_sum = [&](const std::map<std::string, double>& m) {
      double s = 0;
      for (const auto& [c, v] : m) {
        if (c.rfind(code, 0) == 0) s += v;
      }
      return s;
    };
    const bool debit = side_.at(code);
    if (item == G("期末余额") || item == G("年初数")) {
      return debit ? prefix_sum(balance_) : -prefix_sum(balance_);
    }
    if (item == G("期末借方") || item == G("本期借方")) return prefix_sum(debit_);
    if (item == G("期末贷方") || item == G("本期贷方")) return prefix_sum(credit_);
    ADD_FAILURE() << GbkToUtf8(ref);
    return 0;
  }

 private:
  std::map<std::string, bool> side_;
  std::map<std::string, double> balance_, debit_, credit_;
  double profit_ = 0;
};

// A statement's cells: "C12" -> its pairs.
std::map<std::string, std::string> Cells(const std::string& format) {
  std::map<std::string, std::string> cells;
  for (const std::string& line : SplitLines(format)) {
    const std::string key = StrBefore("=", line);
    if (!key.empty() && key[0] >= 'A' && key[0] <= 'Z' && IsDigits(key.substr(1))) {
      cells[key] = StrAfter("=", line);
    }
  }
  return cells;
}

// A cell's value: its formula of quoted references and cells joined by + and -.
double CellValue(const std::map<std::string, std::string>& cells, const std::string& name,
                 const SyntheticFigures& f) {
  const std::string formula = TabValueOf("calc", cells.at(name));
  double total = 0, sign = 1;
  std::string token;
  bool quoted = false;
  auto flush = [&] {
    if (!token.empty()) {
      total += sign * (token[0] == '"' ? f.Ref(token.substr(1, token.size() - 2))
                                       : CellValue(cells, token, f));
    }
    token.clear();
  };
  for (char c : formula) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '+' || c == '-')) {
      flush();
      sign = c == '-' ? -1 : 1;
    } else {
      token += c;
    }
  }
  flush();
  return total;
}

// The cell right of the caption `caption` in column `caption_col`, `offset` columns on.
std::string CellBeside(const std::map<std::string, std::string>& cells, char caption_col,
                       const std::string& caption, int offset) {
  for (const auto& [name, pairs] : cells) {
    if (name[0] == caption_col && TabValueOf("txt", pairs) == caption) {
      return std::string(1, static_cast<char>(caption_col + offset)) + name.substr(1);
    }
  }
  ADD_FAILURE() << GbkToUtf8(caption);
  return "";
}

TEST(SeedStatements, BalanceSheetsBalanceAndNetProfitIsTheYearsResult) {
  TempDir dir;
  const struct {
    const char* extra;
    const char* pl_classes;
    const char* right_total;
    const char* income_row;
  } cases[] = {
      {"zz_2013=1\r\n", "5", "负债和所有者权益总计", "四、净利润"},
      {"", "6", "负债和所有者权益总计", "四、净利润"},
      {"zz_2013=2\r\n", "45", "负债和净资产总计", "三、净资产变动额"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    const std::string path = JoinPath(dir.path(), "S" + std::to_string(++n) + ".wdb");
    TBaseData b;
    ASSERT_EQ(b.CreateBook(JoinPath(dir.path(), "modal"), path, Params(c.extra)), "R=OK");
    const SyntheticFigures f(b, c.pl_classes);

    const auto sheet = Cells(b.ReportFormat(G("资产负债表")));
    const std::string assets = CellBeside(sheet, 'A', G("资产总计"), 2);
    const std::string claims = CellBeside(sheet, 'E', G(c.right_total), 2);
    const double total = CellValue(sheet, assets, f);
    EXPECT_GT(total, 0);
    EXPECT_NEAR(total, CellValue(sheet, claims, f), 1e-6);
    // The opening column balances the same way.
    EXPECT_NEAR(CellValue(sheet, std::string(1, assets[0] + 1) + assets.substr(1), f),
                CellValue(sheet, std::string(1, claims[0] + 1) + claims.substr(1), f), 1e-6);

    const auto income = Cells(b.ReportFormat(G("损益表")));
    const std::string year = CellBeside(income, 'A', G(c.income_row), 2);
    EXPECT_NEAR(CellValue(income, year, f), f.profit(), 1e-6);
    EXPECT_NE(f.profit(), 0);
  }
}

}  // namespace
}  // namespace qirn
