// The statement routes. A book is found in the pool or opened from its file; a book file that
// does not exist is refused, never created. The book is held (InUse) for the whole request
// and released in every case.
#include "server/routes/report_routes.h"

#include <functional>

#include "accountbook/base_data.h"
#include "common/book_files.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/text.h"
#include "ledgers/cash_flow_data.h"
#include "ledgers/report_items.h"
#include "reports/report_model.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/move_hold.h"
#include "server/pages/page_books.h"
#include "server/window/main_window.h"

namespace qirn {
namespace {

enum class Held { kDone, kNoSlot, kRefused };

// Runs `work` on the named book while holding it. kNoSlot for an empty book name; kRefused
// for an unsafe name, a missing book file, a busy book or the orderly close.
Held WithBook(BookService& s, const std::vector<HttpField>& f,
              const std::function<void(TBaseData&)>& work) {
  MainWindow& w = s.window();
  const std::string group = FieldValue(f, "GPName"), book = FieldValue(f, "DBName");
  if (book.empty()) return Held::kNoSlot;
  if (!GroupFolders::IsSafeGroup(group) || !IsSafeName(book)) return Held::kRefused;
  // On a public server every book belongs to a group: the data root's books are not served.
  if (w.public_server() && group.empty()) return Held::kRefused;
  const std::string folder = s.folders().GetGroupPath(group);
  if (folder.empty()) return Held::kRefused;
  const std::string file = s.folders().BookFileIn(folder, book, ".wdb");
  bool no_slot = false;
  const HeldFinBook b = HeldFinBook::TakenNow(s, group, book, file, &no_slot);
  if (!b) return no_slot ? Held::kNoSlot : Held::kRefused;
  work(*b);
  return Held::kDone;
}

ReportDataRequest RequestOf(const std::vector<HttpField>& f) {
  ReportDataRequest r;
  r.flow_only_one = FieldValue(f, "FlowOnlyOne");
  r.auto_get_left = FieldValue(f, "AutoGetLeft");
  r.new_ruler = FieldValue(f, "NewRuler");
  r.jibao = FieldValue(f, "jibao");
  r.only_bg = FieldValue(f, "onlybg");
  r.cut_pztype = FieldValue(f, "cut_pztype");
  r.cut_pzh = FieldValue(f, "cut_pzh");
  r.cut_one_pz = FieldValue(f, "cut_one_pz");
  r.period = FieldValue(f, "period");
  r.year = FieldValue(f, "Year");
  r.mon = FieldValue(f, "Mon");
  r.mons = FieldValue(f, "Mons");
  r.pe = FieldLines(f, "Pe");
  r.txt = FieldLines(f, "txt");
  return r;
}

}  // namespace

std::string DoReportData(BookService& s, const std::vector<HttpField>& f) {
  const std::string proc = FieldValue(f, "Proc");
  std::string reply;
  WithBook(s, f, [&](TBaseData& b) {
    // A direct request gets the sums of the book as it is now, never those of an earlier run
    // (vouchers may have changed since): the item sums live for one run.
    b.ItemSumsOfPeriodReady = b.ItemSumsOfRangeReady = b.ItemSumsOfYearReady = false;
    if (IsSameText(proc, "GetReportData_XJ")) {
      reply = GetReportData_XJ(b, FieldValue(f, "period"), FieldValue(f, "xjno"));
    } else if (IsSameText(proc, "GetReportData_XJ_Year")) {
      reply = GetReportData_XJ_Year(b, FieldLines(f, "txt"), FieldValue(f, "xjno"),
                                    IsFlagOne(FieldValue(f, "year")));
    } else if (IsSameText(proc, "GetKmJD")) {
      reply = GetKmJD(b, FieldValue(f, "kmno"));
    } else if (IsSameText(proc, "GetReport_Data")) {
      reply = GetReport_Data(b, RequestOf(f));
    }
  });
  return reply;
}

void ReportDataRoute(BookService& s, const HttpRequest& request, HttpReply& reply) {
  reply.body = DoReportData(s, request.fields);
}

std::string WebReport(BookService& s, const std::string& name, const std::string& second,
                      const std::string& type, const std::vector<HttpField>& f) {
  std::string reply;
  const Held held = WithBook(s, f, [&](TBaseData& b) {
    try {
      TVReport report;
      CalculateStatement(b, report, name, second, type, FieldValue(f, "period"),
                         FieldValue(f, "months"), FieldValue(f, "NewRuler"));
      reply = report.GetGridText();
    } catch (const std::exception&) {
      // A format or book that cannot be read gives what was made so far (nothing).
    }
  });
  return held == Held::kNoSlot ? kNoDatabase : reply;
}

std::string WebReportDesign(BookService& s, const std::vector<HttpField>& f, bool restore) {
  std::string reply;
  const Held held = WithBook(s, f, [&](TBaseData& b) {
    try {
      std::string name = FieldValue(f, "repnameb");
      if (name.empty()) name = FieldValue(f, "repname");
      std::string format;
      if (restore) format = b.ReadBase1Note("def_" + name);
      if (Trim(format).empty()) format = b.ReadBase1Note(name);
      TVReport report;
      report.LoadFromText(format);
      reply = report.GetGridValues();
    } catch (const std::exception&) {
    }
  });
  return held == Held::kNoSlot ? kNoDatabase : reply;
}

std::string WebLedgerList(BookService& s, const std::vector<HttpField>& f) {
  const std::string group = FieldValue(f, "GPName");
  if (!GroupFolders::IsSafeGroup(group)) return "";
  if (s.window().public_server() && group.empty()) return "";
  const std::string folder = s.folders().GetGroupPath(group);
  if (folder.empty()) return "";
  std::string reply;
  for (const std::string& name :
       SplitLines(ListBookFiles(folder, "*.wdb", false, MoveHolder(s, group)))) {
    if (!name.empty()) reply += "v=" + name + "\r\n";
  }
  return reply;
}

void InstallReportRoutes(MainWindow& window, BookService& s) {
  static const struct {
    const char* path;
    const char* name;
    const char* second;
    const char* type;
  } kStatements[] = {
      {"/Web_report_zcfz", "资产负债表", "", "0"},
      {"/Web_report_zcfz_jibao", "资产负债表", "", "1"},
      {"/Web_report_zcfz_nianbao", "资产负债表", "", "2"},
      {"/Web_report_lr", "利润表", "损益表", "0"},
      {"/Web_report_lr_jibao", "利润表", "损益表", "1"},
      {"/Web_report_lr_nianbao", "利润表", "损益表", "2"},
      {"/Web_report_xjll", "现金流量表", "", "0"},
      {"/Web_report_lrfp", "利润分配表", "", "0"},
      {"/Web_report_cwzk", "财务状况变动表", "", "0"},
      {"/Web_report_cwfx", "财务分析表", "", "0"},
  };
  for (const auto& st : kStatements) {
    const std::string name = G(st.name), second = G(st.second), type = st.type;
    window.SetWebRoute(st.path, [&s, name, second, type](const HttpRequest& q) {
      return WebReport(s, name, second, type, q.fields);
    });
  }
  window.SetWebRoute("/Web_report_design",
                     [&s](const HttpRequest& q) { return WebReportDesign(s, q.fields, false); });
  window.SetWebRoute("/Web_report_design_restore",
                     [&s](const HttpRequest& q) { return WebReportDesign(s, q.fields, true); });
  window.SetWebRoute("/Web_Ledger",
                     [&s](const HttpRequest& q) { return WebLedgerList(s, q.fields); });
}

}  // namespace qirn
