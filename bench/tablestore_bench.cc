// Table-store benchmark: the same work on a voucher-line table (Pz, 356-byte records of text
// and float fields) in a book file and in SQLite (WAL, synchronous=NORMAL, one statement per
// record, no explicit transactions), printed side by side with the ratio of the times.
// Usage: tablestore_bench [records] (default 100000).
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/cp936.h"
#include "common/disk.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

// The voucher-line table as the account books declare it.
const std::vector<std::string> kPzDecl = {
    "I_TYPE String(10)",  "I_PERIOD float",     "I_SNO float",        "I_KMNO String(16)",
    "I_MEM String(80)",   "I_J float",          "I_D float",          "I_WB float",
    "I_X float",          "I_CLI String(15)",   "I_MODE String(16)",  "I_MODENO String(16)",
    "I_WARENO String(15)", "I_NUM float",       "I_PRICE float",      "I_ASSETNO String(15)",
    "I_DEPTNO String(10)", "I_PROJNO String(15)", "I_EMPNO String(10)", "I_PZH String(10)",
};
// Field names in declaration order. Index f means the same field here, in kPzDecl, in kIsFloat and
// in Row. The SQLite columns are created from this list in the same order, so binding parameter f
// + 1 in SqliteBench::Append fills the matching column.
const char* const kNames[] = {"I_TYPE",  "I_PERIOD",  "I_SNO",    "I_KMNO",   "I_MEM",
                              "I_J",     "I_D",       "I_WB",     "I_X",      "I_CLI",
                              "I_MODE",  "I_MODENO",  "I_WARENO", "I_NUM",    "I_PRICE",
                              "I_ASSETNO", "I_DEPTNO", "I_PROJNO", "I_EMPNO", "I_PZH"};
// Every per-field loop and array is sized by this, so it must equal the 20 entries of kNames and
// kPzDecl.
constexpr int kFieldCount = 20;
// Float fields (stored as REAL in SQLite, as text in the book file).
const bool kIsFloat[kFieldCount] = {false, true,  true,  false, false, true,  true,
                                    true,  true,  false, false, false, false, true,
                                    true,  false, false, false, false, false};

// Each field is kept twice: text is what the book file stores and what SQLite binds for TEXT
// columns, and num is what SQLite binds for REAL columns. num starts zeroed; text fields MakeRow
// never sets (I_WARENO, I_ASSETNO, I_PROJNO, I_EMPNO) stay empty.
struct Row {
  std::string text[kFieldCount];
  double num[kFieldCount] = {};
};

// %.15g gives at most 15 significant digits with no trailing zeros, so 100.25 becomes "100.25", 1
// becomes "1" and 0.5 becomes "0.5".
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// The values of voucher line i (generation counts where a re-append should differ).
Row MakeRow(int i, int generation) {
  // Built once, on the first call, and shared by every row.
  static const std::string memo = G("收款 报销差旅费 ");
  Row r;
  // Worked values for i = 3: I_PERIOD = 1 + 3 % 12 = 4, I_SNO = 4, i is odd so I_J = 0 and I_D =
  // 100.25 + 3 - 1 = 102.25, and I_NUM = 3. For i = 4: I_J = 104.25 and I_D = 0.
  const double nums[kFieldCount] = {0, double(1 + i % 12), double(1 + i % 8), 0, 0,
                                    (i % 2) ? 0 : 100.25 + i, (i % 2) ? 100.25 + i - 1 : 0,
                                    0, 1, 0, 0, 0, 0, double(i % 5), 12.5, 0, 0, 0, 0, 0};
  for (int f = 0; f < kFieldCount; ++f) {
    r.num[f] = nums[f];
    // Only float fields take their text from nums; the text fields are filled one by one below.
    if (kIsFloat[f]) r.text[f] = Num(nums[f]);
  }
  r.text[0] = std::to_string(i % 3);
  r.text[3] = std::to_string(1001 + (i % 50) * 100);
  // The memo carries both i and generation, for example memo + "7/0". A re-appended generation-1
  // record therefore never matches a value Find looks for, since those come from generation 0.
  r.text[4] = memo + std::to_string(i) + "/" + std::to_string(generation);
  r.text[9] = std::string("C").append(std::to_string(i % 100));
  r.text[10] = i % 4 == 0 ? G("现金") : "";
  r.text[11] = i % 4 == 0 ? std::to_string(i) : "";
  r.text[16] = std::string("D").append(std::to_string(i % 7));
  // For example, i = 0..7 give "1" and i = 8 gives "2".
  r.text[19] = std::to_string(i / 8 + 1);  // eight lines a voucher
  return r;
}

double Seconds(const std::function<void()>& work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Every failure in both benches becomes an exception; main catches it, prints it and returns 1.
void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// ---- The book file ----------------------------------------------------------------

struct StoreBench {
  // db is declared before t, so it is built before t receives its address and destroyed after t.
  TBaseDB db;
  TBaseTable t{&db};
  std::string path;
  // Receives the field sizes read by the walks so the reads have a visible use; printed as a
  // checksum at the end.
  long sink = 0;

  // Must run before any other method; it creates the Pz table from kPzDecl and leaves t open on
  // it.
  void Setup(const std::string& dir) {
    path = JoinPath(dir, "bench.wdb");
    Require(db.Open(path, "", "", "0"), "open book");
    Require(db.CreateTable("Pz", kPzDecl), "create Pz");
    Require(t.Open("Pz"), "open Pz");
  }
  // Turns a row into the "NAME=value" strings that AppendValues takes, one per field, in kNames
  // order.
  std::vector<std::string> Lines(const Row& r) {
    std::vector<std::string> lines;
    lines.reserve(kFieldCount);
    for (int f = 0; f < kFieldCount; ++f) lines.push_back(std::string(kNames[f]) + "=" + r.text[f]);
    return lines;
  }
  // from sets the record indices, so the re-append (from = n) makes new rows rather than copies of
  // the deleted ones.
  void Append(int from, int count, int generation) {
    for (int i = from; i < from + count; ++i) {
      Require(t.AppendValues(Lines(MakeRow(i, generation))), "append");
    }
  }
  // Asks for every field by name on every record, giving 20 FieldValue calls a record.
  void WalkByName() {
    for (bool ok = t.First(); ok; ok = t.Next()) {
      for (const char* name : kNames) sink += static_cast<long>(t.FieldValue(name).size());
    }
  }
  // Same walk, but each record is loaded once and the fields are then read from the loaded copy.
  void WalkBuffered() {
    for (bool ok = t.First(); ok; ok = t.Next()) {
      t.LoadRecord();
      for (const char* name : kNames) sink += static_cast<long>(t.BufferedField(name).size());
    }
  }
  // Scans I_MEM for each value; a value that is not found throws.
  void Find(const std::vector<std::string>& values) {
    for (const auto& v : values) Require(t.FindFirstValue("I_MEM", v), "find");
  }
  // Sets I_J to 0.5 times the record's position in walk order, the same values SQLite writes by
  // position in RowIds.
  void ChangeAll() {
    int i = 0;
    for (bool ok = t.First(); ok; ok = t.Next(), ++i) {
      Require(t.SetFieldValue("I_J", Num(i * 0.5)), "change");
    }
  }
  // Delete makes the following record current and Next then steps past it, so records 0, 2, 4, …
  // go. With A B C D E: A, C and E are deleted, 3 = (5 + 1) / 2, matching SQLite's every-second
  // rowid.
  void DeleteHalf() {
    bool ok = t.First();
    while (ok) {
      Require(t.Delete(), "delete");  // the next record becomes current
      // Stops without calling Next when the delete removed the last record.
      ok = !t.Eof() && t.Next();
    }
  }
  int64_t Size() { return FileSizeOf(path); }
};

// ---- SQLite --------------------------------------------------------------------------

struct SqliteBench {
  sqlite3* db = nullptr;
  std::string path;
  long sink = 0;
  int64_t count = 0;

  ~SqliteBench() {
    if (db) sqlite3_close(db);
  }
  // Throws with SQLite's own message, or "sqlite" when there is none.
  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "sqlite";
      sqlite3_free(err);
      throw std::runtime_error(msg);
    }
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    // Prepare throws instead of returning null, so callers never step a null statement.
    Require(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK, "prepare");
    return st;
  }
  // Creates no index and no INTEGER PRIMARY KEY, so rows are reached by the implicit rowid or by a
  // full scan.
  void Setup(const std::string& dir) {
    path = dir + "/bench.sqlite";
    Require(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite open");
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    std::string sql = "CREATE TABLE pz (";
    for (int f = 0; f < kFieldCount; ++f) {
      sql += std::string(f ? ", " : "") + kNames[f] + (kIsFloat[f] ? " REAL" : " TEXT");
    }
    Exec((sql + ")").c_str());
  }
  // No BEGIN is issued, so every step below commits as its own transaction. The statement is
  // prepared anew on each call.
  void Append(int from, int n, int generation) {
    std::string sql = "INSERT INTO pz VALUES (";
    for (int f = 0; f < kFieldCount; ++f) sql += f ? ",?" : "?";
    sqlite3_stmt* st = Prepare(sql + ")");
    for (int i = from; i < from + n; ++i) {
      const Row r = MakeRow(i, generation);
      for (int f = 0; f < kFieldCount; ++f) {
        if (kIsFloat[f]) {
          // SQLite parameters count from 1, hence f + 1.
          sqlite3_bind_double(st, f + 1, r.num[f]);
        } else {
          sqlite3_bind_text(st, f + 1, r.text[f].data(), int(r.text[f].size()), SQLITE_TRANSIENT);
        }
      }
      Require(sqlite3_step(st) == SQLITE_DONE, "insert");
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  }
  // Float columns add their value cut to a whole number. Text columns add their byte length plus
  // one when the text is not null.
  void Walk() {
    sqlite3_stmt* st = Prepare("SELECT * FROM pz");
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int f = 0; f < kFieldCount; ++f) {
        if (kIsFloat[f]) {
          sink += static_cast<long>(sqlite3_column_double(st, f));
        } else {
          sink += sqlite3_column_bytes(st, f);
          sink += sqlite3_column_text(st, f) != nullptr;
        }
      }
    }
    sqlite3_finalize(st);
  }
  void Find(const std::vector<std::string>& values) {
    // No index: the book file has none either. Same comparison: ASCII case ignored.
    sqlite3_stmt* st = Prepare("SELECT rowid FROM pz WHERE i_mem = ?1 COLLATE NOCASE LIMIT 1");
    // The statement is reused: bind, step to the first matching row (LIMIT 1) and reset. No match
    // throws.
    for (const auto& v : values) {
      sqlite3_bind_text(st, 1, v.data(), int(v.size()), SQLITE_TRANSIENT);
      Require(sqlite3_step(st) == SQLITE_ROW, "find");
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  }
  // Called once after the first append, so ChangeAll and DeleteHalf both work from the full,
  // undeleted table in table order.
  std::vector<int64_t> RowIds() {
    std::vector<int64_t> ids;
    sqlite3_stmt* st = Prepare("SELECT rowid FROM pz");
    while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return ids;
  }
  void ChangeAll(const std::vector<int64_t>& ids) {
    sqlite3_stmt* st = Prepare("UPDATE pz SET i_j = ?1 WHERE rowid = ?2");
    int i = 0;
    for (int64_t id : ids) {
      sqlite3_bind_double(st, 1, i++ * 0.5);
      sqlite3_bind_int64(st, 2, id);
      Require(sqlite3_step(st) == SQLITE_DONE, "update");
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  }
  // Stepping i by 2 from 0 deletes ids[0], ids[2], …, for example 3 of 5, the same records the
  // book's DeleteHalf removes.
  void DeleteHalf(const std::vector<int64_t>& ids) {
    sqlite3_stmt* st = Prepare("DELETE FROM pz WHERE rowid = ?1");
    for (size_t i = 0; i < ids.size(); i += 2) {
      sqlite3_bind_int64(st, 1, ids[i]);
      Require(sqlite3_step(st) == SQLITE_DONE, "delete");
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  }
  // Adds the database and its -wal file; a file that cannot be sized counts as 0.
  int64_t Size() {
    std::error_code ec;
    int64_t n = 0;
    for (const char* ext : {"", "-wal"}) {
      const auto s = std::filesystem::file_size(path + ext, ec);
      if (!ec) n += static_cast<int64_t>(s);
    }
    return n;
  }
};

void PrintRow(const char* what, double ours, double sqlite, int ops) {
  std::printf("%-34s %10.1f %10.1f %9.2f %9.2f %9.2f\n", what, ours * 1e3, sqlite * 1e3,
              ours / sqlite, ours * 1e6 / ops, sqlite * 1e6 / ops);
}

int Run(int n) {
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
  char tmpl[] = "/tmp/qirn_bench_XXXXXX";
  Require(::mkdtemp(tmpl) != nullptr, "temp folder");
  const std::string dir = tmpl;
  StoreBench store;
  SqliteBench lite;
  store.Setup(dir);
  lite.Setup(dir);

  // Values to find: the memo texts of records spread over the table, the last one last.
  std::vector<std::string> finds;
  const int kFinds = 20;
  // For n = 100000 the targets are records 4999, 9999, …, 99999, so the last find scans to the end
  // of the table.
  for (int k = 1; k <= kFinds; ++k) finds.push_back(MakeRow(n * k / kFinds - 1, 0).text[4]);

  std::printf("Pz table, %d records of 356 bytes; times in ms; ratio = book file / SQLite\n", n);
  std::printf("%-34s %10s %10s %9s %9s %9s\n", "work", "book file", "SQLite", "ratio",
              "us/op", "us/op SQL");

  double a = Seconds([&] { store.Append(0, n, 0); });
  double b = Seconds([&] { lite.Append(0, n, 0); });
  PrintRow("append (one call a record)", a, b, n);

  // The one SQLite walk time serves as the reference for both book-file walk rows.
  b = Seconds([&] { lite.Walk(); });
  a = Seconds([&] { store.WalkByName(); });
  PrintRow("walk, every field by name", a, b, n);
  a = Seconds([&] { store.WalkBuffered(); });
  PrintRow("walk, LoadRecord + BufferedField", a, b, n);

  a = Seconds([&] { store.Find(finds); });
  b = Seconds([&] { lite.Find(finds); });
  PrintRow("find by field value (20 finds)", a, b, kFinds);

  const std::vector<int64_t> ids = lite.RowIds();
  a = Seconds([&] { store.ChangeAll(); });
  b = Seconds([&] { lite.ChangeAll(ids); });
  PrintRow("change one field of every record", a, b, n);

  a = Seconds([&] { store.DeleteHalf(); });
  b = Seconds([&] { lite.DeleteHalf(ids); });
  // The op count is the number of records deleted, (n + 1) / 2.
  PrintRow("delete every second record", a, b, (n + 1) / 2);

  // Sizes taken before the re-append, so the growth shows how much space freed by the deletes is
  // used again.
  const int64_t store_before = store.Size(), lite_before = lite.Size();
  // Appends exactly as many new records (generation 1) as were deleted.
  a = Seconds([&] { store.Append(n, (n + 1) / 2, 1); });
  b = Seconds([&] { lite.Append(n, (n + 1) / 2, 1); });
  PrintRow("append again (free-space reuse)", a, b, (n + 1) / 2);
  std::printf("file growth on re-append: book file %lld bytes, SQLite (db + wal) %lld bytes\n",
              static_cast<long long>(store.Size() - store_before),
              static_cast<long long>(lite.Size() - lite_before));
  // With (n + 1) / 2 deleted and as many re-appended, both counts should come back to n.
  std::printf("records now: book file %d, SQLite %zu\n", store.t.RecordCount(),
              lite.RowIds().size());
  std::printf("(checksums %ld %ld)\n", store.sink, lite.sink);

  // Only the book is closed here; the SQLite connection closes when lite goes out of scope.
  store.db.Close();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}

}  // namespace
}  // namespace qirn

int main(int argc, char** argv) {
  // A missing, zero, negative or non-numeric argument falls back to 100000.
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  try {
    return qirn::Run(n > 0 ? n : 100000);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tablestore_bench: %s\n", e.what());
    return 1;
  }
}
