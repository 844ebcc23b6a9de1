// An inventory book made again from its journal, as a rebuild would make it: the snapshot that
// opens the journal loaded into a new book, then the records of the bill and table commands
// run again in order through the commands themselves. What the journal holds must give back
// the book it recorded.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/text.h"
#include "inventory/helpers.h"
#include "inventory/jxc_data.h"
#include "tablestore/base_table.h"
#include "tablestore/journal.h"

namespace qirn {

// Runs the journal text into `into`, a new book just opened. The commands it does not know
// are left out (the tests' books hold none). False when the journal has no snapshot.
inline bool RebuildFromJournal(const std::string& journal, TJxcData& into) {
  const TextList lines = SplitLines(journal);
  size_t i = 0;
  // The snapshot: "Table=", "F=" and escaped "V=" rows; the new book's own rows go first.
  TBaseTable t(into.BookDb.get());
  bool loading = false;
  for (; i < lines.size() && lines[i] != "DB_Init_End"; ++i) {
    const std::string& l = lines[i];
    if (l.rfind("Table=", 0) == 0) {
      loading = t.Open(l.substr(6));
      if (loading) t.Clear();
    } else if (loading && l.rfind("V=", 0) == 0 && t.Append()) {
      const TextList cells = SplitStr("\t", l.substr(2));
      for (size_t k = 0; k < cells.size(); ++k) {
        t.SetFieldByIndex(static_cast<int>(k), UnescapeTabCrLf(cells[k]));
      }
    }
  }
  if (i == lines.size()) return false;
  // The records: "com=", "para=", "data=", the data lines, the data's end.
  for (++i; i < lines.size(); ++i) {
    if (lines[i].rfind("com=", 0) != 0) continue;
    const std::string com = lines[i].substr(4);
    const std::string para = i + 1 < lines.size() ? std::string(LineValue(lines[i + 1])) : "";
    std::string data;
    size_t j = i + 3;
    for (; j < lines.size() && lines[j] != kJournalDataEnd; ++j) {
      data += (data.empty() ? "" : "\r\n") + lines[j];
    }
    i = j;
    const TextList p = SplitStr(",", para);
    auto at = [&](size_t n) { return n < p.size() ? p[n] : std::string(); };
    if (com == "save_bill") {
      into.save_bill(data);
    } else if (com == "save_bill_Del") {
      into.Delete_bill(at(2), at(3));
    } else if (com == "In_Bill") {
      into.In_Bill(at(0), at(1), at(2), data);
    } else if (com == "table_add") {
      into.table_add(at(0), at(1), data);
    } else if (com == "table_mod") {
      into.table_mod(at(0), at(1), at(2), data);
    } else if (com == "table_mod_Add") {
      into.table_mod_add(at(0), StrAfter(",", para), data);
    } else if (com == "set_table_list_one") {
      into.set_table_list_one(at(0), at(1), data);
    } else if (com == "table_del") {
      into.table_del(at(0), at(1), data);
    } else if (com == "del_acc") {
      into.del_acc(para);
    } else if (com == "save_Bom") {
      into.save_Bom(para, data);
    } else if (com == "set_base1") {
      into.set_base1(para, data);
    } else if (com == "del_bill_names") {
      into.del_bill_names();
    } else if (com == "set_config_table") {
      into.set_config_table(data);
    }
  }
  return true;
}

// The book at `file` made again from its journal into a new book in `folder`, as above.
inline bool RebuildBookInto(const std::string& file, const std::string& folder, TJxcData& rebuilt) {
  const std::string rebuilt_file = JoinPath(folder, "r.jdb");
  return rebuilt.NewBook(rebuilt_file, "op_name=x\r\n") == "R=OK" &&
         rebuilt.OpenBook(rebuilt_file) == "1" &&
         RebuildFromJournal(ReadWholeFile(JournalPathOf(file)), rebuilt);
}

// The book's row marks as its config row holds them ("" when it has none).
inline std::string RowMarksText(TBaseDB* db) {
  TBaseTable c(db);
  if (!c.Open("config") || !c.FindFirstValue("i_name", "row_marks")) return "";
  return c.FieldValue("i_val");
}

// Every bill head of the five head tables as "<table> <type> <number>" -> its identity field.
inline std::map<std::string, std::string> BillIdentities(TBaseDB* db) {
  std::map<std::string, std::string> out;
  TBaseTable h(db);
  for (const char* table : {"libio", "ordio", "wsio", "wfio", "feeio"}) {
    if (!h.Open(table)) continue;
    const std::string field = BillIdentityField(h);
    for (bool ok = h.First(); ok; ok = h.Next()) {
      out[std::string(table) + " " + Trim(h.FieldValue("i_btype")) + " " +
          Trim(h.FieldValue("i_bno"))] = Trim(h.FieldValue(field));
    }
  }
  return out;
}

}  // namespace qirn
