// Files other than books across power cuts: office records, uploads, copies, the operator's
// move of an organisation, book renames and new group folders. A command runs on a simulated
// disk whose power is cut before each of its file calls in turn, and after it answered; the
// disk comes back as a disk may after a power failure, and then every file is whole in its
// old version or its new one (never empty, never part of either), and a command that said done
// has all of its new versions there.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>

#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/file_seam.h"
#include "common/jpeg_image.h"
#include "common/packed_file.h"
#include "common/workbook.h"
#include "inventory/jxc_data.h"
#include "office/web_fun.h"
#include "server/dispatch/book_management.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/group_folders.h"
#include "server/http/http_request.h"
#include "server/operator/start_page.h"
#include "server/operator/tool_dialogs.h"
#include "server/pages/page_params.h"
#include "server/routes/desktop_routes.h"
#include "server/routes/upload_routes.h"
#include "server/window/main_window.h"
#include "tablestore/base_db.h"
#include "tablestore/journal.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"
#include "tests/server/raw_socket.h"
#include "tests/support/cutting_disk.h"
#include "tests/support/simulated_disk.h"

namespace qirn {
namespace {

namespace fs = std::filesystem;

// The simulated disk, its power cut just before the n-th call made through it (from 1), or
// just before the first rename whose source `when` picks.
class CutAtCall final : public CuttingDisk {
 public:
  CutAtCall(SimulatedDisk& disk, long n) : CuttingDisk(disk, n) {}
  CutAtCall(SimulatedDisk& disk, std::function<bool(const std::string& from)> when)
      : CuttingDisk(disk, -1), rename_when_(std::move(when)) {}

 private:
  void BeforeRename(const std::string& from) override {
    if (rename_when_ && rename_when_(from)) disk_.Cut();
  }
  const std::function<bool(const std::string& from)> rename_when_;
};

// Everything under a folder: each file's bytes (the folder's own path in them as "<root>")
// and each folder (as "<folder>"), by the path below the folder.
using Snapshot = std::map<std::string, std::string>;
const std::string kFolder = "<folder>";
const std::string kMissing = "<missing>";

Snapshot Snap(const std::string& root) {
  Snapshot s;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = it->path().string().substr(root.size() + 1);
    if (it->is_directory()) {
      s[rel] = kFolder;
      continue;
    }
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    for (size_t at; (at = bytes.find(root)) != std::string::npos;)
      bytes.replace(at, root.size(), "<root>");
    s[rel] = std::move(bytes);
  }
  return s;
}

std::string At(const Snapshot& s, const std::string& rel) {
  const auto it = s.find(rel);
  return it == s.end() ? kMissing : it->second;
}

std::string Shown(const std::string& bytes) {
  if (bytes == kMissing || bytes == kFolder) return bytes;
  return std::to_string(bytes.size()) + " bytes \"" + GbkToUtf8(bytes.substr(0, 60)) + "\"";
}

// One command on a folder: `prepare` fills the folder and makes the objects the command runs
// on (before the disk counts the folder as synced), and gives the command, which answers
// whether its reply said done. `also`, when given, is a rule of the command's own on the
// folder after a cut ("" when it holds).
struct Scene {
  std::function<std::function<bool()>(const std::string& root)> prepare;
  std::function<std::string(const Snapshot& before, const Snapshot& now)> also = {};
  // The command tells of no failure (the operator is told done in any case): it counts as
  // acknowledged only when the disk held to its end.
  bool tells_no_failure = false;
};

// Runs the command with the power cut before each of its calls through the disk in turn and
// once after it answered, each cut followed by each kind of power-on; after each, every path
// holds what it held before the command or what it holds after a whole run (once the start-up
// has settled the book moves it finds under way), and all of the latter when the command said
// done (but a deletion the failing disk refused). A name of a replacement's second step ("<file>.~<n>-<n>"
// holding the file's new version) may stay behind a cut between the two steps.
void CutAtEveryMoment(const Scene& scene) {
  Snapshot before, after;
  {
    TempDir dir;
    std::function<bool()> act = scene.prepare(dir.path());
    before = Snap(dir.path());
    ASSERT_TRUE(act()) << "the command, run whole, says done";
    after = Snap(dir.path());
  }
  ASSERT_NE(before, after) << "the command changes the folder";
  const PowerCut kinds[] = {PowerCut::kDropUnsynced, PowerCut::kKeepPages, PowerCut::kKeepPages,
                            PowerCut::kTearPage};
  bool last = false;
  for (long n = 1; !last; ++n) {
    for (size_t k = 0; k < std::size(kinds); ++k) {
      TempDir dir;
      const std::string& root = dir.path();
      std::function<bool()> act = scene.prepare(root);
      SimulatedDisk disk(root);
      bool acknowledged = false;
      {
        CutAtCall seam(disk, n);
        SetFileSeam(&seam);
        try {
          acknowledged = act();
        } catch (const std::exception&) {
          acknowledged = false;  // a failure: answered as one
        }
        SetFileSeam(nullptr);
      }
      if (!disk.IsCut()) {
        last = true;  // the command ran whole before the n-th call: cut after its reply
        disk.Cut();
        EXPECT_TRUE(acknowledged);
      } else if (scene.tells_no_failure) {
        acknowledged = false;
      }
      act = nullptr;  // what it writes from now on goes around the disk, and is lost
      std::mt19937_64 rng(static_cast<uint64_t>(n * 10 + static_cast<long>(k)));
      disk.PowerOn(kinds[k], rng);
      FinishBookMoves(root);  // as the start-up does before anything reads the folder
      const Snapshot now = Snap(root);
      std::set<std::string> paths;
      for (const Snapshot* s : {&std::as_const(before), &std::as_const(after), &now})
        for (const auto& [rel, bytes] : *s) paths.insert(rel);
      std::string wrong;
      for (const std::string& rel : paths) {
        const std::string was = At(before, rel), will = At(after, rel), is = At(now, rel);
        if (is == will || (is == was && !acknowledged)) continue;
        // A file the command deletes stays when the disk failed under the deletion: the move
        // of an organisation counts its copies, which are all there.
        if (is == was && will == kMissing && !last) continue;
        const size_t mark = rel.rfind(".~");
        if (was == kMissing && will == kMissing && mark != std::string::npos &&
            is == At(after, rel.substr(0, mark)))
          continue;  // a replacement's name beside its file, holding the new version
        wrong += rel + ": " + Shown(is) + ", not " + Shown(will) +
                 (acknowledged ? "" : " or " + Shown(was)) + "\n";
      }
      if (scene.also) wrong += scene.also(before, now);
      ASSERT_EQ(wrong, "") << "power cut before call " << n << " of the command"
                           << (last ? " (after its reply)" : "") << ", power-on "
                           << static_cast<int>(kinds[k]) << (acknowledged ? ", acknowledged" : "");
    }
  }
}

class AcknowledgedFiles : public ::testing::Test {
 protected:
  void SetUp() override { SetFixedClockForTests(EncodeDateTime(2024, 3, 7, 8, 1, 15)); }
  void TearDown() override {
    SetFileSeam(nullptr);
    ClearTestClock();
  }
};

// ---- Office records ----

// An office of two staff members, A (the manager) and B, whose staff file holds more than a
// page, with a day of punches and business entries already kept.
struct Office {
  explicit Office(const std::string& root) {
    const std::string office = JoinPath(root, G("办公"));
    web.SetFolders(JoinPath(root, "WebRoot"), office);
    std::string staff = "org=" + G("某公司") + "\r\nuser=A=a\r\nuser=B=b\r\n";
    for (int i = 0; i < 300; ++i) staff += "user=S" + std::to_string(i) + "=pw\r\n";
    staff += "manager=A\r\n";
    ForceDirectories(office);
    WriteWholeFile(JoinPath(office, "user.txt"), staff);
    const std::string hall = JoinPath(office, G("大厅"));
    ForceDirectories(JoinPath(hall, "card"));
    ForceDirectories(JoinPath(hall, "business"));
    WriteWholeFile(JoinPath(hall, "card\\2024-03-07.txt"), "B=07:55\r\n");
    WriteWholeFile(JoinPath(hall, "business\\2024-03-07.txt"), "B=5=x\r\n");
    WriteWholeFile(JoinPath(office, "business_in.txt"), "5\r\n");
    ForceDirectories(JoinPath(office, "A"));
    WriteWholeFile(JoinPath(office, "A\\__visitor__.txt"), "S1\r\n");
  }
  TWebFun web;
};

TEST_F(AcknowledgedFiles, OfficeRecordsAreOldOrNewAndThereOnceAcknowledged) {
  const struct {
    const char* name;
    const char* caller;
    const char* command;
    const char* text;
    const char* done;  // the reply that says done; nullptr: every reply (the command answers "")
  } cases[] = {
      {"a password changed in the staff file", "A", "update_pass", "A=new", "OK"},
      {"a chat line", "B", "send_chat", "B=hello", nullptr},
      {"a clock-in", "A", "my_card", "A", "OK"},
      {"a business entry", "A", "my_business", "A=in=12\tmemo=m", "OK"},
      {"a visitor let into a staff folder", "A", "set_visitor", "A=B=1", "1"},
      {"a new staff folder", "B", "create_new_folder", "B==docs", "OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CutAtEveryMoment({[&](const std::string& root) {
      auto office = std::make_shared<Office>(root);
      return std::function<bool()>([office, &c] {
        const std::string reply = office->web.Command(c.command, c.text, c.caller);
        return c.done == nullptr || reply == c.done;
      });
    }});
    if (HasFatalFailure()) return;
  }
}

// ---- Uploads ----

// The upload routes of a window on the folder (not started: the routes are called directly).
struct UploadPort {
  explicit UploadPort(const std::string& root) : window(LoopbackOptions(root)), books(window, 2) {}
  bool Post(const std::string& path, const std::string& query, const std::string& body) {
    HttpRequest q;
    q.port = 8010;
    q.method = "POST";
    q.path = path;
    q.query = query;
    q.body = body;
    q.content_type = "multipart/form-data; boundary=XyZ";
    q.fields = ParseFormFields(query);
    HttpReply r;
    DispatchUploads(window, books.folders(), q, r);
    return r.body == "OK";
  }
  MainWindow window;
  BookService books;
};

TEST_F(AcknowledgedFiles, UploadsAreWholeAndThereOnceAcknowledged) {
  // A book of a few pages, uploaded under a name taken (it goes under the next free one).
  std::string book(3 * 4096 + 100, '\0');
  for (size_t i = 0; i < book.size(); ++i) book[i] = static_cast<char>(i * 13 + i / 4096);
  const struct {
    const char* name;
    const char* path;
    const char* query;
    std::string body;
  } cases[] = {
      {"a book", "/uploadbook", "gpname=&filename=up.wdb", Multipart("up.wdb", book)},
      {"a voucher picture in a new folder", "/uploadfile", "gpname=&dbname=B&filename=p.jpg",
       Multipart("p.jpg", TestJpeg(300, 200))},
      {"a voucher picture in place of one", "/uploadfile", "gpname=&dbname=A&filename=p.jpg",
       Multipart("p.jpg", TestJpeg(300, 200))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CutAtEveryMoment({[&](const std::string& root) {
      WriteWholeFile(JoinPath(root, "up.wdb"), "another book");
      ForceDirectories(JoinPath(root, "jpg\\A"));
      WriteWholeFile(JoinPath(root, "jpg\\A\\p.jpg"), TestJpeg(20, 20));
      auto port = std::make_shared<UploadPort>(root);
      return std::function<bool()>([port, &c] { return port->Post(c.path, c.query, c.body); });
    }});
    if (HasFatalFailure()) return;
  }
}

// ---- Copies and moves ----

// A file of a few pages whose every page differs.
std::string Pages(int pages, char seed) {
  std::string bytes(static_cast<size_t>(pages) * 4096 + 17, seed);
  for (size_t i = 0; i < bytes.size(); i += 512) bytes[i] = static_cast<char>(seed + i / 4096);
  return bytes;
}

// Every file of the organisation's folder before the move is whole at its place or at its new
// place: a cut never loses both.
std::string NeverBothLost(const Snapshot& before, const Snapshot& now, const std::string& from,
                          const std::string& to) {
  std::string wrong;
  for (const auto& [rel, bytes] : before) {
    if (bytes == kFolder || rel.rfind(from, 0) != 0) continue;
    const std::string moved = to + rel.substr(from.size());
    if (At(now, rel) != bytes && At(now, moved) != bytes) wrong += rel + " is lost\n";
  }
  return wrong;
}

TEST_F(AcknowledgedFiles, CopiesAndMovesKeepTheOriginalOrAWholeCopy) {
  auto files = [](const std::string& root) {
    const std::string org = JoinPath(root, "userdata\\G1");
    ForceDirectories(JoinPath(org, "jpg"));
    WriteWholeFile(JoinPath(org, "a.wdb"), Pages(3, 'a'));
    WriteWholeFile(JoinPath(org, "a.wdd"), Pages(2, 'j'));
    WriteWholeFile(JoinPath(org, "jpg\\p.jpg"), Pages(1, 'p'));
    WriteWholeFile(JoinPath(root, "b.wdb"), Pages(2, 'b'));
    WriteWholeFile(JoinPath(root, "old.wdb"), Pages(1, 'o'));
  };
  // Each case gives its command on a folder holding the files above.
  using Command = std::function<bool()>;
  const struct {
    const char* name;
    std::function<Command(const std::string& root)> command;
    std::function<std::string(const Snapshot&, const Snapshot&)> also = {};
    bool tells_no_failure = false;
  } cases[] = {
      {"a copy under a new name",
       [](const std::string& root) -> Command {
         return
             [root] { return CopyFileTo(JoinPath(root, "b.wdb"), JoinPath(root, "c.wdb"), true); };
       }},
      {"a copy in place of a file",
       [](const std::string& root) -> Command {
         return [root] {
           return CopyFileTo(JoinPath(root, "b.wdb"), JoinPath(root, "old.wdb"), false);
         };
       }},
      {"a book kept aside for its upgrade",
       [](const std::string& root) -> Command {
         return [root] { return KeepBookForUpgrade(JoinPath(root, "userdata\\G1"), "a", "wdb"); };
       }},
      {"the books of a tree copied",
       [](const std::string& root) -> Command {
         return [root] {
           TextList left_out;
           CopyBooksTree(JoinPath(root, "userdata"), JoinPath(root, "copies"), 100, left_out);
           return left_out.empty();
         };
       },
       {},
       true},
      {"the operator's move of an organisation",
       [](const std::string& root) -> Command {
         auto window = std::make_shared<MainWindow>(LoopbackOptions(root));
         return [window, root] {
           return MoveGroupData(*window, nullptr, "G1", JoinPath(root, "disk2")) ==
                  G("已迁移3个文件");
         };
       },
       [](const Snapshot& before, const Snapshot& now) {
         return NeverBothLost(before, now, "userdata/G1/", "disk2/qirn/userdata/G1/");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CutAtEveryMoment({[&](const std::string& root) {
                        files(root);
                        return c.command(root);
                      },
                      c.also, c.tells_no_failure});
    if (HasFatalFailure()) return;
  }
}

// ---- Packs ----

TEST_F(AcknowledgedFiles, PacksAndUnpackedFilesAreOldOrWholeNew) {
  // A file of a few pages and a tree of two, each packed already, and an older version of
  // every target.
  auto files = [](const std::string& root) {
    const std::string tree = JoinPath(root, "tree");
    ForceDirectories(JoinPath(tree, "sub"));
    WriteWholeFile(JoinPath(tree, "a.txt"), Pages(2, 'a'));
    WriteWholeFile(JoinPath(tree, "sub\\b.txt"), Pages(1, 'b'));
    WriteWholeFile(JoinPath(root, "data.txt"), Pages(3, 'd'));
    PackFile(JoinPath(root, "data.txt"), JoinPath(root, "new.wzp"));
    PackFolder(tree, "*.*", JoinPath(root, "tree.vsk"));
    WriteWholeFile(JoinPath(root, "data.wzp"), "an older pack");
    WriteWholeFile(JoinPath(root, "again.vsk"), "an older folder pack");
    WriteWholeFile(JoinPath(root, "out.txt"), Pages(1, 'o'));
    ForceDirectories(JoinPath(root, "site"));
    WriteWholeFile(JoinPath(root, "site\\a.txt"), "an older a");
  };
  using Command = std::function<bool()>;
  const struct {
    const char* name;
    std::function<Command(const std::string& root)> command;
  } cases[] = {
      {"a file packed in place of an older pack",
       [](const std::string& root) -> Command {
         return [root] { return PackFile(JoinPath(root, "data.txt"), JoinPath(root, "data.wzp")); };
       }},
      {"a folder packed in place of an older pack",
       [](const std::string& root) -> Command {
         return [root] {
           return PackFolder(JoinPath(root, "tree"), "*.*", JoinPath(root, "again.vsk")) == 2;
         };
       }},
      {"a pack unpacked in place of a file",
       [](const std::string& root) -> Command {
         return [root] { return UnpackFile(JoinPath(root, "new.wzp"), JoinPath(root, "out.txt")); };
       }},
      {"a folder pack unpacked over a folder",
       [](const std::string& root) -> Command {
         return [root] {
           return UnpackFolder(JoinPath(root, "site"), JoinPath(root, "tree.vsk")) == 0;
         };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CutAtEveryMoment({[&](const std::string& root) {
      files(root);
      return c.command(root);
    }});
    if (HasFatalFailure()) return;
  }
}

// ---- Through the server: renames and new group folders ----

// A server on a folder of a simulated disk; after `run` the power is cut (each kind of
// power-on in turn, each on a folder of its own) and `check` looks at the folder.
// With `groups` the server may serve groups (a public server).
void AfterTheReply(bool groups, const std::function<void(LoopbackServer&)>& run,
                   const std::function<void(const std::string& root)>& check) {
  for (PowerCut kind : {PowerCut::kDropUnsynced, PowerCut::kKeepPages, PowerCut::kTearPage}) {
    SCOPED_TRACE("power-on " + std::to_string(static_cast<int>(kind)));
    TempDir dir;
    if (groups) WriteWholeFile(JoinPath(dir.path(), "_server.txt"), "");
    SimulatedDisk disk(dir.path());
    SetFileSeam(&disk);
    auto server = std::make_unique<LoopbackServer>(LoopbackServer::OnFolder{dir.path()});
    ASSERT_TRUE(server->started);
    run(*server);
    if (::testing::Test::HasFatalFailure()) return;
    disk.Cut();
    server.reset();
    std::mt19937_64 rng(static_cast<uint64_t>(kind) + 1);
    disk.PowerOn(kind, rng);
    SetFileSeam(nullptr);
    check(dir.path());
  }
}

// A book file whose tables all open.
bool Opens(const std::string& file) {
  TBaseDB db;
  return FileExists(file) && db.Open(file, "", "", "1") && !db.TableNameList().empty();
}

TEST_F(AcknowledgedFiles, ARenamedBookIsThereUnderItsNewName) {
  const struct {
    const char* name;
    Form form;
    const char* done;
  } cases[] = {
      {"rename_book", {{"DBName", "B"}, {"Proc", "rename_book"}, {"newname", "B2"}}, "OK"},
      {"Book_Rename",
       {{"DBName", "B"}, {"Proc", "Book_Rename"}, {"oldname", "B"}, {"newname", "B2"}},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AfterTheReply(
        false,
        [&](LoopbackServer& s) {
          ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("B")), "R=OK");
          const std::string reply = s.Proc(c.form);
          ASSERT_TRUE(c.done ? reply == c.done : !reply.empty()) << reply;
          ASSERT_TRUE(FileExists(s.File("B2.wdb")));
        },
        [&](const std::string& root) {
          EXPECT_TRUE(Opens(JoinPath(root, "B2.wdb")));
          EXPECT_TRUE(FileExists(JoinPath(root, "B2.wdd")));
          EXPECT_FALSE(FileExists(JoinPath(root, "B.wdb")));
          EXPECT_FALSE(FileExists(JoinPath(root, "B.wdd")));
        });
  }
}

TEST_F(AcknowledgedFiles, ANewGroupFolderKeepsTheBookMadeInIt) {
  AfterTheReply(
      true,
      [](LoopbackServer& s) {
        s.window->SetPublicServer(true);
        ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("B", "G1")), "R=OK");
      },
      [](const std::string& root) { EXPECT_TRUE(Opens(JoinPath(root, "userdata\\G1\\B.wdb"))); });
}


// ---- Deletes and settings a reply tells of ----

// The book service of a window on the folder (not started: its operations are called directly).
struct Books {
  explicit Books(const std::string& root) : window(LoopbackOptions(root)), books(window, 2) {}
  MainWindow window;
  BookService books;
};

TEST_F(AcknowledgedFiles, DeletesAndSettingsAreThereOnceAcknowledged) {
  using Command = std::function<bool()>;
  const struct {
    const char* name;
    std::function<Command(const std::string& root)> command;
    std::function<std::string(const Snapshot&, const Snapshot&)> also = {};
  } cases[] = {
      {"an office file deleted",
       [](const std::string& root) -> Command {
         auto office = std::make_shared<Office>(root);
         WriteWholeFile(JoinPath(root, G("办公\\A\\doc.txt")), "doc");
         return [office] { return office->web.Command("delete_file", "A==doc.txt", "A") == "OK"; };
       }},
      {"an office folder deleted",
       [](const std::string& root) -> Command {
         auto office = std::make_shared<Office>(root);
         ForceDirectories(JoinPath(root, G("办公\\A\\old")));
         return [office] { return office->web.Command("delete_file", "A==old", "A") == "OK"; };
       }},
      {"an icon chosen in place of the own picture",
       [](const std::string& root) -> Command {
         auto office = std::make_shared<Office>(root);
         WriteWholeFile(JoinPath(root, G("办公\\A\\__myico__.jpg")), TestJpeg(20, 20));
         return [office] { return office->web.Command("set_ico", "A=emp_3.png", "A") == "OK"; };
       }},
      {"a renamed book's new name freed of a journal of no book (set aside)",
       [](const std::string& root) -> Command {
         WriteWholeFile(JoinPath(root, "b.wdb"), Pages(2, 'b'));
         WriteWholeFile(JoinPath(root, "c.wdd"), Pages(1, 'j'));
         return [root] {
           return RenameBook(JoinPath(root, "b.wdb"), JoinPath(root, "c.wdb")) ==
                  BookRename::kRenamed;
         };
       }},
      {"the inventory's fixed book set",
       [](const std::string& root) -> Command {
         auto book = std::make_shared<TJxcData>();
         return [book, root] {
           return book->set_fixed_book(root, "b", "X") == G("R=已设置固定帐套");
         };
       }},
      {"the inventory's fixed book cleared",
       [](const std::string& root) -> Command {
         WriteWholeFile(JoinPath(root, "_fixeddb_.ini"), "b\tX\r\n");
         auto book = std::make_shared<TJxcData>();
         return [book, root] {
           return book->set_fixed_book(root, "b", "X") == G("R=已取消固定帐套");
         };
       }},
      {"the inventory's fixed book of the list set",
       [](const std::string& root) -> Command {
         auto book = std::make_shared<TJxcData>();
         return [book, root] { return book->set_fixed_db(root, "b", "1") == "1"; };
       }},
      {"the inventory's fixed book of the list cleared",
       [](const std::string& root) -> Command {
         WriteWholeFile(JoinPath(root, "_fixed_db_.ini"), "b\r\n");
         auto book = std::make_shared<TJxcData>();
         return [book, root] { return book->set_fixed_db(root, "b", "0") == "1"; };
       }},
      {"a user state written",
       [](const std::string& root) -> Command {
         auto books = std::make_shared<Books>(root);
         return [books] {
           return !InitUserState(books->books, {{"id", "u1"}, {"GPName", ""}}, true).empty();
         };
       }},
      {"a test picture saved",
       [](const std::string& root) -> Command {
         ForceDirectories(JoinPath(root, "aa"));
         auto books = std::make_shared<Books>(root);
         return [books] {
           HttpRequest q;
           q.port = 8008;
           q.method = "POST";
           q.path = "/SAVEBMP";
           q.body = TestJpeg(40, 30);
           HttpReply r;
           DispatchService(books->books, q, r);  // a failure raises: the port answers it empty
           return true;
         };
       }},
      {"an idle organisation moved aside",
       [](const std::string& root) -> Command {
         const std::string org = JoinPath(root, "userdata\\G1");
         ForceDirectories(JoinPath(org, "jpg"));
         WriteWholeFile(JoinPath(org, "a.wdb"), Pages(3, 'a'));
         WriteWholeFile(JoinPath(org, "jpg\\p.jpg"), Pages(1, 'p'));
         return [root] { return MoveIdleUsers(root, {"G1"}).empty(); };
       },
       [](const Snapshot& before, const Snapshot& now) {
         return NeverBothLost(before, now, "userdata/G1/", "userdata_bak/G1/");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CutAtEveryMoment({[&](const std::string& root) { return c.command(root); }, c.also});
    if (HasFatalFailure()) return;
  }
}

// Deletes through the server: each is gone for good once its reply said so.
TEST_F(AcknowledgedFiles, DeletesThroughTheServerStayDoneAfterACut) {
  const auto year_end = [](LoopbackServer& s) {
    Form form = {{"DBName", "k"}, {"proc", "Pass_To_Next_All"}, {"period", "1"}};
    for (const char* line : {"blNextYear=1", "blYearPass=1", "nextbook=k2025", "Operator=admin",
                             "yy=2025", "mm=1", "oldbook=k"})
      form.push_back({"txt", line});
    return s.Proc(form);
  };
  const struct {
    const char* name;
    std::function<void(LoopbackServer&)> run;
    std::vector<std::string> gone;
  } cases[] = {
      {"an account book deleted",
       [](LoopbackServer& s) {
         ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("B")), "R=OK");
         Form save = {{"DBName", "B"}, {"proc", "SavePZ"}, {"pztype", "0"}, {"period", "1"}};
         AddVoucher(save, "m");
         ASSERT_EQ(s.Proc(save), "OK=1");
         ASSERT_EQ(s.Proc({{"DBName", "B"}, {"proc", "DeleteData"}}), "R=OK");
       },
       {"B.wdb", "B.wdd", "B.wdb-wal"}},
      {"an inventory book deleted",
       [](LoopbackServer& s) {
         ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", "shop"}, {"txt", "op_name=a"}}), "R=OK");
         ASSERT_EQ(s.Desktop("/jxc_Proc", {{"DBName", "shop"}, {"proc", "DeleteData"}}), "R=OK");
       },
       {"shop.jdb", "shop.jdd", "shop.jdb-wal"}},
      {"a voucher picture deleted",
       [](LoopbackServer& s) {
         ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("B")), "R=OK");
         ASSERT_TRUE(ForceDirectories(s.File("jpg\\B")));
         ASSERT_TRUE(WriteWholeFile(s.File("jpg\\B\\1_1.jpg"), TestJpeg(20, 20)));
         ASSERT_TRUE(WriteWholeFile(s.File("jpg\\B\\1_2.jpg"), TestJpeg(20, 20)));
         const std::string reply =
             s.Proc({{"DBName", "B"}, {"proc", "del_pz_jpg"}, {"jpgname", "1_1.jpg"}});
         ASSERT_NE(reply.find("1_2.jpg"), std::string::npos) << reply;
         ASSERT_EQ(reply.find("1_1.jpg"), std::string::npos) << reply;
       },
       {"jpg\\B\\1_1.jpg"}},
      {"a voucher template deleted",
       [](LoopbackServer& s) {
         ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("B")), "R=OK");
         ASSERT_TRUE(WriteWholeFile(s.File("m1.mod"), "template"));
         ASSERT_EQ(s.Proc({{"DBName", "B"}, {"proc", "DelPzModal"}, {"filename", "m1"}}),
                   G("ok=模板已经删除！"));
       },
       {"m1.mod"}},
      {"the old journal of a next-year book refreshed at year end",
       [&year_end](LoopbackServer& s) {
         ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("k")), "R=OK");
         ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("k2025")), "R=OK");
         ASSERT_TRUE(FileExists(s.File("k2025.wdd")));
         ASSERT_EQ(year_end(s), "r=1");
         ASSERT_FALSE(FileExists(s.File("k2025.wdd")));
       },
       {"k2025.wdd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AfterTheReply(false, c.run, [&](const std::string& root) {
      for (const std::string& file : c.gone)
        EXPECT_FALSE(FileExists(JoinPath(root, file))) << file << " is back";
    });
    if (HasFatalFailure()) return;
  }
}

// A book handed over to a client whose send a power cut stopped is put back under its name at
// the next start-up, whole, and the client's next request gets it.
TEST_F(AcknowledgedFiles, AHandOverStoppedByACutIsPutBackAtTheNextStartUp) {
  TempDir dir;
  const std::string folder = JoinPath(dir.path(), "upload\\to\\G1");
  ForceDirectories(folder);
  const std::string bytes(size_t{16} << 20, 'b');
  WriteWholeFile(JoinPath(folder, "a.wdb"), bytes);
  SimulatedDisk disk(dir.path());
  SetFileSeam(&disk);
  auto server = std::make_unique<LoopbackServer>(LoopbackServer::OnFolder{dir.path()});
  ASSERT_TRUE(server->started);
  auto stalled = std::make_unique<RawSocket>(server->BrowserPort(), /*receive_buffer=*/4096);
  ASSERT_TRUE(
      stalled->Send("GET /download_book_to?gpname=G1&filename=a HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(WaitUntil([&] { return stalled->Queued() > 0; }));
  ASSERT_FALSE(FileExists(JoinPath(folder, "a.wdb")));  // out of its place while it is sent
  disk.Cut();
  stalled.reset();  // the send fails with the power gone: nothing can put the book back now
  server.reset();
  std::mt19937_64 rng(1);
  disk.PowerOn(PowerCut::kDropUnsynced, rng);
  SetFileSeam(nullptr);

  LoopbackServer again(LoopbackServer::OnFolder{dir.path()});
  ASSERT_TRUE(again.started);
  EXPECT_EQ(ReadWholeFile(JoinPath(folder, "a.wdb")) == bytes, true);
  EXPECT_EQ(ListDir(folder).size(), 1u);
  httplib::Client c("127.0.0.1", again.BrowserPort());
  auto r = c.Get("/download_book_to?gpname=G1&filename=a");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body == bytes, true);
}

// ---- What a cut leaves on a file system without unnamed files ----

// On such a disk a whole file is written under a name beside its own, synced, then named. A
// cut just before the naming (the folder's entry on the disk already) leaves it beside; the
// next start-up sweeps every such name wherever the file layer writes, and nothing else. A new
// organisation whose sample book the cut stopped gets it at its next visit.
TEST_F(AcknowledgedFiles, TheStartUpSweepsWholeFilesACutLeftBesideTheirNames) {
  const struct {
    const char* name;
    std::function<void(LoopbackServer&)> run;  // with the cut armed
    std::function<void(LoopbackServer&)> prepare = {};
  } cases[] = {
      {"a hall message",
       [](LoopbackServer& s) {
         TWebFun web;
         web.SetFolders(s.File("WebRoot"), s.File(G("办公")));
         web.Command("send_chat", "B=hello", "B");
       },
       [](LoopbackServer& s) {
         ForceDirectories(s.File(G("办公\\大厅")));
         WriteWholeFile(s.File(G("办公\\user.txt")), "user=B=b\r\n");
       }},
      {"a daily backup",
       [](LoopbackServer& s) { s.Proc({{"DBName", "B"}, {"proc", "AutoBakup"}}); },
       [](LoopbackServer& s) {
         ASSERT_EQ(s.Desktop("/CreateDATA", CreateForm("B")), "R=OK");
       }},
      {"the start page", [](LoopbackServer& s) { WriteStartPage(*s.window, 320, 200); }},
      {"the sample book of a new organisation",
       [](LoopbackServer& s) {
         s.window->SetPublicServer(true);
         LedgerUserParams(*s.window, s.books->folders(), "h", {"id=G1"});
       },
       [](LoopbackServer& s) { WriteWholeFile(s.File(G("示例.wdb")), Pages(3, 's')); }},
  };
  // Names of the user's own that look like it, but are not: they stay.
  const char* const kUsers[] = {"a.~x-1", "a.~12-", "~$doc.docx", ".~1-2", "a.~12-3.txt"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteWholeFile(JoinPath(dir.path(), "_server.txt"), "");
    for (const char* name : kUsers) WriteWholeFile(JoinPath(dir.path(), name), "mine");
    SimulatedDisk disk(dir.path());
    disk.RefuseUnnamed(true);
    SetFileSeam(&disk);
    auto server = std::make_unique<LoopbackServer>(LoopbackServer::OnFolder{dir.path()});
    ASSERT_TRUE(server->started);
    if (c.prepare) c.prepare(*server);
    if (HasFatalFailure()) return;
    std::string left;  // the name the cut left beside its own
    CutAtCall seam(disk, [&](const std::string& from) {
      const std::string name = from.substr(from.rfind('/') + 1);
      if (!left.empty() || !IsBesideName(name)) return false;
      left = from;
      disk.SyncFolder(FolderOfDiskPath(from));  // its entry reached the disk before the cut
      return true;
    });
    SetFileSeam(&seam);
    try {
      c.run(*server);
    } catch (const std::exception&) {  // the write failed with the power gone, as it should
    }
    ASSERT_TRUE(disk.IsCut()) << "nothing was written beside its name";
    server.reset();
    std::mt19937_64 rng(1);
    disk.PowerOn(PowerCut::kDropUnsynced, rng);
    SetFileSeam(nullptr);
    ASSERT_TRUE(fs::exists(left)) << left << ": the cut left nothing beside its name";

    LoopbackServer again(LoopbackServer::OnFolder{dir.path()});
    ASSERT_TRUE(again.started);
    EXPECT_FALSE(fs::exists(left)) << left;
    for (const char* name : kUsers)
      EXPECT_EQ(ReadWholeFile(JoinPath(dir.path(), name)), "mine") << name;
    if (std::string(c.name) == "the sample book of a new organisation") {
      again.window->SetPublicServer(true);
      LedgerUserParams(*again.window, again.books->folders(), "h", {"id=G1"});
      EXPECT_EQ(ReadWholeFile(JoinPath(dir.path(), G("userdata\\G1\\示例.wdb"))), Pages(3, 's'));
    }
  }
}

// A workbook saved for a download: an old one of the name, or the new one whole.
TEST_F(AcknowledgedFiles, AWorkbookSavedIsOldOrNewAndThereOnceSaved) {
  CutAtEveryMoment(Scene{[](const std::string& root) {
    const std::string path = JoinPath(root, "ledgers.xls");
    WriteWholeFile(path, "an older workbook");
    auto book = std::make_shared<Workbook>();
    for (int r = 0; r < 2000; ++r) book->sheet(0).SetText(0, r, G("第") + std::to_string(r));
    book->AddSheet(G("二")).SetNumber(1, 1, 2.5);
    return std::function<bool()>([book, path] {
      try {
        book->SaveAs(path);
        return true;
      } catch (const WorkbookError&) {
        return false;
      }
    });
  }});
}

}  // namespace
}  // namespace qirn
