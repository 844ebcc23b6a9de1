// Packed files and folder packs. Every file is written under a temporary name of its own
// beside its place and moved over the target only when complete; temporary names are unique
// per call, so two packs of one target at once do not meet.
#include "common/gbk_chars.h"
#include "common/packed_file.h"

#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/book_files.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/folder_walk.h"
#include "common/resources.h"

namespace qirn {
namespace {

constexpr size_t kChunk = 1 << 16;
constexpr int64_t kMaxPackedLength = 0x7FFFFFFF;  // the length field is a signed 32-bit number
constexpr std::string_view kFolderTempExt = ".~tm";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenFile(std::string_view path, const char* mode) {
  return File(std::fopen(DiskPath(path).c_str(), mode));
}

// "<path without its extension>~<process>-<n><ext>": unique within the machine at a time.
std::string TempNameBeside(std::string_view path, std::string_view ext) {
  static std::atomic<uint64_t> counter{0};
  std::string base(path);
  const size_t slash = FindLastGbkOf(base, "\\/");
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
  return base + "~" + std::to_string(::getpid()) + "-" + std::to_string(++counter) +
         std::string(ext);
}

// A temporary file that is deleted unless it was moved into place.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!path_.empty()) DeleteFileAt(path_);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  // Moves the finished file over the target in one step; false when it cannot.
  bool MoveOver(std::string_view target) {
    if (std::rename(DiskPath(path_).c_str(), DiskPath(target).c_str()) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  std::string path_;
};

// The name part of a path: after the last "\" or "/" (double-byte characters kept whole).
std::string_view NamePart(std::string_view path) {
  const size_t sep = FindLastGbkOf(path, "\\/");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

// The 4-byte extension field of a file name: its text from the last ".", cut to 4 bytes and
// padded with zero bytes.
std::string ExtensionField(std::string_view path) {
  const std::string_view name = NamePart(path);
  const size_t dot = name.rfind('.');
  std::string field(4, '\0');
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot, 4);
    std::memcpy(field.data(), ext.data(), ext.size());
  }
  return field;
}

void PutInt32(std::string& b, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

int32_t GetInt32(const unsigned char* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}

// Deflates everything given to it into the file at level 9.
class Deflater {
 public:
  explicit Deflater(std::FILE* out) : out_(out) {
    std::memset(&z_, 0, sizeof z_);
    if (deflateInit(&z_, 9) != Z_OK) throw FileError("zlib could not start");
  }
  ~Deflater() { deflateEnd(&z_); }
  bool Write(const void* data, size_t size) { return Run(data, size, Z_NO_FLUSH); }
  bool Finish() { return Run(nullptr, 0, Z_FINISH); }

 private:
  bool Run(const void* data, size_t size, int flush) {
    z_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    z_.avail_in = static_cast<uInt>(size);
    unsigned char buf[kChunk];
    int rc;
    do {
      z_.next_out = buf;
      z_.avail_out = sizeof buf;
      rc = deflate(&z_, flush);
      if (rc == Z_STREAM_ERROR) return false;
      const size_t have = sizeof buf - z_.avail_out;
      if (have && std::fwrite(buf, 1, have, out_) != have) return false;
    } while (z_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    return true;
  }
  z_stream z_;
  std::FILE* out_;
};

// Reads the inflated content of a packed file's stream, from just after its head.
class Inflater {
 public:
  explicit Inflater(std::FILE* in) : in_(in) {
    std::memset(&z_, 0, sizeof z_);
    if (inflateInit(&z_) != Z_OK) throw FileError("zlib could not start");
  }
  ~Inflater() { inflateEnd(&z_); }
  // Fills exactly size bytes; false when the stream is damaged or ends before.
  bool Read(void* data, size_t size) {
    z_.next_out = static_cast<Bytef*>(data);
    z_.avail_out = static_cast<uInt>(size);
    while (z_.avail_out > 0) {
      if (ended_) return false;
      if (z_.avail_in == 0) {
        const size_t n = std::fread(in_buf_, 1, sizeof in_buf_, in_);
        if (n == 0) return false;
        z_.next_in = in_buf_;
        z_.avail_in = static_cast<uInt>(n);
      }
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) ended_ = true;
      else if (rc != Z_OK) return false;
    }
    return true;
  }

  // Reads on to the end of the stream, so that its checksum is checked; false when the
  // stream is damaged or cut.
  bool ReachesEnd() {
    char sink[4096];
    while (!ended_) {
      z_.next_out = reinterpret_cast<Bytef*>(sink);
      z_.avail_out = sizeof sink;
      if (z_.avail_in == 0) {
        const size_t n = std::fread(in_buf_, 1, sizeof in_buf_, in_);
        if (n == 0) return false;
        z_.next_in = in_buf_;
        z_.avail_in = static_cast<uInt>(n);
      }
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) ended_ = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    }
    return true;
  }

 private:
  z_stream z_;
  std::FILE* in_;
  unsigned char in_buf_[kChunk];
  bool ended_ = false;
};

// Copies size bytes from one file to another; false when either side fails or runs short.
bool CopyBytes(std::FILE* from, std::FILE* to, int64_t size) {
  char buf[kChunk];
  while (size > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(size, sizeof buf));
    const size_t got = std::fread(buf, 1, want, from);
    if (got != want) return false;
    if (to && std::fwrite(buf, 1, got, to) != got) return false;
    size -= static_cast<int64_t>(got);
  }
  return true;
}

// The folder part of a path ("" when it has none).
std::string FolderPart(std::string_view path) {
  const std::string_view name = NamePart(path);
  std::string folder(path.substr(0, path.size() - name.size()));
  while (EndsWithGbkChar(folder, '\\') || EndsWithGbkChar(folder, '/')) folder.pop_back();
  return folder;
}

// Writes the next size bytes of the pack as the file at path, replacing it; false when the
// file cannot be made or the bytes run short.
bool WriteEntry(std::FILE* in, const std::string& path, int32_t size) {
  const std::string dir = FolderPart(path);
  if (!dir.empty() && !ForceDirectories(dir)) return false;
  TempFile part(TempNameBeside(path, ".~up"));
  {
    File out = OpenFile(part.path(), "wb");
    if (!out || !CopyBytes(in, out.get(), size) || std::fflush(out.get()) != 0) return false;
  }
  return part.MoveOver(path);
}

}  // namespace

std::string OverwriteQuestion(std::string_view target) {
  return G("目标文件<") + std::string(target) + G(">已存在，覆盖它吗？");
}

bool PackFile(std::string_view source, std::string_view target) {
  File in = OpenFile(source, "rb");
  if (!in) throw FileError("cannot open " + std::string(source));
  const int64_t size = FileSizeOf(source);
  if (size < 0 || size > kMaxPackedLength)
    throw FileError("cannot pack " + std::string(source) + ": 2 GiB or larger");
  TempFile temp(TempNameBeside(target, ".~pk"));
  {
    File out = OpenFile(temp.path(), "wb");
    if (!out) throw FileError("cannot create " + std::string(target));
    std::string head(kPackMagic);
    head += ExtensionField(source);
    bool ok = std::fwrite(head.data(), 1, head.size(), out.get()) == head.size();
    Deflater z(out.get());
    std::string length;
    PutInt32(length, static_cast<int32_t>(size));
    ok = ok && z.Write(length.data(), length.size());
    char buf[kChunk];
    int64_t left = size;
    while (ok && left > 0) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(left, sizeof buf));
      ok = std::fread(buf, 1, want, in.get()) == want && z.Write(buf, want);
      left -= static_cast<int64_t>(want);
    }
    ok = ok && z.Finish() && std::fflush(out.get()) == 0;
    if (!ok) throw FileError("cannot pack " + std::string(source) + " into " + std::string(target));
  }
  if (!temp.MoveOver(target)) throw FileError("cannot create " + std::string(target));
  return true;
}

bool UnpackFile(std::string_view source, std::string_view target,
                const OverwriteAnswer& answer) {
  File in = OpenFile(source, "rb");
  if (!in) throw FileError("cannot open " + std::string(source));
  unsigned char head[kPackHeadSize];
  const size_t got = std::fread(head, 1, kPackHeadSize, in.get());
  if (got < kPackMagic.size()) throw FileError("too short to be a packed file: " + std::string(source));
  if (std::memcmp(head, kPackMagic.data(), kPackMagic.size()) != 0) return false;
  if (got < kPackHeadSize) throw FileError("too short to be a packed file: " + std::string(source));

  std::string to(target);
  if (to.empty()) {
    const char* ext = reinterpret_cast<const char*>(head + kPackMagic.size());
    const std::string stored = Trim(std::string_view(ext, strnlen(ext, 4)));
    // The stored extension only ever ends a name; one that would change the folder is refused.
    if (FindFirstGbkOf(stored, "\\/:") != std::string::npos) return false;
    const std::string_view name = NamePart(source);
    const size_t dot = name.rfind('.');
    to = std::string(source.substr(0, source.size() - name.size())) +
         std::string(name.substr(0, dot)) + stored;
    if (FileExists(to) && !(answer && answer(OverwriteQuestion(to), kOverwriteCaption)))
      return false;
  }

  TempFile temp(TempNameBeside(to, ".~up"));
  {
    File out = OpenFile(temp.path(), "wb");
    if (!out) throw FileError("cannot create " + to);
    Inflater z(in.get());
    unsigned char len_bytes[4];
    if (!z.Read(len_bytes, 4)) return false;
    int64_t left = GetInt32(len_bytes);
    if (left < 0) return false;
    char buf[kChunk];
    while (left > 0) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(left, sizeof buf));
      if (!z.Read(buf, want) || std::fwrite(buf, 1, want, out.get()) != want) return false;
      left -= static_cast<int64_t>(want);
    }
    if (!z.ReachesEnd() || std::fflush(out.get()) != 0) return false;
  }
  if (!temp.MoveOver(to)) return false;
  return true;
}

void ListFilesRecursive(std::string_view folder, std::string_view prefix, std::string_view mask,
                        TextList& list) {
  for (const DirEntry& e : ListDir(folder, mask)) {
    const std::string rel = prefix.empty() ? e.name : std::string(prefix) + "\\" + e.name;
    if (e.is_dir) {
      if (folder_walk::EntersFolder(folder, e, false))
        ListFilesRecursive(JoinPath(folder, e.name), rel, mask, list);
    } else {
      list.push_back(rel);
    }
  }
}

int PackFolder(std::string_view folder, std::string_view mask, std::string_view target) {
  TextList files;
  ListFilesRecursive(folder, "", mask, files);
  TempFile temp(TempNameBeside(target, kFolderTempExt));
  {
    File out = OpenFile(temp.path(), "wb");
    if (!out) throw FileError("cannot create " + temp.path());
    for (const std::string& rel : files) {
      const std::string path = JoinPath(folder, rel);
      File in = OpenFile(path, "rb");
      if (!in) throw FileError("cannot open " + path);
      const int64_t size = FileSizeOf(path);
      if (size <= 0) continue;
      const std::string text = rel + "\t" + std::to_string(size) + "\r\n";
      std::string entry("N\0\0\0", 4);
      PutInt32(entry, static_cast<int32_t>(text.size()));
      entry += text;
      if (std::fwrite(entry.data(), 1, entry.size(), out.get()) != entry.size() ||
          !CopyBytes(in.get(), out.get(), size))
        throw FileError("cannot pack " + path);
    }
    if (std::fflush(out.get()) != 0) throw FileError("cannot write " + temp.path());
  }
  PackFile(temp.path(), target);
  return static_cast<int>(files.size());
}

int UnpackFolder(std::string_view folder, std::string_view pack) {
  if (!FileExists(pack)) return 0;
  ForceDirectories(folder);
  TempFile content(TempNameBeside(pack, kFolderTempExt));
  if (!UnpackFile(pack, content.path())) return 0;
  File in = OpenFile(content.path(), "rb");
  if (!in) return 0;
  const int64_t total = FileSizeOf(content.path());
  int result = 0;
  for (;;) {
    unsigned char mark[8];
    if (std::fread(mark, 1, 8, in.get()) != 8 || mark[0] != 'N') break;
    const int32_t head_size = GetInt32(mark + 4);
    if (head_size < 0 || head_size > total - std::ftell(in.get())) break;
    std::string head(static_cast<size_t>(head_size), '\0');
    if (std::fread(head.data(), 1, head.size(), in.get()) != head.size()) break;
    head = Trim(head);
    const size_t tab = head.find('\t');
    const std::string rel = head.substr(0, tab);
    const int32_t size = tab == std::string::npos ? 0 : ToInt(head.substr(tab + 1));
    if (size <= 0) continue;

    // An entry that cannot be written, or that names a place outside the folder, is skipped.
    const long data_at = std::ftell(in.get());
    if (rel.empty() || !IsSafeRelativePath(rel) || !WriteEntry(in.get(), JoinPath(folder, rel), size)) {
      result = -1;
      if (data_at < 0 || std::fseek(in.get(), data_at + size, SEEK_SET) != 0) break;
    }
  }
  return result;
}

int UnpackResourceFolder(std::string_view name, std::string_view folder) {
  ForceDirectories(folder);
  TempFile pack(TempNameBeside(JoinPath(folder, std::string(name) + ".vsk"), ".vsk"));
  if (SaveResToFile(name, pack.path())) UnpackFolder(folder, pack.path());
  return 1;
}

}  // namespace qirn
