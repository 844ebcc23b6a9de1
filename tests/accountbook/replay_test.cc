// The journal replay (registry, walker, control lines, stop date), the journal viewers, and
// a rebuild from a real journal giving the same settings as the live book.
#include <gtest/gtest.h>

#include <mutex>

#include "accountbook/base_data.h"
#include "accountbook/replay.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/text.h"
#include "tablestore/base_db.h"
#include "tablestore/base_table.h"
#include "tablestore/table_script.h"
#include "test_support.h"

namespace qirn {
namespace {

// Records run by the test command "TestMark": "<para>|<data>".
std::mutex g_marks_mu;
TextList g_marks;

void RegisterTestHandlers() {
  RegisterReplayHandler("TestMark", [](TBaseData&, const JournalRecord& r) {
    std::lock_guard<std::mutex> lock(g_marks_mu);
    g_marks.push_back(r.para + "|" + r.data + (r.staging ? "|s" : ""));
    return std::string("1");
  });
  RegisterReplayHandler("TestCarry", [](TBaseData& book, const JournalRecord& r) {
    book.PendingCarryForward = true;
    book.PendingCarryPeriod = r.para;
    return std::string("1");
  });
}

TextList TakeMarks() {
  std::lock_guard<std::mutex> lock(g_marks_mu);
  TextList out;
  out.swap(g_marks);
  return out;
}

// A journal record as the writer lays it out; the size line carries the given date-time.
TextList Record(const std::string& command, const std::string& para, const TextList& data,
                const std::string& time = "2024-3-1 10:0:1") {
  TextList l = {"com=" + command, "para=" + para, "data="};
  l.insert(l.end(), data.begin(), data.end());
  l.push_back("data_end=(~~!!!~~)");
  l.push_back("dbsize=100,time=" + time);
  l.push_back("dbsize=120");
  return l;
}

TextList Journal(std::initializer_list<TextList> parts) {
  TextList lines = {"Table=Mode", "F=I_NAME", "V=x", "", "DB_Init_End",
                    "dbsize=0,time=2024-3-1 9:0:1"};
  for (const TextList& p : parts) lines.insert(lines.end(), p.begin(), p.end());
  return lines;
}

class Recorder : public BookProgress {
 public:
  void Step() override { ++steps; }
  void Message(const std::string& text) override { messages.push_back(text); }
  int steps = 0;
  TextList messages;
};

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestHandlers();
    TakeMarks();
  }
  void TearDown() override { SetRebuildHooks({}); }
  TBaseData book_;
};

TEST(ReplayRegistry, LooksCommandsUpWithoutCaseAndSplitsParas) {
  RegisterReplayHandler("Test_Case", [](TBaseData&, const JournalRecord& r) { return r.para; });
  ReplayHandler h = FindReplayHandler("TEST_CASE");
  ASSERT_TRUE(h);
  TBaseData book;
  EXPECT_EQ(book.ExecJournalCommand("test_case", "p", false, ""), "p");
  EXPECT_EQ(book.ExecJournalCommand("NoSuchCommand", "p", false, ""), "");
  EXPECT_FALSE(FindReplayHandler("NoSuchCommand"));
  InitReplayRegistry();
  for (const char* own : {"SelfReportFormat_Save", "WriteKMBaseInfo", "WriteBaseInfo",
                          "ReportFormat_Save"}) {
    EXPECT_TRUE(FindReplayHandler(own)) << own;
  }
  EXPECT_EQ(SplitJournalPara("a\tb\t", '\t'), (TextList{"a", "b", ""}));
  EXPECT_EQ(SplitJournalPara("0,1", ','), (TextList{"0", "1"}));
  EXPECT_EQ(SplitJournalPara("", ','), (TextList{""}));
}

TEST_F(ReplayTest, ControlLinesSkipAndDataIsData) {
  TextList skipped = {"skip_begin"};
  for (const TextList& r : {Record("TestMark", "2", {}), Record("TestMark", "3", {"d"})}) {
    skipped.insert(skipped.end(), r.begin(), r.end());
  }
  skipped.push_back("  SKIP_END ");
  const TextList lines = Journal({Record("TestMark", "1", {}), skipped,
                                  Record("TestMark", "4", {"x", "exit", "", "  y "}),
                                  {"rem=a comment", "unknown line"},
                                  Record("testmark", "5", {"a"})});
  Recorder progress;
  EXPECT_EQ(book_.ReplayJournal("", lines, true, &progress, 4), "");
  EXPECT_EQ(TakeMarks(), (TextList{"1||s", "4|x\r\nexit\r\n\r\n  y |s", "5|a|s"}));
  // Every line after "DB_Init_End" is one step, except the lines passed over by the skip.
  EXPECT_EQ(progress.steps, static_cast<int>(lines.size() - 5 - (skipped.size() - 1)));
  EXPECT_TRUE(progress.messages.empty());
  // Nothing happens when the start lies at or past the end.
  EXPECT_EQ(book_.ReplayJournal("", lines, true, nullptr, static_cast<int>(lines.size())), "");
  EXPECT_TRUE(TakeMarks().empty());
}

TEST_F(ReplayTest, StopLinesAndStopDateEndTheWalkButStagedWorkRuns) {
  int staged_runs = 0;
  TextList carry_dates;
  SetRebuildHooks({[&carry_dates](TBaseData&, const std::string& period, const std::string& d) {
                     carry_dates.push_back(period + "@" + d);
                   },
                   [&staged_runs](TBaseData&, BookProgress*) { ++staged_runs; }});
  for (const char* stop : {"run_stop", "EXIT", "break"}) {
    Recorder progress;
    const TextList lines =
        Journal({Record("TestMark", "1", {}), {stop}, Record("TestMark", "2", {})});
    EXPECT_EQ(book_.ReplayJournal("", lines, false, &progress, 4), G("中断退出")) << stop;
    EXPECT_EQ(TakeMarks(), TextList{"1|"});
    EXPECT_EQ(progress.messages, TextList{G("中断退出")});
  }
  EXPECT_EQ(staged_runs, 3);

  const TextList dated = Journal({Record("TestCarry", "12", {}, "2024-3-4 8:0:1"),
                                  Record("TestMark", "a", {}, "2024-3-5 23:59:59"),
                                  Record("TestMark", "b", {}, "2024-3-6 0:0:1"),
                                  Record("TestMark", "c", {}, "2024-3-7")});
  // The first record made after the stop date does not run.
  EXPECT_EQ(book_.ReplayJournal("2024-3-5", dated, false, nullptr, 4), G("中断于") + "2024-3-6");
  EXPECT_EQ(TakeMarks(), (TextList{"a|"}));
  EXPECT_EQ(carry_dates, TextList{"12@2024-3-4"});
  EXPECT_FALSE(book_.PendingCarryForward);
  EXPECT_EQ(staged_runs, 4);

  EXPECT_EQ(book_.ReplayJournal("", dated, false, nullptr, 4), "");
  EXPECT_EQ(TakeMarks(), (TextList{"a|", "b|", "c|"}));
}

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    book_.BookFilePath = JoinPath(dir_.path(), "V.wdb");
    journal_ = JoinPath(dir_.path(), "V.wdd");
  }
  TempDir dir_;
  TBaseData book_;
  std::string journal_;
};

TEST_F(ViewerTest, ListsTheRecordsAfterTheSnapshot) {
  TextList lines = Journal({Record("InsertDept", "", {"I_NO=1"}),
                            Record("SavePZ", "0,1", {"Mode=Add", "MV=i_pzh=x", "DV=1"}),
                            Record("Last", "p", {})});
  ASSERT_TRUE(WriteWholeFile(journal_, JoinLines(lines)));
  // Lines: snapshot 0-5; InsertDept 6-12 (data 9); SavePZ 13-21 (data 16-18); Last 22-27.
  EXPECT_EQ(book_.get_log_by_wdd("list"),
            "[2024-3-1 10:0:1]\tInsertDept\t\t\r\n"
            "[2024-3-1 10:0:1]\tSavePZ\t(0,1)\t16,18\r\n"
            "[2024-3-1 10:0:1]\tLast\t(p)\t");
  EXPECT_EQ(book_.get_log_mx_by_wdd("16,18"), "Mode=Add\r\nMV=i_pzh=x\r\nDV=1\r\n");
  EXPECT_EQ(book_.get_log_mx_by_wdd("26,99"), "dbsize=100,time=2024-3-1 10:0:1\r\ndbsize=120\r\n");
  EXPECT_EQ(book_.get_log_by_wdd("init"), "2024-3-1 9:0:1");

  // Without "DB_Init_End" there is neither a list nor a snapshot time.
  lines.erase(lines.begin() + 4);
  ASSERT_TRUE(WriteWholeFile(journal_, JoinLines(lines)));
  EXPECT_EQ(book_.get_log_by_wdd("list"), "");
  EXPECT_EQ(book_.get_log_by_wdd("init"), "");
}

// A para whose fields are joined by TAB (the voucher renumbering, the operators) is listed with
// its fields apart by commas, as the other paras are: every line keeps its four fields.
TEST_F(ViewerTest, ParaFieldsJoinedByTabAreListedApartByCommas) {
  const struct {
    const char* command;
    const char* para;
    const char* listed;
  } cases[] = {
      {"DeletePZH_Noop", "1\t0\t1", "(1,0,1)"},
      {"InsertPZH_Noop", "12\t1\t3", "(12,1,3)"},
      {"CN_Move_To", "1\tbank\tcash,petty", "(1,bank,cash,petty)"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteWholeFile(journal_, JoinLines(Journal({Record(c.command, c.para, {})}))));
    EXPECT_EQ(book_.get_log_by_wdd("list"),
              std::string("[2024-3-1 10:0:1]\t") + c.command + "\t" + c.listed + "\t");
  }
}

TEST_F(ViewerTest, KeepsTheNewest1001Records) {
  TextList lines = Journal({});
  for (int i = 0; i < 1005; ++i) {
    std::string command = "C";
    command += std::to_string(i);
    TextList r = Record(command, "", {});
    lines.insert(lines.end(), r.begin(), r.end());
  }
  ASSERT_TRUE(WriteWholeFile(journal_, JoinLines(lines)));
  const TextList listed = SplitLines(book_.get_log_by_wdd("list"));
  ASSERT_EQ(listed.size(), 1001u);
  EXPECT_EQ(listed.front(), "[2024-3-1 10:0:1]\tC4\t\t");
  EXPECT_EQ(listed.back(), "[2024-3-1 10:0:1]\tC1004\t\t");
}

// The journal of a live book, loaded and replayed into a new file, gives the same rows.
TEST(ReplayRebuild, SettingsCommandsRebuildTheSameBook) {
  TempDir dir;
  SetFixedClockForTests(EncodeDateTime(2024, 5, 6, 7, 8, 9));
  const std::string live_path = JoinPath(dir.path(), "L.wdb");
  TBaseData live;
  {
    TBaseData maker;
    ASSERT_TRUE(maker.BookFile->Open(live_path, "", "", "0"));
    TBaseData::CreateTables(*maker.BookFile);
    maker.WriteNewBookRows("2024", "1", "admin", "pw", G("User=甲\r\n"));
    ASSERT_EQ(maker.DoSelfReportFormat_Save("Old", "old text\r\n"), "OK");
    maker.CloseBook();
  }
  ASSERT_EQ(live.OpenBook(live_path), "1");
  ASSERT_EQ(live.WriteBaseInfo(G("User=乙\r\nMoneyCode=USD")), "1");
  ASSERT_EQ(live.WriteKMBaseInfo("KM_Cash=1001\r\n"), "1");
  ASSERT_EQ(live.ReportFormat_Save(G("损益表"), "  lead\x07\r\nend\r\n\r\n"), "OK");
  ASSERT_EQ(live.ReportFormat_Save("ErrMsg", "m1"), "OK");
  ASSERT_EQ(live.SelfReportFormat_Save("Old", "new\ttext"), "OK");
  ASSERT_EQ(live.SelfReportFormat_Save("New", " exit\r\nexit\r\n"), "OK");
  ASSERT_EQ(live.ReportFormat_Save(G("损益表"), "final\r\n"), "OK");

  const TextList lines = SplitLines(ReadWholeFile(live.JournalPath()));
  int init_end = -1;
  std::string snapshot;
  for (size_t i = 0; i < lines.size() && init_end < 0; ++i) {
    if (lines[i] == "DB_Init_End") init_end = static_cast<int>(i);
    else snapshot += lines[i] + "\r\n";
  }
  ASSERT_GT(init_end, 0);
  const std::string rebuilt_path = JoinPath(dir.path(), "R.wdb");
  TBaseData rebuilt;
  ASSERT_TRUE(rebuilt.BookFile->Open(rebuilt_path, "", "", "0"));
  TBaseData::CreateTables(*rebuilt.BookFile);
  rebuilt.BookFilePath = rebuilt_path;
  RunTableScript(*rebuilt.CursorA, snapshot, ScriptMode::kAdd);
  EXPECT_EQ(rebuilt.ReplayJournal("", lines, false, nullptr, init_end), "");

  auto rows = [](TBaseData& b, const char* table) {
    TBaseTable t(b.BookFile.get());
    std::string out;
    if (!t.Open(table)) return out;
    for (bool m = !t.Eof(); m; m = t.Next()) {
      out += t.FieldValue("I_NAME") + "=>" + t.FieldValue("I_NOTE") + "<\n";
    }
    return out;
  };
  EXPECT_EQ(rows(rebuilt, "Base1"), rows(live, "Base1"));
  EXPECT_EQ(rows(rebuilt, "RepList"), rows(live, "RepList"));
  EXPECT_EQ(rebuilt.ReadInfoAll(), live.ReadInfoAll());
  EXPECT_EQ(live.ReportFormat(G("损益表")), "final\r\n");
  EXPECT_EQ(live.SelfReportFormat("New"), " exit\r\nexit\r\n");
  ClearTestClock();
}

}  // namespace
}  // namespace qirn
