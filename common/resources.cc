// Resources read by name from the resource folder; lookup without regard to case.
#include "common/resources.h"

#include <unistd.h>

#include <mutex>

#include "common/disk.h"

namespace qirn {
namespace {

std::mutex g_folder_mu;
std::string g_folder;  // "" = default

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

// The file of the resource, "" when none.
std::string FindResourceFile(std::string_view name) {
  if (!IsSafeName(name)) return "";
  std::string folder = ResourceFolder();
  if (folder.empty()) return "";
  std::string exact = JoinPath(folder, name);
  if (FileExists(exact)) return exact;
  for (const DirEntry& e : ListDir(folder, "*")) {
    if (e.is_dir) continue;
    size_t dot = e.name.rfind('.');
    if (dot != std::string::npos && SameAscii(std::string_view(e.name).substr(0, dot), name)) {
      return JoinPath(folder, e.name);
    }
  }
  return "";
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
  return path.substr(0, slash);
}

void SetResourceFolder(std::string_view folder) {
  std::lock_guard<std::mutex> lock(g_folder_mu);
  g_folder = folder;
}

std::string ResourceFolder() {
  {
    std::lock_guard<std::mutex> lock(g_folder_mu);
    if (!g_folder.empty()) return g_folder;
  }
  std::string program = ProgramFolder();
  std::string beside = JoinPath(program, "resources");
  if (DirExists(beside)) return beside;
  size_t slash = program.find_last_of("/\\");
  if (slash != std::string::npos && slash > 0) {
    std::string above = JoinPath(program.substr(0, slash), "resources");
    if (DirExists(above)) return above;
  }
  return beside;
}

bool LoadResBytes(std::string_view name, std::string& out) {
  out.clear();
  std::string file = FindResourceFile(name);
  if (file.empty()) return false;
  return ReadWholeFile(file, out);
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

bool LoadResStream(std::string_view name, std::string& stream) {
  return LoadResBytes(name, stream);
}

}  // namespace qirn
