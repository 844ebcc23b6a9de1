// Attendance punches and the income and expense book: the day files in the hall, the
// remembered items and amounts the page offers, and the rows of the two workbooks.
// Reading a book for a workbook never deletes a day file.
#include <algorithm>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/folder_walk.h"
#include "common/numbers.h"
#include "office/page_helpers.h"
#include "office/web_fun.h"

namespace qirn {
namespace {

// The hall message of a punch is this word placed between the staff member's name and the moment.
const std::string kCardWord = G("考勤打卡");
const std::string kBusinessWord = G("业务");
const std::string kContentKey = G("内容");
const std::string kNoAmount = G("没有金额");
const std::string kTotal = G("合计");
const std::string kIncome = G("收入");
const std::string kExpense = G("支出");
const std::string kNotANumber = G("不是数字");
const std::string kBelowZero = G("不能是负数");
const std::string kColon = G("：");
const std::string kSemicolon = G("；");
const std::string kComma = G("，");
const std::string kDefaultAmounts = "100,200,300";
const std::string kDefaultItems = G("业务,收款,付款");
// MyCard drops a punch when MinutesBetween reports five or fewer minutes against that staff
// member's last punch of the day. Nothing is written and the reply is empty.
constexpr int kMinPunchGap = 5;
constexpr int kAmountsKept = 10;
constexpr int kItemsKept = 100;
// SheetRows considers only the newest this many card day files, in name order, before it applies
// the date range.
constexpr size_t kCardDaysKept = 60;
// The business sheet looks back over this many day files, so it reaches much further than the card
// sheet.
constexpr size_t kBusinessDaysKept = 1000;
// A sheet has at most this many day columns, however many days fall in the range.
constexpr size_t kSheetDays = 32;

// Day-file texts hold no line breaks of their own.
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Each control byte becomes a space, so a memo can neither split a day-file line nor start a
    // new "<name>=" line.
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  return out;
}

// Appends `value` to the staff member's line of a day file ("<name>=<v>[,<v>...]").
void AddToDayLine(TextList& lines, std::string_view name, std::string_view value) {
  for (std::string& line : lines) {
    // The name is matched without regard to case, and the value goes onto the first matching line
    // only.
    if (IsSameText(LineName(line), name)) {
      line += ',';
      line += value;
      return;
    }
  }
  // The staff member's first entry of the day starts their line.
  lines.push_back(std::string(name) + "=" + std::string(value));
}

}  // namespace

std::string TWebFun::CmdMyCard(std::string_view caller, std::string_view text) {
  // The text must be the caller's own name. Otherwise nothing is punched and the reply is empty.
  if (!IsSameText(text, caller)) return "";
  return MyCard(caller);
}

std::string TWebFun::CmdMyBusiness(std::string_view caller, std::string_view text) {
  // The text is "<name>=<tab-separated key=value pairs>", and the name before "=" must be the
  // caller's.
  if (!IsSameText(StrBefore("=", text), caller)) return "";
  return MyBusiness(text);
}

std::string TWebFun::MyCard(std::string_view name) {
  // The lock covers the whole read, check and write of the day file and the hall message, so two
  // punches cannot both pass the gap check.
  auto lock = LockFiles();
  const std::string moment = DateTimeText(Now());
  const std::string date = StrBefore(" ", moment);
  // The hour and minute are the first five characters after the space, with '_' turned back into
  // ':'.
  const std::string time = ReplaceChar(StrAfter(" ", moment), '_', ':').substr(0, 5);
  const std::string folder = JoinPath(HallFolder(), "card");
  ForceDirectories(folder);
  const std::string file = JoinPath(folder, date + ".txt");
  TextList lines = SplitLines(ReadWholeFile(file));
  auto line = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return IsSameText(LineName(l), name); });
  if (line == lines.end()) {
    lines.push_back(std::string(name) + "=" + time);
  } else {
    // The last punch is the text after the line's last comma, or the whole value when the line
    // holds one punch only.
    const std::string last = StrAfterLast(",", *line).empty() ? std::string(LineValue(*line))
                                                              : StrAfterLast(",", *line);
    if (MinutesBetween(time, last) <= kMinPunchGap) return "";
    *line += "," + time;
  }
  // A failed write throws before the hall message, so a punch that was not stored is never
  // announced.
  if (!WriteWholeFile(file, JoinLines(lines))) throw std::runtime_error("card day file");
  WriteHallMessage(name, kContentKey + "=" + std::string(name) + kCardWord +
                             ReplaceChar(moment, '_', ':'));
  return "OK";
}

std::string TWebFun::MyBusiness(std::string_view text) {
  const std::string name = StrBefore("=", text);
  // The pairs are tab-separated "key=value" fields: "in", "out" and "memo".
  TextList pairs = SplitStr("\t", StrAfter("=", text));
  const std::string in = GetValueOf("in", pairs);
  const std::string out = GetValueOf("out", pairs);
  // Amounts are read as typed (full-width digits, group commas); one that is no number, or
  // below zero (an expense is entered as the amount paid), is refused with its reason and
  // nothing is recorded.
  double a = 0, b = 0;
  if (!ReadTypedAmount(in, a)) return kIncome + kNotANumber;
  if (!ReadTypedAmount(out, b)) return kExpense + kNotANumber;
  if (a < 0) return kIncome + kBelowZero;
  if (b < 0) return kExpense + kBelowZero;
  auto lock = LockFiles();
  // Both amounts are offered again later. RememberBusinessValue skips zeros, so an entry with no
  // amount leaves the lists as they were.
  RememberBusinessValue(FloatText(a), "in", kAmountsKept);
  RememberBusinessValue(FloatText(b), "out", kAmountsKept);
  if (a == 0 && b == 0) return kNoAmount;
  // Commas become ';' because a day line joins its entries with ',' and each entry is
  // "<amount>=<memo>".
  const std::string memo = ReplaceChar(OneLine(GetValueOf("memo", pairs)), ',', ';');
  RememberBusinessValue(memo, "item", kItemsKept);
  // An income and an expense given together are both kept, each as an entry of its own.
  TextList entries;
  if (a != 0) entries.push_back(FloatText(a) + "=" + memo);
  // An expense is stored as a negative amount. For example, in 100, out 25 and memo m give the
  // entries "100=m,-25=m".
  if (b != 0) entries.push_back(FloatText(-b) + "=" + memo);
  const std::string moment = DateTimeText(Now());
  const std::string folder = JoinPath(HallFolder(), "business");
  ForceDirectories(folder);
  const std::string file = JoinPath(folder, StrBefore(" ", moment) + ".txt");
  TextList lines = SplitLines(ReadWholeFile(file));
  // All of a staff member's entries for the day build up on their one line, joined by commas.
  AddToDayLine(lines, name, JoinNonEmpty(",", entries));
  if (!WriteWholeFile(file, JoinLines(lines))) throw std::runtime_error("business day file");
  // The hall line tells the entry: "<name>业务<moment>：收入 100；支出 25，<memo>".
  TextList told;
  if (a != 0) told.push_back(kIncome + " " + FloatText(a));
  if (b != 0) told.push_back(kExpense + " " + FloatText(b));
  std::string line = kContentKey + "=" + name + kBusinessWord + ReplaceChar(moment, '_', ':') +
                     kColon + JoinNonEmpty(kSemicolon, told);
  if (!memo.empty()) line += kComma + memo;
  WriteHallMessage(name, line);
  return "OK";
}

// One list file per kind is kept in the office folder. The newest value goes last, and at most
// max_count values are kept.
void TWebFun::RememberBusinessValue(std::string_view value, std::string_view kind,
                                    int max_count) {
  // An amount of 0 is no amount, for income and expense alike.
  if (IsSameText(kind, "in") || IsSameText(kind, "out")) {
    if (ToFloat(value) == 0) return;
  } else if (value.empty()) {
    return;
  }
  auto lock = LockFiles();
  const std::string file = JoinPath(office_folder_, "business_" + std::string(kind) + ".txt");
  TextList lines = SplitLines(ReadWholeFile(file));
  // A value already listed is neither added again nor moved, so its place stays that of its first
  // entry.
  if (ListHasText(value, lines)) return;
  lines.push_back(std::string(value));
  while (static_cast<int>(lines.size()) > max_count) lines.erase(lines.begin());
  ForceDirectories(office_folder_);
  if (!WriteWholeFile(file, JoinLines(lines))) throw std::runtime_error("business list");
}

std::string TWebFun::BusinessList(std::string_view kind) {
  TextList lines;
  {
    auto lock = LockFiles();
    lines = SplitLines(
        ReadWholeFile(JoinPath(office_folder_, "business_" + std::string(kind) + ".txt")));
  }
  TextList values;
  // The list is read from the end, so the page offers the most recently added values first; blank
  // lines are skipped.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::string v = Trim(*it);
    if (!v.empty()) values.push_back(v);
  }
  if (!values.empty()) return JoinNonEmpty(",", values);
  // When nothing is remembered yet, the fixed defaults are offered: amounts for "in" and "out",
  // items for every other kind.
  return IsSameText(kind, "in") || IsSameText(kind, "out") ? kDefaultAmounts : kDefaultItems;
}

std::string TWebFun::CmdGetCard(std::string_view caller, std::string_view text) {
  // The three fields are the caller, the first date and the last date.
  std::vector<std::string> f = SplitCommandFields(text, 3);
  if (!IsSameText(f[0], caller)) return "";
  return CardDays(caller, f[1], f[2]);
}

std::string TWebFun::CardDays(std::string_view staff, std::string_view first,
                              std::string_view last) {
  // A manager gets every staff member's punches; anyone else gets only their own.
  const bool everyone = IsManager(staff);
  auto lock = LockFiles();
  const std::string folder = JoinPath(HallFolder(), "card");
  TextList days;
  for (const DirEntry& e : ListDir(folder)) {
    if (!e.is_dir && IsSameText(folder_walk::ExtOf(e.name), "txt") &&
        DateInRange(first, StripExtension(e.name), last)) {
      days.push_back(e.name);
    }
  }
  // Day files are read in name order, and within a day in the file's line order.
  std::sort(days.begin(), days.end(),
            [](const std::string& a, const std::string& b) { return FoldedCompare(a, b) < 0; });
  std::string out;
  for (const std::string& day : days) {
    for (const std::string& line : SplitLines(ReadWholeFile(JoinPath(folder, day)))) {
      const std::string_view name = LineName(line);
      if (name.empty() || (!everyone && !IsSameText(name, staff))) continue;
      // Each reply row is "<day>\t<name>\t<punches>\r\n", with the punches comma-joined as stored.
      out += StripExtension(day) + "\t" + std::string(name) + "\t" + std::string(LineValue(line)) +
             "\r\n";
    }
  }
  return out;
}

std::string TWebFun::SheetRows(std::string_view params, std::string_view folder_name,
                               size_t keep, bool with_totals, std::string* first_date,
                               std::string* last_date) {
  const std::string bgdate = LineParam(params, "bgdate");
  const std::string eddate = LineParam(params, "eddate");
  auto lock = LockFiles();
  const std::string folder = JoinPath(HallFolder(), folder_name);
  TextList days;
  for (const DirEntry& e : ListDir(folder)) {
    if (!e.is_dir && IsSameText(folder_walk::ExtOf(e.name), "txt")) days.push_back(e.name);
  }
  std::sort(days.begin(), days.end(),
            [](const std::string& a, const std::string& b) { return FoldedCompare(a, b) < 0; });
  // Only the newest `keep` days survive. For example, 70 card day files with keep 60 lose the
  // first 10 in name order.
  if (days.size() > keep) days.erase(days.begin(), days.end() - static_cast<long>(keep));
  TextList taken;  // newest first
  // The walk goes from newest to oldest and keeps the in-range days until there are 32. The
  // reverse that follows makes the columns run oldest to newest.
  for (auto it = days.rbegin(); it != days.rend() && taken.size() < kSheetDays; ++it) {
    if (DateInRange(bgdate, StripExtension(*it), eddate)) taken.push_back(*it);
  }
  std::reverse(taken.begin(), taken.end());
  std::vector<TextList> day_lines;
  std::string header = "\t";
  for (const std::string& day : taken) {
    header += StripExtension(day) + "\t";
    day_lines.push_back(SplitLines(ReadWholeFile(JoinPath(folder, day))));
  }
  if (with_totals) header += kTotal;
  TextList rows = {header};
  // There is one row per staff member in staff-file order, even with no entries; a missing day
  // gives an empty cell.
  for (const StaffEntry& staff : ReadStaffFile().staff) {
    std::string row = staff.name + "\t";
    std::string cells;
    for (const TextList& lines : day_lines) {
      std::string value = GetValueOf(staff.name, lines);
      row += value + "\t";
      cells += value + "\t";
    }
    // Only the business sheet gets the totals column, summed over that row's cells.
    if (with_totals) row += SumTabValues(cells);
    rows.push_back(row);
  }
  // Both dates are empty when no day file falls in the range.
  if (first_date) *first_date = taken.empty() ? "" : StripExtension(taken.front());
  if (last_date) *last_date = taken.empty() ? "" : StripExtension(taken.back());
  return JoinLines(rows);
}

std::string TWebFun::CardRows(std::string_view params, std::string* first_date,
                              std::string* last_date) {
  return SheetRows(params, "card", kCardDaysKept, false, first_date, last_date);
}

std::string TWebFun::BusinessRows(std::string_view params, std::string* first_date,
                                  std::string* last_date) {
  return SheetRows(params, "business", kBusinessDaysKept, true, first_date, last_date);
}

}  // namespace qirn
