// The snapshot at the head of a new or empty journal (the book's rows as a table script,
// ended by "DB_Init_End"), and the backup-info line that records each journal start.
// Row values travel escaped (TAB, CR, LF as bytes 4, 5, 6) so that no value breaks a line.
#include "accountbook/base_data.h"
#include "common/dates.h"
#include "common/gbk_chars.h"
#include "common/host_query.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/journal.h"

namespace qirn {
namespace {

// The backup-info line names the journal with the extension ".wdd".
std::string WithWddExtension(const std::string& path) {
  size_t sep = FindLastGbkOf(path, "\\/");
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return path + ".wdd";
  return path.substr(0, dot) + ".wdd";
}

// A note line that the script loader or the journal readers would take for structure
// ("EndReport..." ends a block early, "DB_Init_End" ends the snapshot) is written with one
// leading space, which makes it plain text to all of them. The loader ends a line at CR and
// drops LF; the journal readers end a line at CR, LF or CR LF: both views are checked.
std::string DefusedNote(const std::string& note) {
  std::string out;
  size_t i = 0;
  while (i < note.size()) {
    size_t cr = note.find('\r', i);
    size_t end = cr == std::string::npos ? note.size() : cr;
    std::string_view raw(note.data() + i, end - i);
    std::string plain;
    for (char c : raw) {
      if (c != '\n') plain += c;
    }
    size_t eq = plain.find('=');
    bool loader_structure = IsSameText(std::string_view(plain).substr(0, eq), "EndReport") ||
                            IsSameText(plain, "DB_Init_End");
    size_t seg = 0;
    for (bool first = true;; first = false) {
      size_t lf = raw.find('\n', seg);
      std::string_view piece = raw.substr(seg, lf == std::string_view::npos ? raw.npos : lf - seg);
      if ((first && loader_structure) || IsSameText(piece, "DB_Init_End")) out += ' ';
      out += piece;
      if (lf == std::string_view::npos) break;
      out += '\n';
      seg = lf + 1;
    }
    if (cr == std::string::npos) break;
    out += '\r';
    i = cr + 1;
    if (i < note.size() && note[i] == '\n') {
      out += '\n';
      ++i;
    }
  }
  // The note must end with CR LF, or "EndReport=1" would join its last line.
  if (out.empty()) return out;
  if (out.back() == '\r') {
    out += '\n';
  } else if (out.size() < 2 || out[out.size() - 2] != '\r' || out.back() != '\n') {
    out += "\r\n";
  }
  return out;
}

// "<head><name>" CRLF, the note, "EndReport=1" CRLF.
void AddReportBlock(std::string& out, const char* head, const std::string& name,
                    const std::string& note) {
  out += head;
  out += name;
  out += "\r\n";
  out += DefusedNote(note);
  out += "EndReport=1\r\n";
}

}  // namespace

void TBaseData::WriteAutoBackupInfo(const std::string& journal_path) {
  const std::string line = ComputerName() + "\t" + FormatDateByCode(0, Now()) + "\t" +
                           WithWddExtension(journal_path);
  TBaseTable& t = *own_cursor_;
  if (!t.Open("Base1")) return;
  const std::string& row = BackupInfoRowName();
  if (!t.FindFirstValue("I_NAME", row)) {
    if (!t.Append()) return;
    t.SetFieldValue("I_NAME", row);
  }
  std::string note = t.FieldValue("I_NOTE");
  if (!note.empty() && note.back() != '\n' && note.back() != '\r') note += "\r\n";
  note += line;
  note += "\r\n";
  t.SetFieldValue("I_NOTE", note);
}

void TBaseData::WriteJournalInit() {
  std::string out;
  TBaseTable& t = *own_cursor_;
  for (const std::string& name : BookFile->TableNameList()) {
    if (IsSameText(name, "Base1") || IsSameText(name, "RepList")) continue;
    if (!t.Open(name) || t.Eof()) continue;
    out += "Table=" + name + "\r\n";
    out += "F=" + t.FieldNamesRow() + "\r\n";
    for (bool more = !t.Eof(); more; more = t.Next()) {
      out += "V=";
      out += t.RecordAsEscapedRow();
      out += "\r\n";
    }
  }
  static const struct { const char* table; const char* head; } kBlocks[] = {
      {"Base1", "Report="}, {"RepList", "SelfReport="}};
  for (const auto& b : kBlocks) {
    if (!t.Open(b.table)) continue;
    for (bool more = !t.Eof(); more; more = t.Next()) {
      const std::string name = t.FieldValue("I_NAME");
      if (name.empty()) continue;
      AddReportBlock(out, b.head, name, t.FieldValue("I_NOTE"));
    }
  }
  out += "\r\nDB_Init_End\r\ndbsize=0,time=";
  out += FormatDateByCode(100, Now());
  out += "\r\n";
  AppendJournalText(*BookFile, out);
}

}  // namespace qirn
