// The record of what took vouchers from their numbers: its row and text, the following of a
// voucher through the moves since a page read it, and the watch that hears of voucher keys
// leaving their records whichever command moved them. The row is "G=<count>" and one line per
// kept move, "<count> TAB <kind> TAB <type> TAB <period> TAB <number> TAB <how many>".
#include "accountbook/voucher_moves.h"

#include <charconv>

#include "accountbook/replay.h"
#include "common/cp936.h"
#include "common/text.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

constexpr int kNameWidth = 30;      // Base1.I_NAME
constexpr size_t kMostLeft = 16;    // types and periods before a command counts as wholesale
const std::string kNoKeys[] = {"I_TYPE", "I_PERIOD", "I_PZH"};

// A whole number written plainly; nullopt for anything else.
std::optional<int64_t> PlainNumber(std::string_view text) {
  text = TrimmedView(text);
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 0) return std::nullopt;
  return n;
}

bool IsVoucherTable(std::string_view table) {
  return IsSameText(table, "Pzh") || IsSameText(table, "Pz");
}

}  // namespace

std::string MoveType(std::string_view type) {
  std::string out = FoldedText(TrimmedView(type));
  for (char& c : out) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

int64_t MovePeriod(std::string_view period) { return ToInt(period); }

VoucherMove VoucherMove::Deleted(std::string_view type, std::string_view period, int64_t number,
                                 int64_t count) {
  return {Kind::kDelete, MoveType(type), MovePeriod(period), number, count};
}

VoucherMove VoucherMove::Inserted(std::string_view type, std::string_view period,
                                  int64_t number) {
  return {Kind::kInsert, MoveType(type), MovePeriod(period), number, 1};
}

VoucherMove VoucherMove::OfPeriod(std::string_view type, std::string_view period) {
  return {Kind::kPeriod, MoveType(type), MovePeriod(period), 0, 0};
}

VoucherMove VoucherMove::OfWholePeriod(std::string_view period) {
  return {Kind::kWholePeriod, "", MovePeriod(period), 0, 0};
}

VoucherMove VoucherMove::All() { return {Kind::kAll, "", 0, 0, 0}; }

const std::string& VoucherMovesRowName() {
  static const std::string s = G("凭证号变动记录");
  return s;
}

bool IsVoucherMovesRowName(std::string_view name) {
  return IsSameText(TrimmedView(CutToByteWidth(TrimmedView(name), kNameWidth)),
                    VoucherMovesRowName());
}

bool OnVoucherMovesRow(TBaseTable& t) {
  return IsSameText(TrimmedView(t.TableName()), "Base1") && !t.Eof() &&
         IsVoucherMovesRowName(t.FieldValue("I_NAME"));
}

VoucherMoveLog VoucherMoveLog::Read(std::string_view note) {
  VoucherMoveLog log;
  bool first = true;
  for (const std::string& line : SplitLines(std::string(note))) {
    if (first) {
      first = false;
      if (line.rfind("G=", 0) == 0) log.count = PlainNumber(line.substr(2)).value_or(0);
      continue;
    }
    const std::vector<std::string> f = SplitJournalPara(line, '\t');
    if (f.size() < 6 || f[1].size() != 1) continue;
    const auto at = PlainNumber(f[0]);
    if (!at) continue;
    VoucherMove m;
    m.kind = static_cast<VoucherMove::Kind>(f[1][0]);
    m.type = f[2];
    m.period = ToInt(f[3]);
    m.number = PlainNumber(f[4]).value_or(0);
    m.count = PlainNumber(f[5]).value_or(0);
    log.kept.emplace_back(*at, std::move(m));
  }
  return log;
}

std::string VoucherMoveLog::Text() const {
  std::string out = "G=" + std::to_string(count) + "\r\n";
  for (const auto& [at, m] : kept) {
    out += std::to_string(at) + "\t" + static_cast<char>(m.kind) + "\t" + m.type + "\t" +
           std::to_string(m.period) + "\t" + std::to_string(m.number) + "\t" +
           std::to_string(m.count) + "\r\n";
  }
  return out;
}

void VoucherMoveLog::Add(const std::vector<VoucherMove>& moves) {
  for (const VoucherMove& m : moves) kept.emplace_back(++count, m);
  if (kept.size() > kKeptVoucherMoves)
    kept.erase(kept.begin(),
               kept.begin() + static_cast<ptrdiff_t>(kept.size() - kKeptVoucherMoves));
}

std::optional<int64_t> VoucherMoveLog::Follow(int64_t since, std::string_view type,
                                              std::string_view period, int64_t number) const {
  // Every move after `since` must be kept: the log holds the moves counted above this.
  const int64_t oldest = count - static_cast<int64_t>(kept.size());
  if (since > count || since < oldest) return std::nullopt;
  const std::string t = MoveType(type);
  const int64_t p = MovePeriod(period);
  int64_t n = number;
  for (const auto& [at, m] : kept) {
    if (at <= since) continue;
    if (m.kind == VoucherMove::Kind::kAll) return std::nullopt;
    if (m.kind == VoucherMove::Kind::kWholePeriod) {
      if (m.period == p) return std::nullopt;
      continue;
    }
    if (m.type != t || m.period != p) continue;
    switch (m.kind) {
      case VoucherMove::Kind::kDelete:
        if (n >= m.number && n < m.number + m.count) return std::nullopt;
        if (n >= m.number + m.count) n -= m.count;
        break;
      case VoucherMove::Kind::kInsert:
        if (n >= m.number) ++n;
        break;
      default:  // a period taken wholesale, or a move this build does not know
        return std::nullopt;
    }
  }
  return n;
}

std::optional<int64_t> VoucherMarkOf(std::string_view text) {
  for (const std::string& line : SplitLines(std::string(text))) {
    if (line.size() >= 3 && IsSameText(std::string_view(line).substr(0, 3), "MK="))
      return PlainNumber(std::string_view(line).substr(3));
  }
  return std::nullopt;
}

std::string VoucherMarkLine(int64_t count) { return "MK=" + std::to_string(count) + "\r\n"; }

std::span<const std::string> VoucherKeyWatch::KeyFieldsOf(std::string_view table) const {
  if (!IsVoucherTable(table)) return {};
  return kNoKeys;
}

void VoucherKeyWatch::KeyLeft(std::string_view, std::span<const std::string> key) {
  if (key.size() < 3) return;
  // A key without a period or number a page can open (a record being filled, a line of no
  // voucher) holds no voucher any page acts on.
  const int64_t period = MovePeriod(key[1]);
  if (period < 1 || ToInt(key[2]) < 1) return;
  std::string type = MoveType(key[0]);
  const std::string seen = type + '\t' + std::to_string(period);
  if (seen == last_) return;
  last_ = seen;
  held_.left.emplace(std::move(type), period);
}

void VoucherKeyWatch::AllKeysLeft(std::string_view) { held_.all = true; }

std::vector<VoucherMove> VoucherKeyWatch::Take() {
  std::vector<VoucherMove> moves;
  if (held_.all || held_.left.size() > kMostLeft) {
    moves.push_back(VoucherMove::All());
  } else {
    for (const auto& [type, period] : held_.left)
      moves.push_back({VoucherMove::Kind::kPeriod, type, period, 0, 0});
  }
  held_ = Held{};
  last_.clear();
  return moves;
}

VoucherKeyWatch::Held VoucherKeyWatch::SetAside() {
  Held out = std::move(held_);
  held_ = Held{};
  last_.clear();
  return out;
}

void VoucherKeyWatch::Restore(Held held) {
  held_ = std::move(held);
  last_.clear();
}

}  // namespace qirn
