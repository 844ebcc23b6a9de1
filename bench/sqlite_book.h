// The SQLite peer of the voucher benchmarks: a database in WAL mode with the voucher heads and
// lines as two indexed tables, and a voucher written into them as a command writes one.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/voucher_book.h"

namespace qirn::sqlite_book {

struct Sql {
  sqlite3* db = nullptr;
  // Opened in WAL mode with `synchronous` ("FULL": a commit durable with one sync; "NORMAL").
  explicit Sql(const std::string& path, const char* synchronous = "FULL") {
    sqlite3_open(path.c_str(), &db);
    sqlite3_busy_timeout(db, 60000);
    Exec("PRAGMA journal_mode=WAL");
    Exec((std::string("PRAGMA synchronous=") + synchronous).c_str());
  }
  ~Sql() { sqlite3_close(db); }
  Sql(const Sql&) = delete;
  Sql& operator=(const Sql&) = delete;
  bool Exec(const char* s) {
    char* err = nullptr;
    if (sqlite3_exec(db, s, nullptr, nullptr, &err) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", err != nullptr ? err : "?");
      sqlite3_free(err);
      return false;
    }
    return true;
  }
  sqlite3_stmt* Prepare(const char* s) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, s, -1, &st, nullptr);
    return st;
  }
};

inline void MakeVoucherTables(Sql& sql) {
  sql.Exec("CREATE TABLE pzh(type TEXT, period TEXT, pzh INTEGER, date TEXT, make TEXT, app TEXT)");
  sql.Exec("CREATE TABLE pz(type TEXT, period TEXT, pzh INTEGER, mem TEXT, kmno TEXT, j TEXT, d TEXT)");
  sql.Exec("CREATE INDEX pzh_key ON pzh(type, period, pzh)");
  sql.Exec("CREATE INDEX pz_key ON pz(type, period, pzh)");
}

inline void Text(sqlite3_stmt* s, int at, const std::string& v) {
  sqlite3_bind_text(s, at, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// The two inserts of a voucher, prepared once on a connection.
struct VoucherInserts {
  explicit VoucherInserts(Sql& sql)
      : head(sql.Prepare("INSERT INTO pzh VALUES(?1, ?2, ?3, ?4, 'admin', '1')")),
        line(sql.Prepare("INSERT INTO pz VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")) {}
  ~VoucherInserts() {
    sqlite3_finalize(head);
    sqlite3_finalize(line);
  }
  VoucherInserts(const VoucherInserts&) = delete;
  VoucherInserts& operator=(const VoucherInserts&) = delete;

  // One voucher's head and lines under `number` (the caller holds the transaction).
  void Insert(const std::string& type, const std::string& period, int64_t number,
              const std::string& date, const std::vector<voucher_book::Line>& lines) {
    Text(head, 1, type);
    Text(head, 2, period);
    sqlite3_bind_int64(head, 3, number);
    Text(head, 4, date);
    sqlite3_step(head);
    sqlite3_reset(head);
    for (const voucher_book::Line& l : lines) {
      Text(line, 1, type);
      Text(line, 2, period);
      sqlite3_bind_int64(line, 3, number);
      Text(line, 4, l.memo);
      Text(line, 5, l.code);
      Text(line, 6, l.debit);
      Text(line, 7, l.credit);
      sqlite3_step(line);
      sqlite3_reset(line);
    }
  }

  sqlite3_stmt* head;
  sqlite3_stmt* line;
};

}  // namespace qirn::sqlite_book
