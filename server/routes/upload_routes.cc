// Port 8010's routes in their order, the savers of its uploads, the web folder's files and the
// parameter pages. An uploaded file is written whole and synced before it takes its name, so
// no reader sees half a file, no upload replaces another, and an upload answered "OK" lasts.
#include "server/routes/upload_routes.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>

#include "common/book_files.h"
#include "common/cp936.h"
#include "common/dates.h"
#include "common/disk.h"
#include "common/picture_fit.h"
#include "common/resources.h"
#include "common/text.h"
#include "common/url_coding.h"
#include "office/page_helpers.h"
#include "server/dispatch/book_pool.h"
#include "server/dispatch/group_folders.h"
#include "server/pages/page_script.h"
#include "server/pages/user_directory.h"
#include "server/routes/desktop_routes.h"
#include "server/routes/office_routes.h"
#include "server/window/main_window.h"
#include "tablestore/journal.h"

namespace qirn {
namespace {

const std::string kTestTitle = G("网页测试");
const std::string kTestText = G("这是一个网页测试页面:8010");
constexpr size_t kMaxUploadHead = 10000;
constexpr int kPictureBox = 1000;
constexpr int kMostNumberedNames = 1000;
// The kinds of book files the clients upload and hand over (books, journals, announcements).
constexpr std::string_view kBookFileKinds[] = {"wdb", "wdd", "wdk", "jdb", "jdd", "wtt", "jtt"};

std::string ExtOfName(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(name.substr(dot + 1));
}

bool IsBookFileKind(std::string_view ext) {
  return std::any_of(std::begin(kBookFileKinds), std::end(kBookFileKinds),
                     [&](std::string_view k) { return IsSameText(k, ext); });
}

std::string AfterFirstSlash(std::string_view path) {
  const size_t slash = path.find('/');
  return slash == std::string_view::npos ? std::string(path) : std::string(path.substr(slash + 1));
}

// A file name of a book upload's query: URL-decoded once more and converted from UTF-8.
std::string BookNameOf(std::string_view field) { return UrlDecodeUtf8(Trim(field)); }

// Writes the bytes under the first free name of "<name>", "<stem>_1.<ext>" ...
// "<stem>_1000.<ext>" in the folder, whole and on the disk before it has the name. The full
// name taken, or "".
std::string SaveUnderFreeName(std::string_view folder, std::string_view name, std::string_view ext,
                              std::string_view bytes,
                              const std::function<bool(const std::string&)>& taken = nullptr) {
  const std::string stem = StripExtension(name);
  for (int i = 0; i <= kMostNumberedNames; ++i) {
    const std::string candidate =
        i == 0 ? std::string(name) : stem + "_" + std::to_string(i) + "." + std::string(ext);
    const std::string full = JoinPath(folder, candidate);
    if (FileExists(full) || DirExists(full) || (taken && taken(full))) continue;
    if (WriteNewFile(full, bytes)) return full;
    if (errno != EEXIST) return "";  // not for want of a name
  }
  return "";
}

std::string FileNameOf(std::string_view full) {
  const std::string disk = DiskPath(full);
  return Utf8ToGbk(disk.substr(disk.rfind('/') + 1));
}

// "<data root>\upload\<side>" or its sub-folder of the group.
std::string HandOverFolder(MainWindow& window, const char* side, std::string_view group) {
  const std::string folder = JoinPath(JoinPath(window.data_root(), "upload"), side);
  return group.empty() ? folder : JoinPath(folder, group);
}

// The sending note: "<data root>\upload\from\<sender>\<stamp>.txt" holding the receiver.
void WriteSendingNote(MainWindow& window, std::string_view sender, std::string_view receiver) {
  const std::string folder = HandOverFolder(window, "from", sender);
  ForceDirectories(folder);
  SaveUnderFreeName(folder, TimeStamp(Now()) + ".txt", "txt", std::string(receiver) + "\r\n");
}

// The note beside a handed-over file: its name with the extension replaced, holding the sender.
void WriteHandOverNote(std::string_view saved, std::string_view note_ext, std::string_view sender) {
  ReplaceFileWhole(StripExtension(saved) + std::string(note_ext), std::string(sender) + "\r\n");
}

// ---- the routes ----

void UploadPicture(MainWindow& window, GroupFolders& folders, const HttpRequest& q,
                   HttpReply& r) {
  const std::string group = Trim(q.Field("gpname"));
  const std::string book = Trim(q.Field("dbname"));
  const std::string name = Trim(q.Field("filename"));
  std::string saved;
  if (GroupFolders::IsSafeGroup(group) && (book.empty() || IsSafeName(book)) &&
      (name.empty() || IsSafeName(name))) {
    const std::string root = folders.GetGroupPath(group);
    if (!root.empty()) {
      std::string folder = JoinPath(root, "jpg");
      if (!book.empty()) folder = JoinPath(folder, book);
      if (ForceDirectories(folder)) saved = SavePostBodyTo(q.Body(), folder, name);
    }
  }
  window.Addmsg("upload=" + saved);
  if (!saved.empty()) r.body = "OK";
}

void UploadBook(MainWindow& window, GroupFolders& folders, const HttpRequest& q, HttpReply& r) {
  const std::string group = Trim(q.Field("gpname"));
  const std::string name = BookNameOf(q.Field("filename"));
  std::string ext = Trim(q.Field("ext"));
  if (ext.empty()) ext = "wdb";
  std::string saved;
  UploadPart part;
  if (GroupFolders::IsSafeGroup(group) && IsSafeNewBookName(name) &&
      IsBookFileKind(ExtOfName(name)) && IsBookFileKind(ext) && ReadUploadPart(q.Body(), part)) {
    const std::string folder = folders.GetGroupPath(group);
    if (!folder.empty() && ForceDirectories(folder)) {
      // A name is not free for a book while a delete's marker marks its kind there (the book
      // would be hidden at once and kept at the next listing) or a journal stands under it (no
      // book takes up a journal it was not started with).
      saved = SaveUnderFreeName(folder, name, ext, part.content, [](const std::string& full) {
        return MarkedDeleted(full) || FileExists(JournalPathOf(full));
      });
    }
  }
  window.Addmsg("upload=" + saved);
  if (!saved.empty()) r.body = "OK";
}

// "/uploadbook_info_to" (announce == true) and "/uploadbook_to".
void HandOver(MainWindow& window, const HttpRequest& q, HttpReply& r, bool announce) {
  const std::string sender = Trim(q.Field("gpname"));
  const std::string receiver = Trim(q.Field("to"));
  const std::string name = BookNameOf(q.Field("filename"));
  std::string ext = Trim(q.Field("ext"));
  if (ext.empty()) ext = announce ? "wtt" : "wdb";
  if (!GroupFolders::IsSafeGroup(sender) || !GroupFolders::IsSafeGroup(receiver) ||
      !IsSafeNewBookName(name) || !IsBookFileKind(ExtOfName(name)) || !IsBookFileKind(ext)) {
    return;
  }
  const std::string folder = HandOverFolder(window, "to", receiver);
  std::string saved;
  if (announce) {
    if (!ForceDirectories(folder)) return;
    saved = SaveUnderFreeName(folder, name, ext, sender + "\r\n" + StripExtension(name) + "\r\n");
    if (saved.empty()) return;
    const std::string taken = FileNameOf(saved);
    window.Addmsg("upload_info_to=[" + receiver + "]" +
                  (IsSameText(taken, name) ? q.path : StripExtension(taken)));
    WriteHandOverNote(saved, IsSameText(ext, "jtt") ? ".jto" : ".wto", sender);
  } else {
    UploadPart part;
    if (ReadUploadPart(q.Body(), part) && ForceDirectories(folder)) {
      // A name is not free for a book while a delete's marker marks its kind there (the book
      // would be hidden at once and kept at the next listing) or a journal stands under it (no
      // book takes up a journal it was not started with).
      saved = SaveUnderFreeName(folder, name, ext, part.content, [](const std::string& full) {
        return MarkedDeleted(full) || FileExists(JournalPathOf(full));
      });
    }
    window.Addmsg("upload_to=[" + receiver + "]" + saved);
    if (saved.empty()) return;
    if (IsSameText(ext, "jdb")) WriteHandOverNote(saved, ".jto", sender);
    if (IsSameText(ext, "wdb")) WriteHandOverNote(saved, ".wto", sender);
  }
  WriteSendingNote(window, sender, receiver);
  r.body = "OK";
}

// "/__pzjpg__/jpg/<book>/<name>" or, in public-server mode,
// "/__pzjpg__/userdata/<group>/jpg/<book>/<name>": a voucher picture, nothing else. The first
// lies under the data root, the second in the group's folder wherever the group was moved.
std::string PictureLinkFile(MainWindow& window, GroupFolders& folders, std::string_view path) {
  const std::string rest = QueryText(path.substr(std::string_view("/__pzjpg__/").size()));
  TextList parts;
  std::string item;
  for (char c : rest) {
    if (c == '/') {
      parts.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  parts.push_back(item);
  for (const std::string& p : parts) {
    if (!IsSafeName(p)) return "";
  }
  const bool plain = parts.size() == 3 && IsSameText(parts[0], "jpg");
  const bool grouped = parts.size() == 5 && IsSameText(parts[0], "userdata") &&
                       IsSameText(parts[2], "jpg");
  if (!plain && !grouped) return "";
  std::string file = plain ? window.data_root() : folders.GetLinkedGroupPath(parts[1]);
  if (file.empty()) return "";
  for (size_t i = plain ? 0 : 2; i < parts.size(); ++i) file = JoinPath(file, parts[i]);
  return file;
}

void PageFile(MainWindow& window, const std::string& name, HttpReply& r) {
  // The bare address ("/") names no resource: the log line says what was asked for.
  if (name.empty()) {
    ReportMissingResource("/");
    return;
  }
  if (IsSafeRelativePath(name)) {
    const std::string file = JoinPath(JoinPath(window.data_root(), "web"), name);
    if (FileExists(file)) {
      r.file_path = file;
      return;
    }
  }
  std::string bytes;
  if (LoadServedResBytes(FileNameSafe(name), bytes)) r.body = std::move(bytes);
}

}  // namespace

bool ReadUploadPart(std::string_view body, UploadPart& part) {
  if (body.size() <= 9) return false;
  const size_t end = body.find("\r\n\r\n");
  if (end == std::string_view::npos || end + 4 > kMaxUploadHead || end + 4 >= body.size()) {
    return false;
  }
  std::string head;
  for (size_t i = 0; i < end + 4; ++i) {
    if (body[i] != '\0') head += body[i];
  }
  part.file_name = UploadFileName(head);
  part.sent_name = SentUploadName(head);
  const std::string delimiter = "\r\n" + std::string(body.substr(0, body.find("\r\n")));
  const size_t start = end + 4;
  size_t stop = body.find(delimiter, start);
  if (stop == std::string_view::npos) stop = body.size();
  part.content = body.substr(start, stop - start);
  return true;
}

std::string SavePostBodyTo(std::string_view body, std::string_view folder, std::string_view name) {
  UploadPart part;
  if (!ReadUploadPart(body, part)) return "";
  const std::string file_name = name.empty() ? part.file_name : std::string(name);
  if (!IsSafeName(file_name)) return "";
  const std::string target = JoinPath(folder, file_name);
  if (DirExists(target)) return "";
  if (!ResizeJpegBytes(part.content, target, kPictureBox, kPictureBox)) return "";
  return target;
}


std::string WebFilePath(MainWindow& window, std::string_view path) {
  const std::string name = QueryText(AfterFirstSlash(path));
  if (name.empty() || !IsSafeRelativePath(name)) return "";
  const std::string web = JoinPath(window.data_root(), "web");
  const std::string file = JoinPath(web, ReplaceChar(name, '/', '\\'));
  if (!FileExists(file)) {
    std::string bytes;
    if (LoadServedResBytes(FileNameSafe(name), bytes)) {
      const size_t slash = name.rfind('/');
      const std::string folder = slash == std::string::npos ? web : JoinPath(web, name.substr(0, slash));
      if (ForceDirectories(folder)) ReplaceFileWhole(file, bytes);
    }
  }
  return file;
}


void DispatchUploads(MainWindow& window, GroupFolders& folders, const HttpRequest& q,
                     HttpReply& r) {
  const std::string& path = q.path;
  if (IsSameText(path, "/monitor")) {
    r.body = "OK";
  } else if (IsSameText(path, "/testhtml")) {
    r.body = HtmlHead(kTestTitle) + kTestText + HtmlFoot();
  } else if (IsSameText(path, "/uploadfile")) {
    UploadPicture(window, folders, q, r);
  } else if (IsSameText(path, "/uploadbook")) {
    UploadBook(window, folders, q, r);
  } else if (IsSameText(path, "/uploadbook_info_to")) {
    HandOver(window, q, r, true);
  } else if (IsSameText(path, "/uploadbook_to")) {
    HandOver(window, q, r, false);
  } else {
    const std::string params = ReadRequestParams(q);
    if (window.debug_mode()) window.Addmsg(params);
    const std::string ext = ExtOfName(path.substr(path.rfind('/') + 1));
    if (IsSameText(path, "/look")) {
      r.body = LookPage(window, folders, q.host, SplitLines(params));
    } else if (IsSameText(path, "/sendjpg")) {
      r.body = WebParamListPage(window, "sendjpg.htm", params);
    } else if (IsSameText(ext, "png") || IsSameText(ext, "jpg")) {
      const bool link = path.size() > 11 && IsSameText(path.substr(1, 10), "__pzjpg__/");
      const std::string file =
          link ? PictureLinkFile(window, folders, path) : WebFilePath(window, path);
      if (!file.empty()) r.file_path = file;
    } else if (IsSameText(ext, "php") || IsSameText(ext, "htm")) {
      const std::string page = QueryText(AfterFirstSlash(path));
      if (IsSafeRelativePath(page)) r.body = WebParamPage(window, &folders, q.host, page, params);
    } else {
      PageFile(window, QueryText(AfterFirstSlash(path)), r);
    }
  }
}

void InstallUploadRoutes(MainWindow& window, GroupFolders& folders) {
  window.SetUploadRoutes([&window, &folders](const HttpRequest& q, HttpReply& r) {
    DispatchUploads(window, folders, q, r);
  });
}

void InstallUploadRoutes(MainWindow& window) {
  BookService* books = BooksOf(window);
  if (books == nullptr) books = &InstallBookRoutes(window);
  InstallUploadRoutes(window, books->folders());
}

}  // namespace qirn
