// Salary items, sheets and print layouts.
#include "ledgers/salary_sheets.h"

#include <algorithm>

#include "accountbook/base_data.h"
#include "accountbook/replay.h"
#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// Page layout text written before the heads. The bar variant adds bl_Salary_bar=1 and has its own
// grid values.
const char kLayoutTop[] =
    "Width=2100\r\nHeight=2970\r\n"
    "Grid=L=95\tT=300\tI_C=8\tI_R=27\tI_H=92\tI_T_H=140\tCl=14600381\tSz=1\tNptE=0\tNptL=0\t"
    "NptV=0\tNptH0=0\tNptH1=0\tNptPg=0\r\n"
    "FixedCols=1\r\n";
const char kLayoutBarTop[] =
    "Width=2100\r\nbl_Salary_bar=1\r\nHeight=2970\r\n"
    "Grid=L=100\tT=100\tI_C=8\tI_R=27\tI_H=92\tI_T_H=14\tCl=14600381\tSz=1\tNptE=0\tNptL=0\t"
    "NptV=0\tNptH0=1\tNptH1=1\tNptPg=1\r\n"
    "FixedCols=1\r\n";

std::string LayoutHeads() {
  return G("Head0=100;Fn=方正魏碑简体;Sz=24") + "\r\nHead1=235;Sz=10;Al=1\r\n";
}

// The printed items in table order.
std::vector<std::string> PrintedItems(TBaseData& book) {
  std::vector<std::string> items;
  TBaseTable t(book.BookFile.get());
  if (!t.Open("SITEMS")) return items;
  for (bool on = t.First(); on; on = t.Next()) {
    if (Trim(t.FieldValue("I_PRT")) == "1") items.push_back(Trim(t.FieldValue("I_ITEM")));
  }
  return items;
}

// The result is empty when the employee table didn't open, the number is blank, or no record has
// that trimmed number. The lookup moves the table's current record.
std::string EmployeeField(TBaseTable& employees, const std::string& number, const char* field) {
  if (!employees.HasTable() || Trim(number).empty() ||
      !employees.FindFirstValue("I_NO", Trim(number)))
    return "";
  return Trim(employees.FieldValue(field));
}

// head0 carries its own "Head0=" key and is converted with G. org and range are inserted as given.
std::string Heads(const char* head0, const std::string& org, const std::string& range) {
  return G(head0) + "\r\nHead1=" + org + "\r\nHead2=\r\nHead3=" + range + "\r\n";
}

// The note is named "sal" plus the period. Its first kept line is the column header.
TextList SheetLines(TBaseData& book, const std::string& period) {
  TextList lines;
  for (const std::string& l : SplitLines(book.ReadBase1Note("sal" + period)))
    if (!Trim(l).empty()) lines.push_back(l);
  return lines;
}

// A TAB and the sum in shortest form, appended.
void AddSum(std::string& out, double x) {
  out += '\t';
  out += FloatText(Round2(x));
}

}  // namespace

// Padding I_SNO to 4 digits makes the text sort follow the number: "0002" comes before "0010",
// while "2" would sort after "10". Lines are joined with no trailing CR LF.
std::string Get_S_Items(TBaseData& book) {
  TextList lines;
  TBaseTable t(book.BookFile.get());
  if (t.Open("SITEMS")) {
    for (bool on = t.First(); on; on = t.Next())
      lines.push_back(ZeroPad(Trim(t.FieldValue("I_SNO")), 4) + "=" +
                      Trim(t.FieldValue("I_ITEM")) + "=" + Trim(t.FieldValue("I_DATA")) + "=" +
                      Trim(t.FieldValue("I_PRT")));
  }
  std::stable_sort(lines.begin(), lines.end());
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += lines[i];
  }
  return out;
}

// The change is journaled, and a replay applies the same text through DoSet_S_Items.
std::string Set_S_Items(TBaseData& book, const std::string& txt) {
  return book.Journaled("Set_S_Items", "", txt, "", [&] { return DoSet_S_Items(book, txt); });
}

// Existing records are overwritten in table order, extra ones are appended, and any left over are
// deleted. The leading field of each line is dropped, and I_SNO is renumbered from 0 in line
// order. An unopened table or a failed append still returns "R=OK".
std::string DoSet_S_Items(TBaseData& book, const std::string& txt) {
  TBaseTable t(book.BookFile.get());
  if (!t.Open("SITEMS")) return "R=OK";
  bool have = t.First();
  int i = 0;
  for (const std::string& line : SplitLines(txt)) {
    if (Trim(line).empty()) continue;
    if (!have && !t.Append()) break;
    const std::string rest = StrAfter("=", line);
    t.SetFieldValue("I_SNO", IntText(i++));
    t.SetFieldValue("I_ITEM", StrBefore("=", rest));
    const std::string tail = StrAfter("=", rest);
    t.SetFieldValue("I_DATA", StrBefore("=", tail));
    t.SetFieldValue("I_PRT", StrAfter("=", tail));
    have = t.Next();
  }
  // have still being true means records remain past the last one written.
  if (have) t.DeleteAllFromHere();
  return "R=OK";
}

// In each data line, column 0 after the "=" is the employee number. Columns 1 to n-1 are summed,
// with n taken from the header line.
std::string Rep_Salary_Table(TBaseData& book, const std::string& period, const std::string& sum,
                             const std::string& org, const std::string& range) {
  const TextList lines = SheetLines(book, period);
  if (lines.empty()) return "";
  const int n = TabFieldCount(lines[0]);
  std::string out = lines[0] + "\t" + G("姓名") + "\t" + G("部门") + "\r\n";
  std::vector<double> totals(n > 0 ? n : 0, 0);
  TBaseTable employees(book.BookFile.get());
  employees.Open("Employee");
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string values = StrAfter("=", lines[i]);
    const std::string number = TabField(values, 0);
    out += lines[i] + "\t" + EmployeeField(employees, number, "I_NAME") + "\t" +
           EmployeeField(employees, number, "I_DEPT") + "\r\n";
    for (int k = 1; k < n; ++k) totals[k] += TabFieldAsFloat(values, k);
  }
  if (Trim(sum) == "1") {
    out += "V=" + G("Fsb=1;Al=1==合计");
    for (int k = 1; k < n; ++k) AddSum(out, totals[k]);
    out += "\r\n";
  }
  return out + Heads("Head0=工 资 表", org, range);
}

std::string Rep_Salary_All(TBaseData& book, const std::string& period, const std::string& sum,
                           const std::string& org, const std::string& range) {
  const TextList lines = SheetLines(book, period);
  // With no sheet, only the department heading and the heads are returned.
  if (lines.empty()) return "F=" + G("部门") + "\t\r\n" + Heads("Head0=工 资 汇 总 表", org, range);
  // Column 0 holds the employee number and is left out of the summary.
  const std::string columns = TabFieldsFrom(lines[0], 1);
  const int n = TabFieldCount(columns);
  struct DeptRow {
    std::string dept;
    std::vector<double> sums;
  };
  std::vector<DeptRow> rows;
  std::vector<double> totals(n, 0);
  TBaseTable employees(book.BookFile.get());
  employees.Open("Employee");
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string values = StrAfter("=", lines[i]);
    const std::string dept = EmployeeField(employees, TabField(values, 0), "I_DEPT");
    const std::string amounts = TabFieldsFrom(values, 1);
    // Departments keep the order they are first seen, matched with IsSameText. Employees who
    // aren't found all fall under an empty department name.
    auto it = std::find_if(rows.begin(), rows.end(),
                           [&](const DeptRow& r) { return IsSameText(r.dept, dept); });
    if (it == rows.end()) {
      rows.push_back({dept, std::vector<double>(n, 0)});
      it = rows.end() - 1;
    }
    for (int k = 0; k < n; ++k) {
      it->sums[k] += TabFieldAsFloat(amounts, k);
      totals[k] += TabFieldAsFloat(amounts, k);
    }
  }
  std::string out = "F=" + G("部门") + "\t" + columns + "\r\n";
  for (const DeptRow& r : rows) {
    out += "V=" + r.dept;
    for (double s : r.sums) AddSum(out, s);
    out += "\r\n";
  }
  if (Trim(sum) == "1") {
    out += "V=" + G("合计");
    for (double s : totals) AddSum(out, s);
    out += "\r\n";
  }
  return out + Heads("Head0=工 资 汇 总 表", org, range);
}

// The bar layout gives each printed item a blank caption.
std::string Acc_Salary_Bar(TBaseData& book) {
  std::string out = std::string(kLayoutBarTop) + LayoutHeads();
  for (const std::string& item : PrintedItems(book)) out += "Item= =" + item + ";214;Al=1\r\n";
  return out;
}

std::string Acc_Salary_Table(TBaseData& book) {
  std::string out = std::string(kLayoutTop) + LayoutHeads();
  for (const std::string& item : PrintedItems(book))
    out += "Item=" + item + "=" + item + ";214;Al=1\r\n";
  return out;
}

std::string Acc_Salary_All(TBaseData& book) {
  std::string out = std::string(kLayoutTop) + LayoutHeads() + G("Item=部门=部门;214;Al=1") + "\r\n";
  // These items are compared in the book's code page, so they must be converted too.
  const std::string skipped[] = {G("部门"), G("员工编号"), G("姓名")};
  for (const std::string& item : PrintedItems(book)) {
    if (std::find(std::begin(skipped), std::end(skipped), item) != std::end(skipped)) continue;
    out += "Item=" + item + "=" + item + ";214;Al=1\r\n";
  }
  return out;
}

// Replays Set_S_Items journal records by applying their stored text directly.
void RegisterSalaryReplayHandlers() {
  RegisterReplayHandler("Set_S_Items", [](TBaseData& b, const JournalRecord& r) {
    return DoSet_S_Items(b, r.data);
  });
}

}  // namespace qirn
