// Members of an inventory book: the running ledgers of points (JF) and stored value (VAL),
// the grade that follows the points, coupons (Juan), balances and totals, and the WeChat
// binding. A decrease is kept in I_D as a positive amount, as every movement command writes
// it. A stored-value balance may go below zero: a till that charges a saved sale is never
// refused.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/numbers.h"
#include "common/text.h"
#include "inventory/field_rules.h"
#include "inventory/helpers.h"
#include "inventory/jxc_data.h"
#include "inventory/number_rules.h"
#include "inventory/record_finds.h"
#include "inventory/running_ledger.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_log.h"

namespace qirn {
namespace {

// Reply and summary texts. Those beginning "R=" are returned whole as refusals; kPointsLeft, the
// points and value labels and the grade suffixes go into I_MEM; the rest are returned as notes.
const std::string kNoNumber = G("R=编号为空");
const std::string kPointsFailed = G("R=积分不成功");
const std::string kNoCouponTableNote = G("表不存在，请升级帐套！");
const std::string kOldBook = G("数据库版本低，需升级");
const std::string kReplaced = G("已替换原编号");
const std::string kAdded = G("已添加");
const std::string kPointsLeft = G("余积分");
const std::string kPointsUp = G("加积分"), kPointsDown = G("减积分");
const std::string kValueUp = G("加储值"), kValueDown = G("减储值");
const std::string kGradeUp = G(",升级"), kGradeDown = G(",降级");

// The columns of a ledger grid, in row order. kLedgerFieldRow joins the same six names by TAB, and
// the widths and aligns give one entry per column, so all four must change together.
constexpr const char* kLedgerFields[] = {"i_date", "i_mem", "i_j", "i_d", "i_l", "i_op"};
constexpr char kLedgerFieldRow[] = "i_date\ti_mem\ti_j\ti_d\ti_l\ti_op";
constexpr char kLedgerWidths[] = "100\t260\t80\t80\t80\t80";
constexpr char kLedgerAligns[] = "0\t0\t2\t2\t2\t1";
// Column order of a listed coupon row; it matches the field row get_Juan writes in its header.
constexpr const char* kCouponFields[] = {"i_date",   "i_id",      "i_mem", "i_total",
                                         "i_todate", "i_usedate", "i_op"};

// The date written into every new ledger row's I_DATE.
std::string TodayText() { return DateToText(Now()); }

// A decrease as I_D keeps it: the amount taken, positive.
std::string DecreaseText(double change) { return FloatText(change == 0 ? 0 : -change); }

// A coupon's id: the date-time of its making as a day number to four decimals, the next free
// one when a coupon made in the same moment holds it.
std::string NewCouponId(TBaseTable& juan) {
  // One tick is a ten-thousandth of a day (8.64 seconds). For example, a day number of
  // 45000.12345678 gives 450001234 ticks and a first try of "45000.1234".
  auto ticks = static_cast<int64_t>(std::floor(Now() * 10000));
  std::string id;
  do {
    // The post-increment means the first try is the current tick and each later try is one tick
    // on, until an id no coupon holds is found.
    id = FloatText(static_cast<double>(ticks++) / 10000);
  } while (!RecordsOf1(juan, "i_id", id).empty());
  return id;
}

// The "<name>=<value>" lines of a movement's text read in place as the points' or values' own
// column (I_J of `table`) takes a number; the refusal naming the line, or "".
std::string ReadMovementNumber(TBaseTable& c, const char* table, std::string_view name,
                               std::string& txt) {
  // With the table absent nothing is read or refused, and the text stays as typed.
  if (!c.Open(table)) return "";
  const NumberMiss miss =
      ReadLinesInPlace(txt, [&](std::string_view line, std::optional<std::string>& stored) {
        // A line with no '=', or with another name (compared trimmed), is passed over unchanged.
        const size_t eq = line.find('=');
        if (eq == line.npos || !IsSameText(TrimmedView(line.substr(0, eq)), name))
          return NumberMiss();
        std::string value(line.substr(eq + 1));
        // The value is checked against the field type of I_J, so points and values take that
        // column's number rules.
        NumberMiss missed = ReadNumberValue(c, "i_j", value);
        if (missed) {
          // The refusal names the line as the request did (for example "vv"), not the column.
          missed.field = std::string(name);
        } else if (value != line.substr(eq + 1)) {
          stored = std::string(line.substr(0, eq + 1)) + value;
        }
        return missed;
      });
  return miss ? NumberMissText(miss) : "";
}

}  // namespace

// ---- Points ---------------------------------------------------------------------------------

bool TJxcData::SeedPointsFromScore(const std::string& no) {
  // Nothing is seeded for a blank number, a missing jf table or a member who already has any jf
  // row, so a member is seeded at most once.
  const std::string member = Trim(no);
  TBaseTable& jf = *Cursor2;
  if (member.empty() || !jf.Open("jf") || !RecordsOf1(jf, "i_no", member).empty()) return false;
  TBaseTable& client = *Cursor3;
  // A member with no client row, or a score of zero, gets no seed row.
  if (!client.Open("client") || !client.FindFirstValue("i_no", member)) return false;
  const double score = ToFloat(Trim(client.FieldValue("i_score")));
  if (score == 0) return false;
  // The reads seed too: the row is a change of the book like any other.
  Writing.store(true);
  // The append and its field writes commit together or are rolled back together.
  CommandScope scope(*BookDb);
  if (!jf.Append()) {
    scope.Rollback();  // a row not added leaves nothing of itself
    return false;
  }
  jf.SetFieldValue("i_no", member);
  jf.SetFieldValue("i_date", TodayText());
  jf.SetFieldValue("i_mem", kPointsLeft);
  // Only the balance is set: I_J and I_D stay empty, so Rep_JF_Val, which sums those two columns,
  // never counts a seed as points added.
  jf.SetFieldValue("i_l", FloatText(RoundValue(score)));
  scope.Commit();
  return true;
}

std::string TJxcData::get_JF(const std::string& no, int bg, int count) {
  // Seeding before the read lets a member with a client score and no ledger see that score as the
  // first row.
  SeedPointsFromScore(no);
  std::string out = LedgerGridHeader(kLedgerWidths, kLedgerAligns,
                                     G("日期\t摘要\t加积分\t减积分\t余积分\t操作员"), kLedgerFieldRow);
  TBaseTable& c = *Cursor;
  // Without a jf table, only the header is returned.
  if (c.Open("jf")) out += LedgerRowsNewestFirst(c, Trim(no), bg, count, kLedgerFields);
  return out;
}

// Shared by set_JF and set_Val. Every check runs before the journal is written, and the journal is
// written before the ledger row, so a refusal changes neither.
std::string TJxcData::LedgerMovement(const char* table, const char* command, const std::string& no,
                                     const std::string& typed) {
  TBaseTable& c = *Cursor;
  if (!c.Open(table)) return "R=NO";
  if (std::string bad = TableDateLinesRefusal(c, NonBlankLines(typed)); !bad.empty()) return bad;
  // The movement's amounts are read as the numbers they read before the balance is worked out;
  // the balance is the ledger's own, whatever a line gives it.
  std::string txt = typed;
  if (std::string bad = ReadLineNumbersOf(c, txt, {"i_l"}); !bad.empty()) return bad;
  const TextList lines = NonBlankLines(txt);
  // The member's current ledger balance, moved by the read lines and then rounded, becomes the new
  // row's I_L.
  const double after = RoundValue(BalanceAfter(ToFloat(LedgerBalanceText(c, Trim(no))), lines));
  // If the journal record cannot be written, the ledger gets no row.
  if (!JournalCursor->WriteJournal(command, no, txt)) return "R=NO";
  AppendLedgerRow(c, Trim(no), lines, after);
  JournalCursor->WriteJournalSize();
  return "";
}

std::string TJxcData::set_JF(const std::string& no, const std::string& txt) {
  // One change: a movement refused leaves no seeded row either (the next read seeds it).
  CommandScope scope(*BookDb);
  // Seeding inside this scope means the movement starts from the client score.
  SeedPointsFromScore(no);
  // LedgerMovement answers "" when the movement is done, so any other text is a refusal.
  if (std::string refused = LedgerMovement("jf", "set_JF", no, txt); !refused.empty()) {
    scope.Rollback();
    return refused;
  }
  scope.Commit();
  return "R=OK";
}

std::string TJxcData::client_JF(const std::string& no, const std::string& typed) {
  const std::string member = Trim(no);
  if (member.empty()) return kNoNumber;
  // The points ("vv", added to the points' own column) as the number they read, or refused.
  std::string txt = typed;
  if (std::string bad = ReadMovementNumber(*Cursor, "jf", "vv", txt); !bad.empty()) return bad;
  const TextList lines = SplitLines(txt);
  auto number = [&](const std::string& name) { return ToFloat(Trim(GetValueOf(name, lines))); };
  const double vv = number("vv");
  TBaseTable& c = *Cursor;
  // A zero point change or a missing table is refused before anything is written.
  if (vv == 0 || !c.Open("jf")) return kPointsFailed;
  if (!JournalCursor->WriteJournal("client_JF", no, txt)) return kPointsFailed;
  // Seeding after the journal record and before the balance read: with a score of 120 and vv of
  // 30, the seed row holds 120 and the new row holds 150.
  SeedPointsFromScore(member);
  // Opened again because the seed wrote to the jf table through another cursor.
  c.Open("jf");
  const double after = RoundValue(ToFloat(LedgerBalanceText(c, member)) + vv);
  // The grade the new balance reaches: 1 from the first threshold on, then each higher
  // threshold that is set and reached; below the first the grade stays as it was.
  const int grade = ToInt(Trim(GetValueOf("grade", lines)));
  // For example, with grade 2 and thresholds jf_num1 to jf_num3 of 100, 500 and 1000 (the rest
  // unset): a balance of 600 stays at 2 with no suffix, 1200 reaches 3 and adds kGradeUp, and 50
  // keeps 2. With grade 4 and the same thresholds, 600 gives 2 and kGradeDown. The highest k
  // reached wins, whatever the order of the thresholds.
  int reached = number("jf_num1") > 0 && after >= number("jf_num1") ? 1 : grade;
  for (int k = 2; k <= 5; ++k) {
    const double threshold = number("jf_num" + std::to_string(k));
    if (threshold > 0 && after >= threshold) reached = k;
  }
  const std::string suffix = reached > grade ? kGradeUp : reached < grade ? kGradeDown : "";
  if (c.Append()) {
    c.SetFieldValue("i_no", member);
    // vv is never zero here, so a negative vv goes to I_D as the amount taken.
    if (vv > 0) {
      c.SetFieldValue("i_mem", kPointsUp + suffix);
      c.SetFieldValue("i_j", FloatText(vv));
    } else {
      c.SetFieldValue("i_mem", kPointsDown + suffix);
      c.SetFieldValue("i_d", DecreaseText(vv));
    }
    c.SetFieldValue("i_l", FloatText(after));
    // The btype, bno and op lines are copied as given into I_BTYPE, I_BNO and I_OP.
    for (const char* f : {"btype", "bno", "op"}) {
      c.SetFieldValue(std::string("i_") + f, GetValueOf(f, lines));
    }
    c.SetFieldValue("i_date", TodayText());
  }
  TBaseTable& client = *Cursor2;
  // The client's grade is written only when it changed and the client row is found.
  if (reached != grade && client.Open("client") && client.FindFirstValue("i_no", member)) {
    client.SetFieldValue("i_grade", std::to_string(reached));
  }
  JournalCursor->WriteJournalSize();
  return "R=OK";
}

// ---- Stored value ---------------------------------------------------------------------------

std::string TJxcData::get_Val(const std::string& times, const std::string& no, int bg, int count) {
  // times "1" gives a count ledger its headings; the columns are the same either way.
  const std::string alias = times == "1" ? G("日期\t摘要\t加次数\t减次数\t余次数\t操作员")
                                         : G("日期\t摘要\t加储值\t减储值\t余储值\t操作员");
  std::string out = LedgerGridHeader(kLedgerWidths, kLedgerAligns, alias, kLedgerFieldRow);
  TBaseTable& c = *Cursor;
  if (c.Open("val")) out += LedgerRowsNewestFirst(c, Trim(no), bg, count, kLedgerFields);
  return out;
}

std::string TJxcData::set_Val(const std::string& no, const std::string& txt) {
  // Done answers empty, as the tills expect; a refusal only when nothing was written.
  return LedgerMovement("val", "set_Val", no, txt);
}

std::string TJxcData::client_Val(const std::string& no, const std::string& typed,
                                 const std::string& btype, const std::string& bno,
                                 const std::string& op) {
  const std::string member = Trim(no);
  if (member.empty()) return kNoNumber;
  TBaseTable& c = *Cursor;
  if (!c.Open("val")) return "R=NO";
  // The change is stored in the value's own columns: the number it reads, or refused.
  std::string val = typed;
  // The whole typed text is one value, not named lines; a refusal names it "val".
  if (NumberMiss miss = ReadNumberValue(c, "i_j", val)) {
    miss.field = "val";
    return NumberMissText(miss);
  }
  // Unlike points, a zero change is not refused.
  const double change = ToFloat(Trim(val));
  const double after = RoundValue(ToFloat(LedgerBalanceText(c, member)) + change);
  // All five values go into the journal record, comma-joined, with the value as read.
  if (!JournalCursor->WriteJournal("client_Val",
                                   no + "," + val + "," + btype + "," + bno + "," + op, "")) {
    return "R=NO";
  }
  if (c.Append()) {
    c.SetFieldValue("i_no", member);
    if (change > 0) {
      c.SetFieldValue("i_mem", kValueUp);
      c.SetFieldValue("i_j", FloatText(change));
    } else {
      // A zero change also lands here, as a decrease whose I_D is "0".
      c.SetFieldValue("i_mem", kValueDown);
      c.SetFieldValue("i_d", DecreaseText(change));
    }
    c.SetFieldValue("i_l", FloatText(after));
    c.SetFieldValue("i_btype", btype);
    c.SetFieldValue("i_bno", bno);
    c.SetFieldValue("i_date", TodayText());
    c.SetFieldValue("i_op", op);
  }
  JournalCursor->WriteJournalSize();
  return "R=OK";
}

// ---- Balances -------------------------------------------------------------------------------

std::string TJxcData::get_JF_and_Val(const std::string& no) {
  // Seeds first, so the points balance includes a client score on the first read.
  SeedPointsFromScore(no);
  TBaseTable& c = *Cursor;
  const std::string points = c.Open("jf") ? LedgerBalanceText(c, Trim(no)) : "";
  // The reply is "<points>=<value>", for example "150=20.5"; a side is empty when its table is
  // absent.
  return points + "=" + get_Val_Left(no);
}

std::string TJxcData::get_Val_Left(const std::string& no) {
  TBaseTable& c = *Cursor;
  return c.Open("val") ? LedgerBalanceText(c, Trim(no)) : "";
}

// ---- Coupons --------------------------------------------------------------------------------

std::string TJxcData::set_Juan(const std::string& no, const std::string& typed) {
  TBaseTable& c = *Cursor;
  if (!c.Open("juan")) return "R=" + kNoCouponTableNote;
  TextList lines = NonBlankLines(typed);
  // An oldid line edits an existing coupon. The chosen coupon is the first record with that id
  // whose member number matches; if none matches, the command is refused before anything is
  // written.
  const int old_line = IndexOfName("oldid", lines);
  int32_t coupon = -1;
  if (old_line >= 0) {
    const std::string old_id = Trim(LineValue(lines[old_line]));
    for (int32_t rec : RecordsOf1(c, "i_id", old_id)) {
      if (c.GoToRecord(rec) && IsSameText(Trim(c.FieldValue("i_no")), Trim(no))) {
        coupon = rec;
        break;
      }
    }
    if (coupon < 0) return "R=NO";
  }
  // Date lines are checked first, then every number field. The lines are split again from the read
  // text so that the book gets the same numbers as the journal.
  if (std::string bad = TableDateLinesRefusal(c, lines); !bad.empty()) return bad;
  std::string txt = typed;
  if (std::string bad = ReadLineNumbersOf(c, txt); !bad.empty()) return bad;
  lines = NonBlankLines(txt);
  if (!JournalCursor->WriteJournal("set_Juan", no, txt)) return "R=NO";
  if (coupon >= 0) {
    // The cursor is put back on the found coupon before the fields are written.
    c.GoToRecord(coupon);
  } else {
    // A new coupon gets a fresh id and the member's number; its other fields come from the lines.
    const std::string id = NewCouponId(c);
    if (c.Append()) {
      c.SetFieldValue("i_id", id);
      c.SetFieldValue("i_no", Trim(no));
    }
  }
  // Fields are written only while the cursor is on a record.
  if (!c.Eof()) {
    for (const std::string& l : lines) {
      const std::string name = Trim(LineName(l));
      // Each line's name is used as the column name. oldid only picks the coupon and is never
      // written.
      if (!IsSameText(name, "oldid")) c.SetFieldValue(name, LineValue(l));
    }
  }
  JournalCursor->WriteJournalSize();
  return "R=OK";
}

std::string TJxcData::get_Juan(const std::string& no, int bg, int count) {
  TBaseTable& c = *Cursor;
  if (!c.Open("juan")) {
    // Without the coupon table, the reply is a one-column grid whose only row is the note.
    return LedgerGridHeader("200", "0", G("错误提示"), "i_note") + kNoCouponTableNote + "\r\n";
  }
  std::string out = LedgerGridHeader("100\t100\t260\t80\t100\t100\t80", "0\t0\t0\t2\t0\t0\t1",
                                     G("发券日期\t序号\t摘要\t金额\t有效期至\t使用日期\t操作员"),
                                     "i_date\ti_id\ti_mem\ti_total\ti_todate\ti_usedate\ti_op");
  if (count < 1) count = 1;
  const std::string today = TodayText();
  const std::vector<int32_t> coupons = RecordsOf1(c, "i_no", Trim(no));
  int number = 0, listed = 0;
  // The member's records are walked from last to first. bg counts usable coupons from 1, so bg 3
  // with count 2 skips two and lists the third and fourth; bg 0 and bg 1 both start at the first.
  for (size_t i = coupons.size(); i-- > 0 && listed < count;) {
    // A coupon that fails IsUsableCoupon for today is neither listed nor counted toward bg.
    if (!c.GoToRecord(coupons[i]) || !IsUsableCoupon(c, today)) continue;
    if (++number < bg) continue;
    for (size_t f = 0; f < std::size(kCouponFields); ++f) {
      if (f > 0) out += '\t';
      out += Trim(c.FieldValue(kCouponFields[f]));
    }
    out += "\r\n";
    ++listed;
  }
  return out;
}

// ---- Totals ---------------------------------------------------------------------------------

std::string TJxcData::Get_Val_Sum(const std::string& all, const std::string& bgdate,
                                  const std::string& eddate) {
  const DateRangeFilter period(all, bgdate, eddate);
  struct Sum {
    std::string no;
    double total = 0;
  };
  // Numbers that fold to the same text are summed together and shown with the first spelling met.
  std::map<std::string, Sum> sums;  // by the folded member number
  TBaseTable& c = *Cursor;
  if (c.Open("val")) {
    for (bool ok = c.First(); ok; ok = c.Next()) {
      const double added = ToFloat(Trim(c.FieldValue("i_j")));
      const std::string no = Trim(c.FieldValue("i_no"));
      // Only additions are summed. Rows with no I_J, no member or a date outside the period are
      // skipped.
      if (added == 0 || no.empty() || !period.Takes(c.FieldValue("i_date"))) continue;
      Sum& s = sums[FoldedText(no)];
      if (s.no.empty()) s.no = no;
      s.total += added;
    }
  }
  // Pointers into the map stay valid because the map is not changed after this point. The stable
  // sort keeps map order for numbers that ListOrderCompare ranks equal.
  std::vector<const Sum*> members;
  for (const auto& [key, s] : sums) members.push_back(&s);
  std::stable_sort(members.begin(), members.end(), [](const Sum* a, const Sum* b) {
    return ListOrderCompare(a->no, b->no) < 0;
  });
  std::string out = "main=i_date=" + DateRangeText(all, bgdate, eddate) + "\r\nF=i_no\ti_name\ti_total\r\n";
  TBaseTable& client = *LookCursor;
  const bool clients = client.Open("client");
  for (const Sum* s : members) {
    const std::string name =
        clients && client.FindFirstValue("i_no", s->no) ? Trim(client.FieldValue("i_name")) : "";
    out += "V=" + s->no + "\t" + name + "\t" + FloatText(RoundValue(s->total)) + "\r\n";
  }
  return out;
}

std::string TJxcData::Rep_JF_Val(const std::string& jf_val, const std::string& val_times,
                                 const std::string& all, const std::string& bgdate,
                                 const std::string& eddate) {
  // jf_val "1" totals the points ledger; any other value totals the stored-value ledger.
  const bool points = jf_val == "1";
  const DateRangeFilter period(all, bgdate, eddate);
  double added = 0, taken = 0;
  TBaseTable& c = *Cursor;
  if (c.Open(points ? "jf" : "val")) {
    for (bool ok = c.First(); ok; ok = c.Next()) {
      if (!period.Takes(c.FieldValue("i_date"))) continue;
      // Sums I_J and I_D over every member's rows in the period.
      added += ToFloat(Trim(c.FieldValue("i_j")));
      taken += ToFloat(Trim(c.FieldValue("i_d")));
    }
  }
  // The labels name points, counts (when val_times is "1") or stored value. The reply reads
  // "<up><added><down><taken>".
  const char* up = points ? "加积分:" : val_times == "1" ? "加次数:" : "加储值:";
  const char* down = points ? "，减积分:" : val_times == "1" ? "，减次数:" : "，减储值:";
  return G(up) + FloatText(RoundValue(added)) + G(down) + FloatText(RoundValue(taken));
}

// ---- WeChat binding -------------------------------------------------------------------------

std::string TJxcData::get_openid(const std::string& no) {
  TBaseTable& c = *Cursor;
  // Returns "" when there is no client table or no such member.
  if (!c.Open("client") || !c.FindFirstValue("i_no", Trim(no))) return "";
  return Trim(c.FieldValue("i_openid"));
}

std::string TJxcData::BindOpenId(const std::string& no, const std::string& openid) {
  TBaseTable& c = *Cursor;
  // A client table without an I_OPENID column gives kOldBook, and nothing is written.
  if (!c.Open("client") || c.FieldIndex("i_openid") < 0) return kOldBook;
  if (c.FindFirstValue("i_no", Trim(no))) {
    c.SetFieldValue("i_openid", openid);
    return kReplaced;
  }
  // An unknown number gets a new client row that holds only the number and the openid.
  if (c.Append()) {
    c.SetFieldValue("i_no", Trim(no));
    c.SetFieldValue("i_openid", openid);
  }
  return kAdded;
}

}  // namespace qirn
