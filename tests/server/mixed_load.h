// The mixed load of the crash tests and what they check after each restart: client threads
// over loopback HTTP on account book "B" (vouchers saved, updated, inserted, deleted and
// marked, one period a thread) and inventory book "J" (bills saved, posted and deleted, two
// goods a thread), each keeping what its acknowledged writes left; after a restart every
// acknowledged write is there whole, the one write cut off is there whole or not at all,
// nothing else is there, and the stock ledger is the one rebuilt from the bills.
#pragma once
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/cp936.h"
#include "common/numbers.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tests/server/loopback_server.h"

namespace qirn::mixed_load {

const char kStore[] = "总仓";

// The answer of one request over a connection of its own worker.
enum class Sent { kReplied, kNoReply, kNotRun };

class Connection {
 public:
  explicit Connection(int port) : client_("127.0.0.1", port) {
    client_.set_connection_timeout(5);
    client_.set_read_timeout(30);
    client_.set_write_timeout(5);
  }
  // Sends the form until the book is free (a busy book answers empty at once and runs
  // nothing). kNoReply: the connection broke, so the write may or may not have run;
  // kNotRun: only empty answers (a busy book, or a command that failed) until `stop` or for
  // 20 seconds. A read made while nothing else runs takes an empty reply as its answer
  // (`empty_is_answer`).
  Sent Post(const std::string& path, const Form& form, std::string& reply,
            const std::atomic<bool>* stop = nullptr, bool utf8 = false,
            bool empty_is_answer = false) {
    const std::string body = FormBody(form, utf8);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      auto r = client_.Post(path.c_str(), body, "application/x-www-form-urlencoded");
      if (!r) return Sent::kNoReply;
      if (!r->body.empty() || empty_is_answer) {
        reply = r->body;
        return Sent::kReplied;
      }
      if ((stop && stop->load()) || std::chrono::steady_clock::now() > give_up)
        return Sent::kNotRun;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  httplib::Client client_;
};

// How a write ended for its worker: acknowledged (the reply it wants came), failed (another
// reply while the load runs), or unknown (no reply, only empty ones, or another reply once
// the load was stopped: the write may have run or not).
enum class Outcome { kAcknowledged, kFailed, kUnknown };

inline Outcome OutcomeOf(Sent sent, bool wanted, const std::atomic<bool>& stop) {
  if (sent == Sent::kReplied && wanted) return Outcome::kAcknowledged;
  if (sent == Sent::kReplied && !stop.load()) return Outcome::kFailed;
  return Outcome::kUnknown;
}

// ---- Vouchers: each worker owns one period of type "0" of book "B" ----

struct Voucher {
  std::string memo, chk, rec;
  bool operator==(const Voucher&) const = default;
};
using Vouchers = std::vector<Voucher>;

inline std::string VoucherText(const std::string& mode, size_t number, const std::string& memo) {
  return "Mode=" + mode + "\r\nMV=i_pzh=" + std::to_string(number) +
         "\r\nMV=i_date=2024-1-5\r\nMV=i_make=admin\r\nDF=i_mem\ti_kmno\ti_j\ti_d\r\nDV=" + memo +
         "\t1001\t100\t\r\nDV=" + memo + "\t2001\t\t100\r\n";
}

struct VoucherWorker {
  int id = 0;
  std::string period;
  Vouchers model;                 // as the acknowledged writes left it
  std::optional<Vouchers> maybe;  // as it is if the write cut off ran
  long seq = 0;
  std::atomic<long> acknowledged{0};  // read by the test while the worker runs
  std::string failure;
  std::mt19937 rng;

  void Run(int port, const std::atomic<bool>& stop) {
    Connection c(port);
    while (!stop.load() && failure.empty()) {
      const size_t n = model.size();
      const int pick = n == 0 ? 0 : static_cast<int>(rng() % 100);
      const size_t k = n == 0 ? 0 : rng() % n;  // the voucher numbered k + 1
      const std::string memo = "w" + std::to_string(id) + "v" + std::to_string(++seq);
      Form f = {{"DBName", "B"}};
      Vouchers after = model;
      std::string want;
      if (pick < 40) {
        f.insert(f.end(), {{"proc", "SavePZ"}, {"pztype", "0"}, {"period", period}});
        for (const std::string& l : SplitLines(VoucherText("Add", 0, memo)))
          f.push_back({"txt", l});
        after.push_back({memo, "", ""});
        want = "OK=" + std::to_string(n + 1);
      } else if (pick < 55) {
        f.insert(f.end(), {{"proc", "SavePZ"}, {"pztype", "0"}, {"period", period}});
        for (const std::string& l : SplitLines(VoucherText("Insert", k + 1, memo)))
          f.push_back({"txt", l});
        after.insert(after.begin() + static_cast<long>(k), Voucher{memo, "", ""});
        want = "OK=" + std::to_string(k + 1);
      } else if (pick < 70) {
        f.insert(f.end(), {{"proc", "SavePZ"}, {"pztype", "0"}, {"period", period}});
        for (const std::string& l : SplitLines(VoucherText("Update", k + 1, memo)))
          f.push_back({"txt", l});
        after[k].memo = memo;  // an update keeps the marks
        want = "OK=" + std::to_string(k + 1);
      } else if (pick < 85) {
        f.insert(f.end(), {{"proc", "DeletePZH_Noop"},
                           {"pzh", std::to_string(k + 1)},
                           {"pztype", "0"},
                           {"period", period}});
        after.erase(after.begin() + static_cast<long>(k));
        want = "1";
      } else if (pick < 93) {
        f.insert(f.end(), {{"proc", "PZ_Chk"},
                           {"period", period},
                           {"type", "0"},
                           {"pzh", std::to_string(k + 1)},
                           {"chk", "c" + memo}});
        after[k].chk = "c" + memo;
        want = "1";
      } else {
        f.insert(f.end(), {{"proc", "PZ_Rec"},
                           {"period", period},
                           {"type", "0"},
                           {"pzh", std::to_string(k + 1)},
                           {"rec", "r" + memo}});
        after[k].rec = "r" + memo;
        want = "1";
      }
      std::string reply;
      const Sent sent = c.Post("/Proc", f, reply, &stop);
      switch (OutcomeOf(sent, reply == want, stop)) {
        case Outcome::kUnknown:
          maybe = std::move(after);
          return;
        case Outcome::kFailed:
          failure = "worker " + std::to_string(id) + ": " + f[1].second + " answered \"" + reply +
                    "\", not \"" + want + "\"";
          return;
        case Outcome::kAcknowledged:
          model = std::move(after);
          ++acknowledged;
      }
    }
  }
};

// The vouchers of a period as the server gives them back; a voucher that is not whole (two
// lines of its memo, 100 on each side) is a failure.
inline Vouchers ReadVouchers(Connection& c, const std::string& period, std::string& failure) {
  Vouchers out;
  std::string max;
  if (c.Post("/Proc", {{"DBName", "B"}, {"proc", "MaxPZH"}, {"pztype", "0"}, {"period", period}},
             max) != Sent::kReplied) {
    failure = "MaxPZH of period " + period + " not answered";
    return out;
  }
  const int64_t last = ToInt(Trim(max));
  if (last < 1) return out;
  std::string text;
  if (c.Post("/Proc",
             {{"DBName", "B"},
              {"proc", "GetPZs"},
              {"bgpzh", "1"},
              {"edpzh", IntText(last)},
              {"pztype", "0"},
              {"period", period}},
             text) != Sent::kReplied) {
    failure = "GetPZs of period " + period + " not answered";
    return out;
  }
  int64_t number = 0;
  for (const std::string& block : SplitStr("\r\n__PZ_End\r\n", text)) {
    if (Trim(block).empty()) continue;
    ++number;
    const TextList lines = SplitLines(block);
    Voucher v;
    std::vector<TextList> rows;
    for (const std::string& l : lines) {
      if (l.rfind("MV=i_chk=", 0) == 0) v.chk = l.substr(9);
      if (l.rfind("MV=i_rec=", 0) == 0) v.rec = l.substr(9);
      if (l.rfind("MV=i_pzh=", 0) == 0 && l.substr(9) != IntText(number))
        failure += "period " + period + ": voucher " + IntText(number) + " heads " + l + "\n";
      if (l.rfind("DV=", 0) == 0) rows.push_back(SplitStr("\t", l.substr(3)));
    }
    for (TextList& r : rows) r.resize(5);  // I_SNO, I_KMNO, I_MEM, I_J, I_D
    const bool whole = rows.size() == 2 && rows[0][2] == rows[1][2] && rows[0][1] == "1001" &&
                       rows[0][3] == "100" && rows[1][1] == "2001" && rows[1][4] == "100";
    if (!whole)
      failure +=
          "period " + period + ": voucher " + IntText(number) + " not whole:\n" + block + "\n";
    v.memo = rows.empty() ? "" : rows[0][2];
    out.push_back(v);
  }
  if (number != last)
    failure += "period " + period + ": " + IntText(number) + " vouchers, the highest number " +
               IntText(last) + "\n";
  return out;
}

inline std::string Describe(const Vouchers& v) {
  std::string s;
  for (const Voucher& x : v) s += x.memo + "/" + x.chk + "/" + x.rec + " ";
  return s;
}

// ---- Bills: each worker owns two goods of book "J" ----

// A bill is known by its tag, the price of both its lines: (worker + 1) * 100000 + its number.
struct Bill {
  bool sale = false;
  int tag = 0;
  int q1() const { return 1 + tag % 3; }
  int q2() const { return 2; }
  bool operator==(const Bill&) const = default;
};
using Bills = std::map<int, Bill>;  // by tag

inline std::string BillName(bool sale) { return G(sale ? "销售出库单" : "进货入库单"); }
inline std::string GoodsOf(int worker, int k) {
  return "G" + std::to_string(worker) + (k == 1 ? "a" : "b");
}

struct BillWorker {
  int id = 0;
  Bills model;
  std::optional<Bills> maybe;
  std::map<int, std::string> number_of;  // tag -> bill number, of the bills known to be there
  long seq = 0;
  std::atomic<long> acknowledged{0};  // read by the test while the worker runs
  std::string failure;
  std::mt19937 rng;

  static Form JxcForm(const std::string& proc) { return {{"DBName", "J"}, {"Proc", proc}}; }

  void Run(int port, const std::atomic<bool>& stop) {
    Connection c(port);
    while (!stop.load() && failure.empty()) {
      const int pick = static_cast<int>(rng() % 100);
      Bills after = model;
      Form f;
      std::string want;
      int tag = 0;
      bool deleting = false;
      if (pick < 65 || model.empty()) {
        const Bill b{pick % 3 == 0, (id + 1) * 100000 + static_cast<int>(++seq)};
        tag = b.tag;
        f = JxcForm("save_bill");
        for (const std::string& l :
             {std::string("bill_action=Add"), std::string("bill_main_table=libio"),
              std::string("bill_detail_table=lib"), std::string("bill_name_field=i_btype"),
              std::string("bill_no_field=i_bno"), "bill_name=" + BillName(b.sale),
              std::string("bill_no="), std::string("main=i_date=2024-1-5"),
              "main=i_inlib=" + G(kStore), std::string("F=i_no\ti_num\ti_price\ti_total")})
          f.push_back({"txt", l});
        for (int k = 1; k <= 2; ++k) {
          const int q = k == 1 ? b.q1() : b.q2();
          f.push_back({"txt", "V=" + GoodsOf(id, k) + "\t" + std::to_string(q) + "\t" +
                                  std::to_string(b.tag) + "\t" +
                                  std::to_string(int64_t{q} * b.tag)});
        }
        after[b.tag] = b;
        want = "BNo=";
      } else {
        auto it = model.begin();
        std::advance(it, static_cast<long>(rng() % model.size()));
        tag = it->first;
        deleting = true;
        f = JxcForm("Delete_bill");
        f.push_back({"billname", BillName(it->second.sale)});
        f.push_back({"billno", number_of.at(tag)});
        after.erase(tag);
        want = "R=OK";
      }
      std::string reply;
      Sent sent = c.Post("/jxc_Proc", f, reply, &stop);
      switch (OutcomeOf(sent, reply.rfind(want, 0) == 0, stop)) {
        case Outcome::kUnknown:
          maybe = std::move(after);
          return;
        case Outcome::kFailed:
          failure = "bill worker " + std::to_string(id) + ": " + f[1].second + " answered \"" +
                    GbkToUtf8(reply) + "\"";
          return;
        case Outcome::kAcknowledged:
          break;
      }
      if (deleting) {
        number_of.erase(tag);
      } else {
        number_of[tag] = reply.substr(4);
      }
      model = std::move(after);
      ++acknowledged;
      // The bill (or what follows a deleted one) is posted at once, as the clients do.
      sent = c.Post("/jxc_Proc", JxcForm("rec_bill"), reply, &stop);
      if (OutcomeOf(sent, reply == "R=OK", stop) == Outcome::kFailed) {
        failure = "rec_bill answered \"" + GbkToUtf8(reply) + "\"";
        return;
      }
      if (sent != Sent::kReplied) return;
    }
  }
};

using Row = std::map<std::string, std::string>;

// The rows of a table of book "J".
inline std::vector<Row> JxcTable(Connection& c, const std::string& table, std::string& text) {
  std::vector<Row> rows;
  text.clear();
  if (c.Post("/jxc_info", {{"DB", "J"}, {"fun", "table_value"}, {"table", table}}, text, nullptr,
             true, true) != Sent::kReplied)
    return rows;
  const TextList lines = SplitLines(text);
  if (lines.empty()) return rows;
  TextList names = SplitStr("\t", lines[0]);
  for (std::string& n : names) {
    n = Trim(n);
    for (char& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    Row row;
    for (size_t k = 0; k < names.size(); ++k)
      row[names[k]] = Trim(TabField(lines[i], static_cast<int>(k)));
    rows.push_back(row);
  }
  return rows;
}

// The bills of book "J" by worker (of `workers`), each checked whole: a head with its two
// lines as the worker wrote them, and no line without a head.
inline std::vector<Bills> ReadBills(Connection& c, size_t workers,
                                    std::map<int, std::string>& numbers, std::string& failure) {
  std::vector<Bills> out(workers);
  std::string text;
  const std::vector<Row> heads = JxcTable(c, "libio", text);
  const std::vector<Row> lines = JxcTable(c, "lib", text);
  std::map<std::pair<std::string, std::string>, std::vector<Row>> by_bill;
  for (const Row& l : lines) by_bill[{l.at("i_btype"), l.at("i_bno")}].push_back(l);
  for (const Row& h : heads) {
    const auto key = std::make_pair(h.at("i_btype"), h.at("i_bno"));
    const auto found = by_bill.find(key);
    const std::vector<Row> rows = found == by_bill.end() ? std::vector<Row>() : found->second;
    if (found != by_bill.end()) by_bill.erase(found);
    const std::string name = GbkToUtf8(key.first) + "-" + key.second;
    if (rows.size() != 2) {
      failure += "bill " + name + " has " + std::to_string(rows.size()) + " lines\n";
      continue;
    }
    Bill b{key.first == BillName(true), static_cast<int>(ToInt(rows[0].at("i_price")))};
    const int worker = b.tag / 100000 - 1;
    bool whole = worker >= 0 && worker < static_cast<int>(workers);
    for (int k = 1; k <= 2 && whole; ++k) {
      const Row& r = rows[static_cast<size_t>(k - 1)];
      const int q = k == 1 ? b.q1() : b.q2();
      whole = r.at("i_no") == GoodsOf(worker, k) && ToInt(r.at("i_num")) == q &&
              ToInt(r.at("i_price")) == b.tag && ToInt(r.at("i_total")) == int64_t{q} * b.tag;
    }
    if (!whole) {
      failure += "bill " + name + " is not as written\n";
      continue;
    }
    out[static_cast<size_t>(worker)][b.tag] = b;
    numbers[b.tag] = key.second;
  }
  for (const auto& [key, rows] : by_bill)
    failure += "lines of bill " + GbkToUtf8(key.first) + "-" + key.second + " without a head\n";
  return out;
}

inline std::string Describe(const Bills& bills) {
  std::string s;
  for (const auto& [tag, b] : bills) s += (b.sale ? "s" : "p") + std::to_string(tag) + " ";
  return s;
}

// ---- The load as a whole ----

// Makes book "B" and book "J" (a store and two goods a bill worker, sales allowed below zero).
inline void CreateBooks(Connection& c, int bill_workers) {
  std::string reply;
  ASSERT_EQ(c.Post("/CreateDATA", CreateForm("B"), reply), Sent::kReplied);
  ASSERT_EQ(reply, "R=OK");
  Form f = {{"DBName", "J"}};
  for (const char* l : {"op_name=admin", "op_pass=abc", "org=x"}) f.push_back({"txt", l});
  ASSERT_EQ(c.Post("/Jxc_NewDATA", f, reply), Sent::kReplied);
  ASSERT_EQ(reply, "R=OK");
  auto add = [&](const std::string& table, const std::string& key, const std::string& line) {
    ASSERT_EQ(c.Post("/jxc_Proc",
                     {{"DBName", "J"},
                      {"Proc", "table_add"},
                      {"tablename", table},
                      {"keyfield", key},
                      {"txt", line}},
                     reply),
              Sent::kReplied);
    ASSERT_EQ(reply, "R=OK") << line;
  };
  add("libname", "i_lib", "i_lib=" + G(kStore));
  for (int w = 0; w < bill_workers; ++w)
    for (int k = 1; k <= 2; ++k) add("wareno", "i_no", "i_no=" + GoodsOf(w, k));
  // Sales may take a goods below zero: a deleted purchase never stops the posting.
  ASSERT_EQ(c.Post("/jxc_Proc",
                   {{"DBName", "J"}, {"Proc", "set_config_table"}, {"txt", "Allow_Lib_num_neg=1"}},
                   reply),
            Sent::kReplied);
  ASSERT_EQ(reply, "R=OK");
}

class MixedLoad {
 public:
  // Voucher workers take periods 1, 2, ...; each worker's choices come from the seed.
  MixedLoad(unsigned seed, int voucher_workers, int bill_workers)
      : vouchers(static_cast<size_t>(voucher_workers)), bills(static_cast<size_t>(bill_workers)) {
    for (int i = 0; i < voucher_workers; ++i) {
      vouchers[i].id = i;
      vouchers[i].period = std::to_string(i + 1);
      vouchers[i].rng.seed(seed + 1 + static_cast<unsigned>(i));
    }
    for (int i = 0; i < bill_workers; ++i) {
      bills[i].id = i;
      bills[i].rng.seed(seed + 100 + static_cast<unsigned>(i));
    }
  }
  MixedLoad(const MixedLoad&) = delete;
  MixedLoad& operator=(const MixedLoad&) = delete;
  ~MixedLoad() { Join(); }

  // Every worker on a thread of its own, writing until `stop`.
  void Start(int port, const std::atomic<bool>& stop) {
    for (VoucherWorker& w : vouchers)
      threads_.emplace_back([&w, &stop, port] { w.Run(port, stop); });
    for (BillWorker& w : bills) threads_.emplace_back([&w, &stop, port] { w.Run(port, stop); });
  }
  // Waits for the workers; what failed among them ("" when nothing).
  std::string Join() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    std::string failures;
    for (const VoucherWorker& w : vouchers) failures += w.failure;
    for (const BillWorker& w : bills) failures += w.failure;
    return failures;
  }

  // After a restart: what the books hold now is every acknowledged write, and each write cut
  // off whole or not at all; the models then take what is there. What differs ("" when
  // nothing).
  std::string Check(Connection& c) {
    std::string failure;
    for (VoucherWorker& w : vouchers) {
      const Vouchers got = ReadVouchers(c, w.period, failure);
      if (w.maybe) ++cut_off;
      if (got == w.model || (w.maybe && got == *w.maybe)) {
        if (got != w.model) ++cut_off_kept;
        w.model = got;
      } else {
        failure += "period " + w.period + " holds " + Describe(got) + "\n  acknowledged " +
                   Describe(w.model) + (w.maybe ? "\n  or " + Describe(*w.maybe) : "") + "\n";
      }
      w.maybe.reset();
    }
    std::map<int, std::string> numbers;
    const std::vector<Bills> got_bills = ReadBills(c, bills.size(), numbers, failure);
    for (BillWorker& w : bills) {
      const Bills& got = got_bills[static_cast<size_t>(w.id)];
      if (w.maybe) ++cut_off;
      if (got == w.model || (w.maybe && got == *w.maybe)) {
        if (got != w.model) ++cut_off_kept;
        w.model = got;
        w.number_of.clear();
        for (const auto& [tag, b] : got) w.number_of[tag] = numbers.at(tag);
      } else {
        failure += "bill worker " + std::to_string(w.id) + " holds " + Describe(got) +
                   "\n  acknowledged " + Describe(w.model) +
                   (w.maybe ? "\n  or " + Describe(*w.maybe) : "") + "\n";
      }
      w.maybe.reset();
    }
    return failure;
  }

  // The stock ledger after the bills not yet posted are posted, against the ledger rebuilt
  // from every bill; and each goods' closing stock against the bills' own sum.
  void CheckLedger(Connection& c, int round) {
    std::string reply;
    ASSERT_EQ(c.Post("/jxc_Proc", {{"DBName", "J"}, {"Proc", "rec_bill"}}, reply), Sent::kReplied);
    ASSERT_EQ(reply, "R=OK") << "round " << round;
    std::string posted, rebuilt;
    const std::vector<Row> ledger = JxcTable(c, "libinfo", posted);
    ASSERT_EQ(c.Post("/jxc_Proc", {{"DBName", "J"}, {"Proc", "rec_bg"}}, reply), Sent::kReplied);
    ASSERT_EQ(reply, "R=OK") << "round " << round;
    JxcTable(c, "libinfo", rebuilt);
    EXPECT_EQ(GbkToUtf8(posted), GbkToUtf8(rebuilt)) << "round " << round;
    std::map<std::string, double> closing;
    for (const Row& r : ledger) closing[r.at("i_no")] = ToFloat(r.at("i_bnum"));
    for (const BillWorker& w : bills) {
      for (int k = 1; k <= 2; ++k) {
        double sum = 0;
        for (const auto& [tag, b] : w.model) sum += (b.sale ? -1 : 1) * (k == 1 ? b.q1() : b.q2());
        EXPECT_EQ(closing[GoodsOf(w.id, k)], sum)
            << "round " << round << " goods " << GoodsOf(w.id, k);
      }
    }
  }

  long Acknowledged() const {
    long n = 0;
    for (const VoucherWorker& w : vouchers) n += w.acknowledged;
    for (const BillWorker& w : bills) n += w.acknowledged;
    return n;
  }

  std::vector<VoucherWorker> vouchers;
  std::vector<BillWorker> bills;
  long cut_off = 0;       // writes whose end a crash left unknown
  long cut_off_kept = 0;  // of those, found there after the restart

 private:
  std::vector<std::thread> threads_;
};

// The rows of a table of a closed book file, sorted.
inline std::vector<std::string> SortedRows(const std::string& file, const char* table) {
  std::vector<std::string> rows;
  TBaseDB db;
  TBaseTable t(&db);
  if (!db.Open(file, "", "", "1") || !t.Open(table)) return rows;
  for (bool on = t.First(); on; on = t.Next()) rows.push_back(t.RecordAsRow());
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace qirn::mixed_load
