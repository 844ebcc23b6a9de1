// Whole books compared row by row: every table of a closed book file as its sorted rows, and
// the rows in which a book and its rebuild differ.
#pragma once
#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/cp936.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn {

// Every table of a book file as its sorted rows (values joined by TAB), by table name; none
// when the file does not open.
using BookRows = std::map<std::string, std::vector<std::string>>;
inline BookRows RowsOfBook(const std::string& file) {
  BookRows out;
  TBaseDB db;
  if (!db.Open(file, "", "", "1")) return out;
  for (const std::string& table : db.TableNameList()) {
    TBaseTable t(&db);
    if (!t.Open(table)) continue;
    std::vector<std::string>& rows = out[table];
    for (bool on = t.First(); on; on = t.Next()) rows.push_back(t.RecordAsRow());
    std::sort(rows.begin(), rows.end());
  }
  return out;
}

// The tables that differ, each with the rows only one side has (UTF-8, for the message).
inline std::string Differences(const BookRows& want, const BookRows& got) {
  std::string out;
  std::set<std::string> tables;
  for (const auto& [t, rows] : want) tables.insert(t);
  for (const auto& [t, rows] : got) tables.insert(t);
  for (const std::string& t : tables) {
    const auto w = want.count(t) ? want.at(t) : std::vector<std::string>();
    const auto g = got.count(t) ? got.at(t) : std::vector<std::string>();
    if (w == g) continue;
    out += "table " + t + ":\n";
    std::vector<std::string> only_w, only_g;
    std::set_difference(w.begin(), w.end(), g.begin(), g.end(), std::back_inserter(only_w));
    std::set_difference(g.begin(), g.end(), w.begin(), w.end(), std::back_inserter(only_g));
    for (const std::string& r : only_w) out += "  live:    " + GbkToUtf8(r) + "\n";
    for (const std::string& r : only_g) out += "  rebuilt: " + GbkToUtf8(r) + "\n";
  }
  return out;
}

}  // namespace qirn
