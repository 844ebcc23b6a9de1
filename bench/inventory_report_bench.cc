// Inventory report benchmark: the book of the posting benchmark (2,000 goods, 5 stores, bills
// of 5 lines over one year, a sale to one of 200 clients or a purchase; one goods on every tenth
// bill), posted; then stock on hand at the year's end, the goods ledger of the busy goods and
// the sales per client for the year. The same bills go into SQLite (a head table and a line
// table with the posted cost, indexed on date, goods and client), each report one query.
// Prints each time, our time over SQLite's, and each report's cost at the largest book over
// its cost at the smallest.
// Usage: inventory_report_bench [bills ...] (default 5000 50000).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/ledger_bench_book.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/numbers.h"
#include "inventory/jxc_data.h"
#include "inventory_reports/reports.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"

namespace qirn {
namespace {

using bench_book::Best;
using bench_book::Drain;
using bench_book::Exec;
using bench_book::Prepare;
using bench_book::Seconds;

// Builds a posted inventory book, times three reports over it, times the same three reports as
// SQLite queries over a copy of the same data, and prints each pair of times with their ratio.
// MakeBook writes the goods, the opening stock and the bill heads and lines straight into their
// tables, then posts them with rec_bg. LoadSqlite then reads the heads and the posted ledger rows
// back out of that book, so it only works after posting. RunBills does one full round for one bill
// count. main repeats it for each count and compares the last run against the first.
constexpr int kGoods = 2000, kStores = 5, kLines = 5, kClients = 200;

// Goods 0 becomes "G00000", the code that the ledger report and the SQLite queries ask for by
// name.
std::string Goods(int g) { return "G" + IntZeroPad(g, 5); }

// The bills straight into their tables (as saved bills hold them), then posted from the
// opening stock.
void MakeBook(TJxcData& book, const std::string& file, int bills) {
  book.NewBook(file, "op_name=a\r\nop_pass=b\r\n");
  book.OpenBook(file);
  std::mt19937 rng(7);
  TBaseTable w(book.BookDb.get()), h(book.BookDb.get());
  w.Open("wareno");
  for (int g = 0; g < kGoods; ++g)
    w.AppendRow({"i_no", "i_unit", "i_inprice"}, {Goods(g), "pc", "3"});
  w.Open("bg");
  for (int g = 0; g < kGoods; ++g) {
    w.AppendRow({"i_no", "i_unit", "i_num", "i_price", "i_total", "i_lib"},
                {Goods(g), "pc", "1000", "3", "3000", "S" + std::to_string(g % kStores)});
  }
  h.Open("libio");
  w.Open("lib");
  const std::string kIn = G("进货入库单"), kOut = G("销售出库单");
  for (int b = 0; b < bills; ++b) {
    const bool purchase = rng() % 3 == 0;
    const std::string& type = purchase ? kIn : kOut;
    const std::string no = std::to_string(b + 1);
    // The bill number is spread evenly over the days of 2024, and the product is taken in int64_t
    // so b * 365 does not overflow. For example, with 5000 bills, b = 0 gives day 1 and b = 4999
    // gives 4999 * 365 / 5000 + 1 = 365. Since 2024 has 366 days, every bill falls on or before
    // 2024-12-31.
    const int day = 1 + static_cast<int>(static_cast<int64_t>(b) * 365 / bills);
    // Jan 1's date serial plus day - 1 is decoded back into parts to build an unpadded "Y-M-D"
    // text.
    const DateTimeParts d = DecodeDateTime(EncodeDate(2024, 1, 1) + day - 1);
    const std::string date =
        std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
    // Values in a braced list are evaluated left to right, so the rng calls keep a fixed order.
    // The client draw happens only for sales, which leave the supplier empty; purchases get
    // supplier P1 and an empty client.
    h.AppendRow({"i_btype", "i_bno", "i_date", "i_inlib", "i_cli", "i_pro", "i_make", "i_g"},
                {type, no, date, "S" + std::to_string(rng() % kStores),
                 purchase ? "" : "C" + std::to_string(rng() % kClients), purchase ? "P1" : "",
                 "E" + std::to_string(b % 5), std::to_string(b % 50)});
    for (int l = 0; l < kLines; ++l) {
      // On every tenth bill the first line is forced to goods 0 without drawing from rng. This
      // makes G00000 the busy goods whose ledger is timed.
      const int goods = l == 0 && b % 10 == 0 ? 0 : static_cast<int>(rng() % kGoods);
      const int qty = 1 + static_cast<int>(rng() % 20);
      const double price = 1 + (rng() % 900) / 100.0;
      w.AppendRow({"i_btype", "i_bno", "i_no", "i_unit", "i_num", "i_price", "i_total"},
                  {type, no, Goods(goods), "pc", std::to_string(qty), FloatText(price),
                   FloatText(qty * price)});
    }
  }
  book.set_config_table("Allow_Lib_num_neg=1\r\n");
  // Posting runs under the config set just above, and any result other than "R=OK" aborts the run.
  if (book.rec_bg() != "R=OK") throw std::runtime_error("posting failed");
}

// SQLite: the bill heads, and the posted lines with their cost (the opening stock as lines of
// no head), read from the book.
void LoadSqlite(TJxcData& book, sqlite3* db) {
  // WAL journaling and synchronous=NORMAL lower the sync cost of the bulk load.
  Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  // line.head is left NULL for ledger rows that have no bill head, such as the opening stock.
  Exec(db,
       "CREATE TABLE head(id INTEGER PRIMARY KEY, btype TEXT, bno TEXT, date TEXT, client TEXT, "
       "store TEXT, make TEXT, g REAL);"
       "CREATE TABLE line(id INTEGER PRIMARY KEY, head INTEGER, kind TEXT, goods TEXT, unit TEXT, "
       "num REAL, price REAL, total REAL, cost REAL, store TEXT, dist REAL, taxt REAL)");
  Exec(db, "BEGIN");
  sqlite3_stmt* head = Prepare(db, "INSERT INTO head VALUES(?,?,?,?,?,?,?,?)");
  sqlite3_stmt* line = Prepare(db, "INSERT INTO line VALUES(NULL,?,?,?,?,?,?,?,?,?,?,?)");
  TBaseTable t(book.BookDb.get());
  // The key is the bill type and number joined by a tab. This keeps pairs like ("a","bc") and
  // ("ab","c") distinct. Head ids count up from 1 in the order the libio table is walked.
  std::unordered_map<std::string, int64_t> ids;
  int64_t id = 0;
  t.Open("libio");
  for (bool ok = t.First(); ok; ok = t.Next()) {
    ++id;
    const std::string type = Trim(t.FieldValue("i_btype")), no = Trim(t.FieldValue("i_bno"));
    ids[type + "\t" + no] = id;
    const DateTime d = ParseDateText(Trim(t.FieldValue("i_date")));
    // Only the first ten characters are kept, because the queries compare dates as text against
    // strings such as '2024-12-31'.
    const std::string iso = FormatDateByCode(1010, d).substr(0, 10);
    sqlite3_bind_int64(head, 1, id);
    sqlite3_bind_text(head, 2, type.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(head, 3, no.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(head, 4, iso.c_str(), -1, SQLITE_TRANSIENT);
    const std::string cli = Trim(t.FieldValue("i_cli"));
    sqlite3_bind_text(head, 5, cli.c_str(), -1, SQLITE_TRANSIENT);
    const std::string store = Trim(t.FieldValue("i_inlib"));
    sqlite3_bind_text(head, 6, store.c_str(), -1, SQLITE_TRANSIENT);
    const std::string make = Trim(t.FieldValue("i_make"));
    sqlite3_bind_text(head, 7, make.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(head, 8, ToFloat(Trim(t.FieldValue("i_g"))));
    bench_book::StepInsert(db, head);
  }
  t.Open("libinfo");
  for (bool ok = t.First(); ok; ok = t.Next()) {
    auto it = ids.find(Trim(t.FieldValue("i_btype")) + "\t" + Trim(t.FieldValue("i_bno")));
    // A ledger row with no matching head gets a NULL head. The stock query keeps such rows through
    // its LEFT JOIN and its h.date IS NULL test.
    if (it == ids.end())
      sqlite3_bind_null(line, 1);
    else
      sqlite3_bind_int64(line, 1, it->second);
    // Binding starts at 2 and must follow the line table's column order: i_smem goes into kind,
    // i_no into goods, and i_bprice into cost.
    int col = 2;
    for (const char* f : {"i_smem", "i_no", "i_unit"}) {
      const std::string v = Trim(t.FieldValue(f));
      sqlite3_bind_text(line, col++, v.c_str(), -1, SQLITE_TRANSIENT);
    }
    for (const char* f : {"i_num", "i_price", "i_total", "i_bprice"}) {
      sqlite3_bind_double(line, col++, ToFloat(Trim(t.FieldValue(f))));
    }
    const std::string store = Trim(t.FieldValue("i_lib"));
    sqlite3_bind_text(line, col++, store.c_str(), -1, SQLITE_TRANSIENT);
    for (const char* f : {"i_dist", "i_taxt"})
      sqlite3_bind_double(line, col++, ToFloat(Trim(t.FieldValue(f))));
    bench_book::StepInsert(db, line);
  }
  sqlite3_finalize(head);
  sqlite3_finalize(line);
  Exec(db, "COMMIT");
  // The indexes and ANALYZE come after the commit, so the bulk insert does not maintain the
  // indexes and the planner sees statistics for the loaded rows.
  Exec(db,
       "CREATE INDEX head_date ON head(date); CREATE INDEX head_client ON head(client);"
       "CREATE INDEX line_goods ON line(goods); CREATE INDEX line_head ON line(head); ANALYZE;");
}

// Seconds per report, either for our book or for SQLite.
struct Times {
  double stock, ledger, clients;
};

Times RunSqlite(TJxcData& book, const std::string& dir) {
  sqlite3* db = nullptr;
  sqlite3_open(DiskPath(JoinPath(dir, "bills.sqlite")).c_str(), &db);
  LoadSqlite(book, db);
  // The movement kinds valued at the price, and at the price when above 0, else at the cost.
  const std::string at_price = "'" + G("期初") + "','" + G("进货入库") + "','" + G("退货") + "'";
  const std::string price_else_cost = "'" + G("产成品入库") + "','" + G("盘点盈亏") + "','" +
                                      G("报损") + "','" + G("变价调出") + "'";
  // One walk over the lines (NOT INDEXED: walking them in goods order through the index is
  // several times slower).
  const std::string stock_sql =
      "SELECT l.goods, SUM(l.num), SUM(l.num * CASE WHEN l.kind IN (" + at_price +
      ") THEN l.price WHEN l.kind IN (" + price_else_cost +
      ") AND l.price > 0 THEN l.price ELSE l.cost END), MIN(l.unit) FROM line l NOT INDEXED "
      "LEFT JOIN head h "
      "ON h.id = l.head WHERE h.date IS NULL OR h.date <= '2024-12-31' GROUP BY l.goods "
      "ORDER BY l.goods";
  // The running totals follow line id, which is the order of the ledger rows. The LEFT JOIN keeps
  // the opening row of G00000, which has no head.
  const std::string ledger_sql =
      "SELECT l.kind, h.btype, h.bno, h.date, l.num, l.num * l.cost, "
      "SUM(l.num) OVER (ORDER BY l.id), SUM(l.num * l.cost) OVER (ORDER BY l.id) "
      "FROM line l LEFT JOIN head h ON h.id = l.head WHERE l.goods = 'G00000' ORDER BY l.id";
  // The inner query groups by bill, so each bill's h.g enters the outer sum once rather than once
  // per line. Bills with an empty client are summed under one label.
  const std::string clients_sql =
      "SELECT client, SUM(q), SUM(t), SUM(c), SUM(g), SUM(d), SUM(x) FROM ("
      "SELECT CASE WHEN h.client = '' THEN '" +
      G("匿名") +
      "' ELSE h.client END AS client, "
      "-SUM(l.num) q, -SUM(l.total) t, -SUM(ROUND(l.num * l.cost, 7)) c, h.g g, -SUM(l.dist) d, "
      "-SUM(l.taxt) x FROM line l JOIN head h ON h.id = l.head WHERE l.kind IN ('" +
      G("销售出库") + "','" + G("销售退货") +
      "') AND h.date BETWEEN '2024-01-01' AND '2024-12-31' "
      "GROUP BY h.id) GROUP BY client ORDER BY client";
  sqlite3_stmt* stock = Prepare(db, stock_sql.c_str());
  sqlite3_stmt* ledger = Prepare(db, ledger_sql.c_str());
  sqlite3_stmt* clients = Prepare(db, clients_sql.c_str());
  // Each timed run adds its Drain result to out, and DoNotOptimize then uses out, so the row
  // reading is not dropped.
  size_t out = 0;
  Times t{};
  t.stock = Best([&] { out += Drain(stock); });
  t.ledger = Best([&] { out += Drain(ledger); });
  t.clients = Best([&] { out += Drain(clients); });
  benchmark::DoNotOptimize(out);
  sqlite3_finalize(stock);
  sqlite3_finalize(ledger);
  sqlite3_finalize(clients);
  sqlite3_close(db);
  return t;
}

// One bill count, with the report times for both sides.
struct Run {
  int bills;
  Times ours, lite;
};

Run RunBills(int bills) {
  // mkdtemp replaces the trailing XXXXXX in place, which is why it is handed the string's writable
  // buffer.
  std::string dir = (std::filesystem::temp_directory_path() / "qirn_ibench_XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) throw std::runtime_error("no temporary folder");
  TJxcData book;
  const double build_s = Seconds([&] { MakeBook(book, JoinPath(dir, "bench.jdb"), bills); });
  Run r{bills, {}, {}};
  size_t out = 0;
  // These calls use the same end date, goods code and date range as the SQLite queries, so each
  // ratio compares the same report.
  r.ours.stock = Best([&] { out += Rep_Lib_All(book, "", "0", "", "2024-12-31").size(); });
  r.ours.ledger =
      Best([&] { out += Rep_Lib_MX(book, "", "G00000", "0", "2024-1-1", "2024-12-31").size(); });
  r.ours.clients =
      Best([&] { out += Rep_Lib_Out_Client(book, "0", "2024-1-1", "2024-12-31", "").size(); });
  benchmark::DoNotOptimize(out);
  // SQLite runs after our reports, on the same posted book, and puts its file in the same folder.
  r.lite = RunSqlite(book, dir);
  std::printf("bills=%d ledger rows=%d build=%.1f s\n", bills, book.TableCount("libinfo"), build_s);
  const struct {
    const char* what;
    double ours, lite;
  } rows[] = {
      {"stock on hand at the year's end", r.ours.stock, r.lite.stock},
      {"goods ledger of the busy goods", r.ours.ledger, r.lite.ledger},
      {"sales per client for the year", r.ours.clients, r.lite.clients},
  };
  for (const auto& x : rows) {
    std::printf("  %-34s ours %8.2f ms  sqlite %8.2f ms  ratio %.2f\n", x.what, x.ours * 1e3,
                x.lite * 1e3, x.ours / x.lite);
  }
  // The book is closed before the folder is deleted. The error_code overload of remove_all reports
  // a failed delete instead of throwing.
  book.CloseBook();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return r;
}

}  // namespace
}  // namespace qirn

int main(int argc, char** argv) {
  std::vector<int> counts;
  // Each argument is one bill count. Runs happen in argument order, each on a fresh folder and
  // book.
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {5000, 50000};
  std::vector<qirn::Run> runs;
  for (int n : counts) runs.push_back(qirn::RunBills(n));
  // Only our own times are scaled here: the last run's cost is divided by the first run's.
  if (runs.size() >= 2) {
    const qirn::Run& a = runs.front();
    const qirn::Run& b = runs.back();
    std::printf("cost at %d bills over cost at %d bills (%.0f times the bills):\n", b.bills,
                a.bills, static_cast<double>(b.bills) / a.bills);
    std::printf("  stock on hand %.2f  goods ledger %.2f  sales per client %.2f\n",
                b.ours.stock / a.ours.stock, b.ours.ledger / a.ours.ledger,
                b.ours.clients / a.ours.clients);
  }
  return 0;
}
