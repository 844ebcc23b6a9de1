// Ledger replies as a client sees them: the server on loopback ports serves the ledger
// benchmark's book (N four-line vouchers over 12 periods and 200 accounts); the detail ledger
// of the busiest account for the year (with and without the opposite-account column, with
// direction words and signed), its three-column ledger and the balance table are timed from
// the request to the reply's last byte. In the same run SQLite answers the same from the same
// vouchers (tables voucher and line, an index on the line's account): the account's register
// with its running balance, and the trial balance by account; every row is stepped through and
// written out as text. Prints each time and our time over SQLite's (the goal: at most 1).
// Usage: ledger_http_bench [vouchers ...] (default 100000).
#include <httplib.h>
#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/ledger_bench_book.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

using namespace bench_book;

// The vouchers of the book again (made afresh as SaveLedgerVouchers makes them), one voucher
// row with its memo and date and one row a line.
void LoadSqlite(sqlite3* db, int n, const std::vector<std::string>& accounts) {
  Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  Exec(db,
       "CREATE TABLE voucher(id INTEGER PRIMARY KEY, period INTEGER, date TEXT, word TEXT, "
       "no INTEGER, memo TEXT);"
       "CREATE TABLE line(voucher_id INTEGER, account TEXT, debit REAL, credit REAL);");
  Exec(db, "BEGIN");
  sqlite3_stmt* head = Prepare(db, "INSERT INTO voucher VALUES(?,?,?,?,?,?)");
  sqlite3_stmt* line = Prepare(db, "INSERT INTO line VALUES(?,?,?,?)");
  std::vector<int> next_pzh(kPeriods + 1, 1);
  for (int v = 0; v < n; ++v) {
    const int period = 1 + static_cast<int>(static_cast<int64_t>(v) * kPeriods / n);
    const std::vector<Line> lines = VoucherLines(v, n, accounts, next_pzh[period]++);
    char date[32];
    std::snprintf(date, sizeof date, "2024-%02d-%02d", period, 1 + v % 28);
    sqlite3_bind_int(head, 1, v + 1);
    sqlite3_bind_int(head, 2, period);
    sqlite3_bind_text(head, 3, date, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(head, 4, "transfer", -1, SQLITE_STATIC);
    sqlite3_bind_int(head, 5, lines[0].pzh);
    sqlite3_bind_text(head, 6, lines[0].memo.c_str(), -1, SQLITE_TRANSIENT);
    StepInsert(db, head);
    for (const Line& l : lines) {
      sqlite3_bind_int(line, 1, v + 1);
      sqlite3_bind_text(line, 2, l.kmno.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(line, 3, l.j);
      sqlite3_bind_double(line, 4, l.d);
      StepInsert(db, line);
    }
  }
  sqlite3_finalize(head);
  sqlite3_finalize(line);
  Exec(db, "COMMIT");
  Exec(db, "CREATE INDEX line_account ON line(account); ANALYZE;");
}

// Steps the statement to its end, each row written as text (cells joined by TAB, CR LF after
// each row) as a reply would carry it. The rows.
size_t RowsAsText(sqlite3_stmt* st, std::string& out) {
  out.clear();
  size_t rows = 0;
  const int columns = sqlite3_column_count(st);
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      if (c > 0) out += '\t';
      const unsigned char* text = sqlite3_column_text(st, c);
      if (text != nullptr) out.append(reinterpret_cast<const char*>(text));
    }
    out += "\r\n";
    ++rows;
  }
  sqlite3_reset(st);
  return rows;
}

size_t RowsOf(const std::string& reply) {
  size_t rows = 0;
  for (size_t at = reply.find("V="); at != std::string::npos; at = reply.find("\r\nV=", at + 1))
    ++rows;
  return rows;
}

void Run(int n) {
  LoopbackServer server(/*developer=*/false, /*pool=*/8);
  if (!server.started) throw std::runtime_error("the server did not start");
  const std::vector<std::string> accounts = DetailAccounts();
  const std::string path = server.books->folders().FinBookFileName("", "L");
  {
    TBaseData book;
    MakeLedgerBook(path, accounts, book);
    std::vector<int> next_pzh(kPeriods + 1, 1);
    SaveLedgerVouchers(book, n, accounts, next_pzh);
    book.CloseBook();
  }

  TempDir dir;
  sqlite3* db = nullptr;
  if (sqlite3_open(DiskPath(JoinPath(dir.path(), "book.sqlite")).c_str(), &db) != SQLITE_OK)
    throw std::runtime_error("no SQLite database");
  LoadSqlite(db, n, accounts);
  sqlite3_stmt* reg = Prepare(
      db,
      "SELECT v.date, v.period, v.no, v.word, v.memo, l.debit, l.credit, "
      "SUM(l.debit - l.credit) OVER (ORDER BY v.date, v.id, l.rowid ROWS UNBOUNDED PRECEDING) "
      "FROM line l JOIN voucher v ON v.id = l.voucher_id WHERE l.account = '1001' "
      "ORDER BY v.date, v.id, l.rowid");
  sqlite3_stmt* trial = Prepare(
      db,
      "WITH m AS (SELECT l.account, SUM(l.debit) d, SUM(l.credit) c FROM line l JOIN voucher v "
      "ON v.id = l.voucher_id WHERE v.period BETWEEN 1 AND 12 GROUP BY l.account) "
      "SELECT account, d, c, d - c FROM m UNION ALL "
      "SELECT substr(account, 1, 4), SUM(d), SUM(c), SUM(d - c) FROM m GROUP BY 1 ORDER BY 1");

  httplib::Client client("127.0.0.1", server.DesktopPort());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_read_timeout(600, 0);
  std::string reply, text;
  auto ask = [&](const Form& form) {
    auto r = client.Post("/Proc", FormBody(form), "application/x-www-form-urlencoded");
    if (!r || r->status != 200 || r->body.rfind("F=", 0) != 0)
      throw std::runtime_error("no ledger in the reply");
    reply = std::move(r->body);
  };
  auto ledger = [](const char* proc, const char* okm, const char* jd = "1") {
    return Form{{"DBName", "L"}, {"proc", proc}, {"bgperiod", "1"}, {"period", "12"},
                {"kmno", "1001"}, {"okm", okm}, {"jd", jd}, {"OnePZ", "0"}};
  };
  struct Case {
    const char* what;
    Form form;
    sqlite3_stmt* peer;
    double ours = 1e9, lite = 1e9;
    size_t our_rows = 0, lite_rows = 0, our_bytes = 0;
  };
  Case cases[] = {
      {"detail ledger Rep_MX, busiest account, 12 periods", ledger("Rep_MX", "0"), reg},
      {"detail ledger Rep_MX, okm=1", ledger("Rep_MX", "1"), reg},
      {"detail ledger Rep_MX, okm=1, signed (cash journal)", ledger("Rep_MX", "1", "0"), reg},
      {"three-column ledger Rep_MX_3, the same account", ledger("Rep_MX_3", "0"), reg},
      {"balance table Rep_Km_Left, every account, year",
       Form{{"DBName", "L"}, {"proc", "Rep_Km_Left"}, {"bgperiod", "1"}, {"period", "12"},
            {"mx", "1"}, {"kmlen", "4"}},
       trial},
  };
  // A round untimed first, as a running server has met such requests before: the book opened,
  // its indexes built, and the allocator grown to the replies' size.
  for (const Case& c : cases) ask(c.form);
  // Each run times our reply and then SQLite's, so that both meet the same load.
  for (Case& c : cases) {
    for (int run = 0; run < kRuns; ++run) {
      c.ours = std::min(c.ours, Seconds([&] { ask(c.form); }));
      c.lite = std::min(c.lite, Seconds([&] { c.lite_rows = RowsAsText(c.peer, text); }));
    }
    c.our_rows = RowsOf(reply);
    c.our_bytes = reply.size();
  }
  sqlite3_finalize(reg);
  sqlite3_finalize(trial);
  sqlite3_close(db);

  std::printf("vouchers=%d, over HTTP on loopback (best of %d)\n", n, kRuns);
  for (const Case& c : cases) {
    std::printf("  %-52s ours %8.2f ms (%zu rows, %.1f MB)  sqlite %8.2f ms (%zu rows)  "
                "ratio %.2f\n",
                c.what, c.ours * 1e3, c.our_rows, c.our_bytes / 1048576.0, c.lite * 1e3,
                c.lite_rows, c.ours / c.lite);
  }
}

}  // namespace
}  // namespace qirn

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {100000};
  for (int n : counts) qirn::Run(n);
  return 0;
}
