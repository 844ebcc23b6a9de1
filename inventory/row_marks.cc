// The row marks' text in its config row: the generation on the first line, then one line a
// step, oldest first: "<generation>\t<table>\t<row>\t<row>...", a row being its keys as
// "field=value&field=value" (or "*": the whole table). The bytes that part the text (% & = tab,
// CR, LF and the other control bytes) are written inside values as "%XX"; all lie below 0x40,
// where no double-byte character has a byte, so the escaping never cuts a character.
#include "inventory/row_marks.h"

#include <algorithm>

#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/book_file.h"

namespace qirn {
namespace {

constexpr std::string_view kMarksName = "row_marks";
constexpr std::string_view kWholeTable = "*";
// What is kept: the last steps, as many as fit. A page that read rows before the oldest step
// kept is told its row is gone.
constexpr size_t kKeptSteps = 256;
constexpr size_t kKeptBytes = 48 * 1024;
// A step that would mark more than this marks its whole table.
constexpr size_t kStepBytes = 4 * 1024;

bool Parts(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || c == '%' || c == '&' || c == '=';
}

std::string Escaped(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!Parts(c)) {
      out += c;
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[u >> 4];
    out += kHex[u & 15];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A field whose value is a key a page may name a row by: passwords and long texts are none.
bool KeyField(const TableField& f) {
  return f.type != kTypeVar && !f.sec && !IsSameText(TrimmedView(f.name), "i_pass");
}

std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(sep, from);
    out.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return out;
    from = at + 1;
  }
}

int64_t Number(std::string_view text) {
  if (text.empty() || text.size() > 18 || !IsDigits(text)) return -1;
  return std::stoll(std::string(text));
}

// The marks as kept: the generation and the step lines, oldest first.
struct Marks {
  int64_t generation = 0;
  std::vector<std::string_view> steps;
};

Marks Parse(std::string_view text) {
  Marks m;
  std::vector<std::string_view> lines = Split(text, '\n');
  m.generation = std::max<int64_t>(0, Number(TrimmedView(lines[0])));
  for (size_t i = 1; i < lines.size(); ++i) {
    if (!lines[i].empty()) m.steps.push_back(lines[i]);
  }
  return m;
}

int64_t StepGeneration(std::string_view step) { return Number(step.substr(0, step.find('\t'))); }

// The marks' text of the book; found tells whether the book holds it.
std::string MarksText(TBaseTable& config, bool* found) {
  *found = config.Open("config") && config.FindFirstValue("i_name", kMarksName);
  return *found ? config.FieldValue("i_val") : std::string();
}

// Whether a row's keys ("field=value&...") hold the value under the field.
bool RowHolds(std::string_view row, std::string_view field, std::string_view value) {
  for (std::string_view pair : Split(row, '&')) {
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    if (IsSameText(Unescaped(pair.substr(0, eq)), field) &&
        IsSameText(TrimmedView(Unescaped(pair.substr(eq + 1))), value))
      return true;
  }
  return false;
}

}  // namespace

bool IsRowMarksName(std::string_view name) { return IsSameText(TrimmedView(name), kMarksName); }

RowMarkStep::RowMarkStep(std::string_view table) : table_(Trim(table)) {}

void RowMarkStep::Add(std::string keys) {
  if (keys.empty()) return;
  size_ += keys.size() + 1;
  rows_.push_back(std::move(keys));
}

void RowMarkStep::RowLeaves(TBaseTable& row) {
  if (row.Eof()) return;
  TextList values;
  for (int i = 0; i < row.FieldCount(); ++i) values.push_back(row.FieldByIndex(i));
  RowLeaves(row, values);
}

void RowMarkStep::RowLeaves(TBaseTable& table, const TextList& values) {
  std::string keys;
  for (size_t i = 0; i < table.Fields().size() && i < values.size(); ++i) {
    const TableField& f = table.Fields()[i];
    const std::string value = Trim(values[i]);
    if (value.empty() || !KeyField(f)) continue;
    keys += (keys.empty() ? "" : "&") + Escaped(Trim(f.name)) + "=" + Escaped(value);
  }
  Add(std::move(keys));
}

void RowMarkStep::KeyLeaves(std::string_view field, std::string_view value) {
  const std::string v = Trim(value);
  if (!v.empty()) Add(Escaped(Trim(field)) + "=" + Escaped(v));
}

void RowMarkStep::Record(TBaseDB& db) const {
  if (Empty()) return;
  TBaseTable config(&db);
  bool found = false;
  const std::string text = MarksText(config, &found);
  if (!config.HasTable()) return;
  const Marks was = Parse(text);
  const int64_t generation = was.generation + 1;
  std::string step = std::to_string(generation) + "\t" + Escaped(table_);
  if (whole_ || size_ > kStepBytes) {
    step += "\t";
    step += kWholeTable;
  } else {
    for (const std::string& r : rows_) step += "\t" + r;
  }
  // The newest steps that fit, this one always.
  std::vector<std::string_view> kept = was.steps;
  size_t bytes = step.size() + 1;
  size_t first = kept.size();
  while (first > 0 && kept.size() - first + 1 < kKeptSteps &&
         bytes + kept[first - 1].size() + 1 <= kKeptBytes) {
    bytes += kept[--first].size() + 1;
  }
  std::string out = std::to_string(generation) + "\n";
  for (size_t i = first; i < kept.size(); ++i) out.append(kept[i]).append("\n");
  out += step + "\n";
  if (!found) {
    if (!config.Append()) return;
    config.SetFieldValue("i_name", kMarksName);
  }
  config.SetFieldValue("i_val", out);
}

int64_t RowMarkGeneration(TBaseDB& db) {
  TBaseTable config(&db);
  bool found = false;
  const std::string text = MarksText(config, &found);
  return found ? Parse(text).generation : 0;
}

bool RowLeftSince(TBaseDB& db, int64_t since, std::string_view table, std::string_view field,
                  std::string_view value) {
  TBaseTable config(&db);
  bool found = false;
  const std::string text = MarksText(config, &found);
  const Marks m = Parse(text);
  if (since < 0 || since > m.generation) return true;
  if (since == m.generation) return false;
  // The steps after `since` must all be kept: the oldest kept one follows it at once or earlier.
  if (m.steps.empty() || StepGeneration(m.steps.front()) > since + 1) return true;
  const std::string t = Trim(table), f = Trim(field), v = Trim(value);
  for (std::string_view step : m.steps) {
    if (StepGeneration(step) <= since) continue;
    const std::vector<std::string_view> parts = Split(step, '\t');
    if (parts.size() < 2 || !IsSameText(Unescaped(parts[1]), t)) continue;
    for (size_t i = 2; i < parts.size(); ++i) {
      if (parts[i] == kWholeTable || RowHolds(parts[i], f, v)) return true;
    }
  }
  return false;
}

}  // namespace qirn
