// Resources read by name: the resource folder first, then the files built into the program;
// lookup without regard to ASCII case.
#include "common/resources.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "common/cp936.h"
#include "common/disk.h"
#include "common/embedded_resources.h"
#include "common/text.h"

namespace qirn {
namespace {

std::mutex g_mu;
std::string g_folder;  // "" = built-in resources only
std::function<void(const std::string&)> g_reporter;

struct BuiltIn {
  std::string set;   // GBK; "" for the top folder
  std::string name;  // GBK
  std::string_view bytes;
};

// The built-in files, their names in GBK as every other name inside the system.
const std::vector<BuiltIn>& BuiltIns() {
  static const std::vector<BuiltIn> files = [] {
    std::vector<BuiltIn> out;
    for (const EmbeddedFile& f : EmbeddedFiles()) {
      const std::string path = Utf8ToGbk(reinterpret_cast<const char*>(f.path));
      const size_t slash = path.rfind('/');
      BuiltIn b;
      if (slash != std::string::npos) {
        b.set = path.substr(0, slash);
        b.name = path.substr(slash + 1);
      } else {
        b.name = path;
      }
      b.bytes = std::string_view(EmbeddedBlob() + f.offset, f.size);
      out.push_back(std::move(b));
    }
    return out;
  }();
  return files;
}

// The name itself, or the name without its last extension, is the resource's name.
bool NameMatches(std::string_view file_name, std::string_view name) {
  if (IsSameText(file_name, name)) return true;
  const size_t dot = file_name.rfind('.');
  return dot != std::string_view::npos && IsSameText(file_name.substr(0, dot), name);
}

// The file of the resource in a folder: its exact name first, then a name in another case or
// with an extension. "" when none.
std::string FindInFolder(const std::string& folder, std::string_view name) {
  const std::string exact = JoinPath(folder, name);
  if (FileExists(exact)) return exact;
  for (const DirEntry& e : ListDir(folder, "*")) {
    if (!e.is_dir && NameMatches(e.name, name)) return JoinPath(folder, e.name);
  }
  return "";
}

const BuiltIn* FindBuiltIn(std::string_view set, std::string_view name) {
  const BuiltIn* by_stem = nullptr;
  for (const BuiltIn& b : BuiltIns()) {
    if (!IsSameText(b.set, set)) continue;
    if (IsSameText(b.name, name)) return &b;
    if (by_stem == nullptr && NameMatches(b.name, name)) by_stem = &b;
  }
  return by_stem;
}

// The set's folder in the resource folder; "" when the folder has no such set.
std::string SetFolder(std::string_view set) {
  const std::string folder = ResourceFolder();
  if (folder.empty()) return "";
  const std::string path = JoinPath(folder, set);
  return DirExists(path) ? path : "";
}

}  // namespace

std::string ProgramFolder() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return FolderFromDisk(path.substr(0, slash));
}

void SetResourceFolder(std::string_view folder) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_folder = folder;
}

std::string ResourceFolder() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_folder;
}

bool LoadResBytes(std::string_view name, std::string& out) {
  out.clear();
  if (!IsSafeName(name)) return false;
  const std::string folder = ResourceFolder();
  if (!folder.empty()) {
    const std::string file = FindInFolder(folder, name);
    if (!file.empty()) return ReadWholeFile(file, out);
  }
  const BuiltIn* b = FindBuiltIn("", name);
  if (b == nullptr) return false;
  out.assign(b->bytes);
  return true;
}

bool ResourceExists(std::string_view name) {
  if (!IsSafeName(name)) return false;
  const std::string folder = ResourceFolder();
  return (!folder.empty() && !FindInFolder(folder, name).empty()) ||
         FindBuiltIn("", name) != nullptr;
}

std::string LoadResText(std::string_view name) {
  std::string bytes;
  if (!LoadResBytes(name, bytes) || bytes.empty()) return "";
  std::string out;
  out.reserve(bytes.size() + 16);
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string::npos) {
      out.append(bytes, pos, std::string::npos);
      out += "\r\n";
      break;
    }
    out.append(bytes, pos, end - pos);
    out += "\r\n";
    // CR LF, a lone CR or a lone LF each end one line.
    pos = (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ? end + 2
                                                                                   : end + 1;
  }
  return out;
}

bool SaveResToFile(std::string_view name, std::string_view file) {
  std::string bytes;
  if (!LoadResBytes(name, bytes)) return false;
  return WriteWholeFile(file, bytes);
}

bool PlaceResFile(std::string_view name, std::string_view file) {
  if (FileExists(file)) return true;
  static std::atomic<unsigned> made{0};
  const std::string part = std::string(file) + ".part" + std::to_string(::getpid()) + "_" +
                           std::to_string(made.fetch_add(1));
  if (SaveResToFile(name, part) && RenameNoReplace(part, file)) return true;
  DeleteFileAt(part);
  return FileExists(file);
}

bool LoadResStream(std::string_view name, std::string& stream) {
  return LoadResBytes(name, stream);
}

std::vector<std::string> ResourceSetNames(std::string_view set) {
  std::vector<std::string> names;
  if (!IsSafeName(set)) return names;
  const std::string folder = SetFolder(set);
  if (!folder.empty()) {
    for (const DirEntry& e : ListDir(folder, "*")) {
      if (!e.is_dir) names.push_back(e.name);
    }
  } else {
    for (const BuiltIn& b : BuiltIns()) {
      if (!b.set.empty() && IsSameText(b.set, set)) names.push_back(b.name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool LoadResSetBytes(std::string_view set, std::string_view name, std::string& out) {
  out.clear();
  if (!IsSafeName(set) || !IsSafeName(name)) return false;
  const std::string folder = SetFolder(set);
  if (!folder.empty()) {
    const std::string file = FindInFolder(folder, name);
    return !file.empty() && ReadWholeFile(file, out);
  }
  if (set.empty()) return false;
  const BuiltIn* b = FindBuiltIn(set, name);
  if (b == nullptr) return false;
  out.assign(b->bytes);
  return true;
}

void ReportMissingResource(std::string_view name) {
  std::function<void(const std::string&)> reporter;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    reporter = g_reporter;
  }
  if (reporter) reporter(std::string(name));
}

namespace {

// A name taken from a request goes into the log as one line of bounded length: control
// bytes (never part of a two-byte character) become "_", and a long name is cut at a
// character.
void ReportServedMissing(std::string_view name) {
  std::string shown = CutToByteWidth(name, 200);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  ReportMissingResource(shown);
}

}  // namespace

bool LoadServedResBytes(std::string_view name, std::string& out) {
  if (LoadResBytes(name, out)) return true;
  ReportServedMissing(name);
  return false;
}

std::string LoadServedResText(std::string_view name) {
  if (!ResourceExists(name)) {
    ReportServedMissing(name);
    return "";
  }
  return LoadResText(name);
}

void SetMissingResourceReporter(std::function<void(const std::string& name)> reporter) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_reporter = std::move(reporter);
}

}  // namespace qirn
