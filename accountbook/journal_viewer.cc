// The journal viewers: the list of the journal's records after the snapshot, the snapshot's
// time, and the journal lines of a range of line indexes.
#include <deque>

#include "accountbook/base_data.h"
#include "common/disk.h"
#include "common/text.h"
#include "tablestore/journal.h"

namespace qirn {
namespace {

constexpr char kDataEnd[] = "data_end=(~~!!!~~)";
constexpr size_t kMaxListed = 1000;  // the list holds at most one more than this

// The lines of the book's journal: the one it opened, or the one beside its file.
TextList ReadJournalLines(const TBaseData& book) {
  book.BookFile->Settle();  // read as text: what durable commands hold goes in first
  std::string path = book.JournalPath();
  if (path.empty() && !book.BookFilePath.empty()) path = JournalPathOf(book.BookFilePath);
  if (path.empty()) return {};
  return SplitLines(ReadWholeFile(path));
}

// Index of the line "DB_Init_End", -1 when there is none.
int InitEndIndex(const TextList& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (IsSameText(lines[i], "DB_Init_End")) return static_cast<int>(i);
  }
  return -1;
}

// The time of a size line: the text after "time="; "" when it has none.
std::string TimeOf(const std::string& line) {
  size_t p = line.find("time=");
  return p == std::string::npos ? std::string() : line.substr(p + 5);
}

// A listed line holds four fields apart by TAB: the para's own fields, which some commands
// join by TAB (the voucher renumbering, the operators, ...), are shown apart by commas, as
// the other commands join theirs. A TAB is never a byte of a double-byte character.
struct ListedRecord {
  std::string time, command, para;
  int first = -1, last = -1;
  std::string Line() const {
    std::string s = "[" + time + "]\t" + command + "\t";
    if (!para.empty()) s += "(" + ReplaceChar(para, '\t', ',') + ")";
    s += "\t";
    if (first >= 0 && last > first) s += std::to_string(first) + "," + std::to_string(last);
    return s;
  }
};

}  // namespace

std::string TBaseData::get_log_by_wdd(const std::string& mode) {
  const TextList lines = ReadJournalLines(*this);
  const int init_end = InitEndIndex(lines);

  if (IsSameText(mode, "init")) {
    if (init_end < 0) return "";
    for (size_t i = init_end + 1; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      std::string key = l.substr(0, l.find('='));
      if (IsSameText(key, "dbsize")) return TimeOf(l);
      if (IsSameText(key, "com")) break;
    }
    return "";
  }

  std::deque<std::string> listed;
  auto add = [&listed](const ListedRecord& r) {
    if (listed.size() > kMaxListed) listed.pop_front();
    listed.push_back(r.Line());
  };
  ListedRecord rec;
  bool pending = false, in_data = false;
  size_t start = init_end < 0 ? lines.size() : static_cast<size_t>(init_end) + 1;
  for (size_t i = start; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (in_data) {
      if (IsSameText(line, kDataEnd)) {
        in_data = false;
        rec.last = static_cast<int>(i) - 1;
      }
      continue;
    }
    size_t eq = line.find('=');
    const std::string key = line.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
    if (IsSameText(key, "com")) {
      if (pending) add(rec);
      rec = ListedRecord();
      rec.command = value;
      pending = true;
    } else if (IsSameText(key, "para")) {
      rec.para = value;
    } else if (IsSameText(key, "data")) {
      in_data = true;
      rec.first = static_cast<int>(i) + 1;
    } else if (IsSameText(key, "dbsize")) {
      if (rec.time.empty()) rec.time = TimeOf(line);
    }
  }
  if (pending) add(rec);

  std::string out;
  for (size_t i = 0; i < listed.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += listed[i];
  }
  return out;
}

std::string TBaseData::get_log_mx_by_wdd(const std::string& range) {
  size_t comma = range.find(',');
  int first = ToInt(Trim(range.substr(0, comma)));
  int last = comma == std::string::npos ? first : ToInt(Trim(range.substr(comma + 1)));
  if (first < 0) first = 0;
  const TextList lines = ReadJournalLines(*this);
  std::string out;
  for (int i = first; i <= last && i < static_cast<int>(lines.size()); ++i) {
    out += lines[i];
    out += "\r\n";
  }
  return out;
}

}  // namespace qirn
