// The list of open books and its words at the operator's terminal, on a server with the book
// routes: books enter the list as the clients open them, the list is made anew from the
// accounting pool, and a listed book is closed, found on disk, told in use or not by the
// system's records of open files, or dropped from the list while it stays open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "server/dispatch/book_pool.h"
#include "server/operator/operator_menu.h"
#include "server/routes/desktop_routes.h"
#include "server/window/main_window.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class OpenBooks : public ::testing::Test {
 protected:
  void Open(bool public_server = false) {
    if (public_server) WriteWholeFile(JoinPath(dir_.path(), "_server.txt"), "");
    window_ = std::make_unique<MainWindow>(LoopbackOptions(dir_.path()));
    books_ = &InstallBookRoutes(*window_);
    ASSERT_TRUE(window_->Start());
    window_->SetPublicServer(public_server);
    console_.say = [this](std::string_view t) { said_.push_back(std::string(t)); };
  }
  void TearDown() override {
    if (window_) window_->Close();
  }
  std::string Desktop(const std::string& path, const Form& form) {
    httplib::Client c("127.0.0.1", window_->BoundPort(kPort8008));
    auto r = c.Post(path, FormBody(form), "application/x-www-form-urlencoded");
    return r ? r->body : "<no reply>";
  }
  // An accounting book made and opened by a read, as a client does.
  void OpenFinBook(const std::string& book, const std::string& group = "") {
    ASSERT_EQ(Desktop("/CreateDATA", CreateForm(book, group)), "R=OK") << book;
    Form read = {{"DBName", book}, {"proc", "maxpzh"}, {"pztype", "0"}, {"period", "1"}};
    if (!group.empty()) read.push_back({"GPName", group});
    ASSERT_EQ(Desktop("/Proc", read), "0") << book;
  }
  // What the word printed.
  TextList Word(const std::string& line) {
    said_.clear();
    EXPECT_TRUE(RunMenuCommand(*window_, line, console_)) << line;
    return said_;
  }
  std::string At(const std::string& rel) { return JoinPath(dir_.path(), rel); }

  TempDir dir_;
  std::unique_ptr<MainWindow> window_;
  BookService* books_ = nullptr;
  OperatorConsole console_;
  TextList said_;
};

TEST_F(OpenBooks, TheListShowsWhatTheClientsOpenedAndItsWordsActOnTheListedBook) {
  Open();
  OpenFinBook("a");
  OpenFinBook("b");
  ASSERT_EQ(Desktop("/Jxc_NewDATA", {{"DBName", "shop"}, {"txt", "op_name=a"}}), "R=OK");
  ASSERT_EQ(Desktop("/jxc_Proc", {{"DBName", "shop"}, {"Proc", "Op_Super"}, {"op_name", "a"}}),
            "R=1");
  // The data root is cut from the front of each line; the inventory book came as it took a slot.
  EXPECT_THAT(Word("books"), ElementsAre("a.wdb", "b.wdb", "shop.jdb"));
  EXPECT_THAT(Word(G("数据库数量")), ElementsAre("3"));

  // The book's file is held open by this process while the book is open, and not once closed.
  EXPECT_THAT(Word("bookinuse a.wdb"), ElementsAre(G("在用")));
  EXPECT_THAT(Word(G("是否在用") + " A.WDB"), ElementsAre(G("在用")));
  EXPECT_THAT(Word("bookfolder a.wdb"), ElementsAre(Utf8ToGbk(DiskPath(dir_.path()))));
  EXPECT_THAT(Word(G("关闭数据库") + " a.wdb"), ElementsAre(G("关闭")));
  EXPECT_EQ(books_->fin_pool().Find(At("a.wdb"), Now()), -1);
  EXPECT_THAT(Word("bookinuse a.wdb"), ElementsAre(G("没在用")));
  // Its line stays until the list is made anew; closing it again finds no open book.
  EXPECT_THAT(Word("closebook a.wdb"), ElementsAre(G("没有找到对应的打开记录")));
  EXPECT_THAT(Word("closebook shop.jdb"), ElementsAre(G("关闭")));
  EXPECT_EQ(books_->jxc_pool().Find(At("shop.jdb"), Now()), -1);
  // A part of a name that one line holds names that line; a name no line holds, nothing.
  EXPECT_THAT(Word("bookinuse b.w"), ElementsAre(G("在用")));
  EXPECT_THAT(Word("closebook nothing.wdb"), IsEmpty());

  // "删除" takes the line away and leaves the book open.
  EXPECT_THAT(Word("bookdrop b.wdb"), IsEmpty());
  EXPECT_THAT(Word("books"), ElementsAre("a.wdb", "shop.jdb"));
  EXPECT_GE(books_->fin_pool().Find(At("b.wdb"), Now()), 0);
  // "刷新" lists the accounting books bound to slots again; inventory books leave the list.
  ASSERT_EQ(
      Desktop("/Proc", {{"DBName", "a"}, {"proc", "maxpzh"}, {"pztype", "0"}, {"period", "1"}}),
      "0");
  EXPECT_THAT(Word(G("刷新")), UnorderedElementsAre("a.wdb", "b.wdb"));  // in slot order
  EXPECT_THAT(Word("bookinuse a.wdb"), ElementsAre(G("在用")));

  // A book deleted by its client leaves the list.
  ASSERT_EQ(Desktop("/Proc", {{"DBName", "b"}, {"proc", "DeleteData"}}), "R=OK");
  EXPECT_THAT(Word("books"), ElementsAre("a.wdb"));
  EXPECT_FALSE(FileExists(At("b.wdb")));
}

// A book closed from the list keeps its slot's names until the idle close: the list made anew
// still shows it, and its next command opens it again in that slot.
TEST_F(OpenBooks, AClosedBookKeepsItsLineAndItsSlotUntilTheIdleClose) {
  Open();
  OpenFinBook("a");
  OpenFinBook("b");
  FinBookPool& pool = books_->fin_pool();
  const int slot = pool.Find(At("a.wdb"), Now());
  ASSERT_GE(slot, 0);
  EXPECT_THAT(Word("closebook a.wdb"), ElementsAre(G("关闭")));
  EXPECT_EQ(pool.Find(At("a.wdb"), Now()), -1);
  EXPECT_THAT(Word("bookinuse a.wdb"), ElementsAre(G("没在用")));
  EXPECT_THAT(Word(G("刷新")), ElementsAre("a.wdb", "b.wdb"));
  EXPECT_EQ(pool.SlotNames(slot).book, "a");

  const int count = pool.count();
  const Form read = {{"DBName", "a"}, {"proc", "maxpzh"}, {"pztype", "0"}, {"period", "1"}};
  ASSERT_EQ(Desktop("/Proc", read), "0");
  EXPECT_EQ(pool.Find(At("a.wdb"), Now()), slot);
  EXPECT_EQ(pool.count(), count);
  EXPECT_THAT(Word("bookinuse a.wdb"), ElementsAre(G("在用")));

  // Closed again and left idle: the idle close lets the slot go, and the list with it.
  EXPECT_THAT(Word("closebook a.wdb"), ElementsAre(G("关闭")));
  pool.book(slot).LastUse = Now() - 1;
  window_->TickTimer(ServerTimer::kKillData);
  EXPECT_EQ(pool.SlotNames(slot).book, "");
  EXPECT_THAT(Word(G("刷新")), ElementsAre("b.wdb"));
  // A closed book renamed by its client: the slot lets its old names go at once.
  EXPECT_THAT(Word("closebook b.wdb"), ElementsAre(G("关闭")));
  EXPECT_EQ(Desktop("/Proc", {{"Proc", "rename_book"}, {"DBName", "b"}, {"newname", "c"}}), "OK");
  EXPECT_THAT(Word(G("刷新")), IsEmpty());
}

// In public-server mode the list cuts "<data root>\userdata\" from its lines; a listed book's
// folder is its group's. The idle closer makes the list anew.
TEST_F(OpenBooks, PublicServerLinesNameTheGroupAndIdleBooksLeaveTheList) {
  Open(/*public_server=*/true);
  ASSERT_TRUE(window_->public_server());
  OpenFinBook("a", "g1");
  OpenFinBook("b", "g2");
  EXPECT_THAT(Word("books"), ElementsAre("g1\\a.wdb", "g2\\b.wdb"));
  EXPECT_THAT(Word("bookfolder g2\\b.wdb"),
              ElementsAre(Utf8ToGbk(DiskPath(At("userdata\\g2")))));

  books_->fin_pool().book(books_->fin_pool().Find(At("userdata\\g1\\a.wdb"), Now())).LastUse =
      Now() - 1;
  books_->SettleBooks();  // the background settler lets the books go first
  window_->TickTimer(ServerTimer::kKillData);
  EXPECT_THAT(Word("books"), ElementsAre("g2\\b.wdb"));
  EXPECT_THAT(Word("bookcount"), ElementsAre("1"));
}

// A book whose command is running is closed only once that command has ended.
TEST_F(OpenBooks, ABusyBookIsClosedWhenItsCommandEnds) {
  Open();
  OpenFinBook("a");
  int slot = -1;
  ASSERT_EQ(books_->fin_pool().FindAndTake(At("a.wdb"), Now(), slot), FinBookPool::Take::kTaken);
  std::atomic<bool> done{false};
  std::thread closer([&] {
    Word("closebook a.wdb");
    done = true;
  });
  // The word waits for the book; the book is still open while its command holds it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done.load());
  EXPECT_EQ(books_->fin_pool().SlotNames(slot).book, "a");
  books_->fin_pool().Release(slot);
  closer.join();
  EXPECT_THAT(said_, ElementsAre(G("关闭")));
  EXPECT_EQ(books_->fin_pool().Find(At("a.wdb"), Now()), -1);
}

}  // namespace
}  // namespace qirn
