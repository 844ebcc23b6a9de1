// Packed files and folder packs. Every file is written as WriteWholeFile writes one: through
// the file seam under no name of its own, synced, then moved over the target in one step and
// its folder synced, so that a failure, a kill or a power cut leaves the old file or the new
// one whole. A folder pack is packed from its files and unpacked into them as one stream, with
// no file of its content between.
#include "common/packed_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/book_files.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/file_seam.h"
#include "common/folder_walk.h"
#include "common/gbk_chars.h"
#include "common/resources.h"

namespace qirn {
namespace {

constexpr size_t kChunk = 1 << 16;
constexpr int64_t kMaxPackedLength = 0x7FFFFFFF;  // the length field is a signed 32-bit number
// The extension field of a folder pack: that of the file its content was once packed from.
constexpr std::string_view kFolderPackExt = ".~tm";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenFile(std::string_view path, const char* mode) {
  return File(std::fopen(DiskPath(path).c_str(), mode));
}

// Writes one piece after another into a new file through the file seam; false once a write
// failed.
class SeamWriter {
 public:
  SeamWriter(FileSeam& files, int fd) : files_(files), fd_(fd) {}
  bool Write(std::string_view bytes) {
    if (!PutAllAt(files_, fd_, bytes, at_)) return false;
    at_ += static_cast<int64_t>(bytes.size());
    return true;
  }
  bool Write(const void* data, size_t size) {
    return Write(std::string_view(static_cast<const char*>(data), size));
  }

 private:
  FileSeam& files_;
  const int fd_;
  int64_t at_ = 0;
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
  explicit Deflater(SeamWriter& out) : out_(out) {
    std::memset(&z_, 0, sizeof z_);
    started_ = deflateInit(&z_, 9) == Z_OK;
  }
  ~Deflater() {
    if (started_) deflateEnd(&z_);
  }
  bool Write(const void* data, size_t size) { return Run(data, size, Z_NO_FLUSH); }
  bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
  bool Finish() { return Run(nullptr, 0, Z_FINISH); }

 private:
  bool Run(const void* data, size_t size, int flush) {
    if (!started_) return false;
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
      if (have && !out_.Write(buf, have)) return false;
    } while (z_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    return true;
  }
  z_stream z_;
  SeamWriter& out_;
  bool started_ = false;
};

// Reads the inflated content of a packed file's stream, from just after its head.
class Inflater {
 public:
  explicit Inflater(std::FILE* in) : in_(in) {
    std::memset(&z_, 0, sizeof z_);
    started_ = inflateInit(&z_) == Z_OK;
  }
  ~Inflater() {
    if (started_) inflateEnd(&z_);
  }
  // Fills exactly size bytes; false when the stream is damaged or ends before.
  bool Read(void* data, size_t size) {
    if (!started_) return false;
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
      if (rc == Z_STREAM_END)
        ended_ = true;
      else if (rc != Z_OK)
        return false;
    }
    return true;
  }

  // Reads past the next size bytes; false as Read.
  bool Skip(int64_t size) {
    char sink[4096];
    while (size > 0) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(size, sizeof sink));
      if (!Read(sink, want)) return false;
      size -= static_cast<int64_t>(want);
    }
    return true;
  }

  // Reads on to the end of the stream, so that its checksum is checked; false when the
  // stream is damaged or cut.
  bool ReachesEnd() {
    if (!started_) return false;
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
      if (rc == Z_STREAM_END)
        ended_ = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR)
        return false;
    }
    return true;
  }

  // How many bytes the stream gave so far.
  int64_t Given() const { return static_cast<int64_t>(z_.total_out); }

 private:
  z_stream z_;
  std::FILE* in_;
  unsigned char in_buf_[kChunk];
  bool started_ = false;
  bool ended_ = false;
};

// The length that leads a packed file's content; false when the stream is damaged or the
// length negative.
bool ReadLength(Inflater& z, int64_t& length) {
  unsigned char bytes[4];
  if (!z.Read(bytes, 4)) return false;
  length = GetInt32(bytes);
  return length >= 0;
}

// Deflates the next size bytes of a file; false when the file runs short or a write fails.
bool DeflateFrom(std::FILE* in, int64_t size, Deflater& z) {
  char buf[kChunk];
  while (size > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(size, sizeof buf));
    if (std::fread(buf, 1, want, in) != want || !z.Write(buf, want)) return false;
    size -= static_cast<int64_t>(want);
  }
  return true;
}

// Writes the next size bytes of a stream; false when it runs short or a write fails.
bool InflateInto(Inflater& z, int64_t size, SeamWriter& out) {
  char buf[kChunk];
  while (size > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(size, sizeof buf));
    if (!z.Read(buf, want) || !out.Write(buf, want)) return false;
    size -= static_cast<int64_t>(want);
  }
  return true;
}

// Reads the head of a packed file; false when the magic differs. Throws FileError when the
// file is shorter than the head.
bool ReadHead(std::FILE* in, std::string_view source, unsigned char (&head)[kPackHeadSize]) {
  const size_t got = std::fread(head, 1, kPackHeadSize, in);
  if (got < kPackMagic.size())
    throw FileError("too short to be a packed file: " + std::string(source));
  if (std::memcmp(head, kPackMagic.data(), kPackMagic.size()) != 0) return false;
  if (got < kPackHeadSize) throw FileError("too short to be a packed file: " + std::string(source));
  return true;
}

// The folder part of a path ("" when it has none).
std::string FolderPart(std::string_view path) {
  const std::string_view name = NamePart(path);
  std::string folder(path.substr(0, path.size() - name.size()));
  while (EndsWithGbkChar(folder, '\\') || EndsWithGbkChar(folder, '/')) folder.pop_back();
  return folder;
}

// Writes the next size bytes of the stream as the file at path, replacing it; false when the
// file cannot be made or written, or the bytes run short.
bool WriteEntry(Inflater& z, const std::string& path, int64_t size) {
  const std::string dir = FolderPart(path);
  if (!dir.empty() && !ForceDirectories(dir)) return false;
  return WriteWholeFileWith(path, [&](FileSeam& files, int fd) {
    SeamWriter out(files, fd);
    return InflateInto(z, size, out);
  });
}

// UnpackFolder from a pack open at its start (`pack` names it in errors).
int UnpackFolderFrom(std::FILE* in, std::string_view pack, std::string_view folder) {
  unsigned char head[kPackHeadSize];
  if (!ReadHead(in, pack, head)) return 0;
  // The stream is read through once before anything is written: a damaged or short pack
  // writes nothing.
  int64_t length = 0;
  {
    Inflater check(in);
    if (!ReadLength(check, length) || !check.Skip(length) || !check.ReachesEnd()) return 0;
  }
  if (std::fseek(in, static_cast<long>(kPackHeadSize), SEEK_SET) != 0) return 0;
  Inflater z(in);
  if (!ReadLength(z, length)) return 0;
  int64_t left = length;  // of the content, not read yet
  int result = 0;
  for (;;) {
    unsigned char mark[8];
    if (left < 8 || !z.Read(mark, 8) || mark[0] != 'N') break;
    left -= 8;
    const int32_t head_size = GetInt32(mark + 4);
    if (head_size < 0 || head_size > left) break;
    std::string text(static_cast<size_t>(head_size), '\0');
    if (!z.Read(text.data(), text.size())) break;
    left -= head_size;
    text = Trim(text);
    const size_t tab = text.find('\t');
    const std::string rel = text.substr(0, tab);
    const int32_t size = tab == std::string::npos ? 0 : ToInt(text.substr(tab + 1));
    if (size <= 0) continue;
    if (size > left) {  // the content ends inside the entry
      result = -1;
      break;
    }

    // An entry that cannot be written, or that names a place outside the folder, is skipped.
    const int64_t data_at = z.Given();
    if (rel.empty() || !IsSafeRelativePath(rel) || !WriteEntry(z, JoinPath(folder, rel), size)) {
      result = -1;
      if (!z.Skip(size - (z.Given() - data_at))) break;
    }
    left -= size;
  }
  return result;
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
  bool opened = false;
  const bool written = WriteWholeFileWith(target, [&](FileSeam& files, int fd) {
    opened = true;
    SeamWriter out(files, fd);
    Deflater z(out);
    std::string length;
    PutInt32(length, static_cast<int32_t>(size));
    return out.Write(std::string(kPackMagic) + ExtensionField(source)) && z.Write(length) &&
           DeflateFrom(in.get(), size, z) && z.Finish();
  });
  if (!opened) throw FileError("cannot create " + std::string(target));
  if (!written)
    throw FileError("cannot pack " + std::string(source) + " into " + std::string(target));
  return true;
}

bool UnpackFile(std::string_view source, std::string_view target, const OverwriteAnswer& answer) {
  File in = OpenFile(source, "rb");
  if (!in) throw FileError("cannot open " + std::string(source));
  unsigned char head[kPackHeadSize];
  if (!ReadHead(in.get(), source, head)) return false;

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

  // The file takes its name only when the whole stream was read into it and checked.
  bool opened = false;
  const bool written = WriteWholeFileWith(to, [&](FileSeam& files, int fd) {
    opened = true;
    SeamWriter out(files, fd);
    Inflater z(in.get());
    int64_t length = 0;
    return ReadLength(z, length) && InflateInto(z, length, out) && z.ReachesEnd();
  });
  if (!opened) throw FileError("cannot create " + to);
  return written;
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
  // Each stored file's entry head and the length of the whole content, which leads it.
  struct Entry {
    std::string path, head;
    int64_t size;
  };
  std::vector<Entry> entries;
  int64_t length = 0;
  for (const std::string& rel : files) {
    const std::string path = JoinPath(folder, rel);
    if (!OpenFile(path, "rb")) throw FileError("cannot open " + path);
    const int64_t size = FileSizeOf(path);
    if (size <= 0) continue;
    const std::string text = rel + "\t" + std::to_string(size) + "\r\n";
    std::string head("N\0\0\0", 4);
    PutInt32(head, static_cast<int32_t>(text.size()));
    head += text;
    length += static_cast<int64_t>(head.size()) + size;
    if (length > kMaxPackedLength)
      throw FileError("cannot pack " + std::string(folder) + ": 2 GiB or larger");
    entries.push_back({path, std::move(head), size});
  }
  std::string failed;  // the file that could not be read whole
  bool opened = false;
  const bool written = WriteWholeFileWith(target, [&](FileSeam& files, int fd) {
    opened = true;
    SeamWriter out(files, fd);
    Deflater z(out);
    std::string head(kPackMagic);
    head += ExtensionField(kFolderPackExt);
    std::string length_field;
    PutInt32(length_field, static_cast<int32_t>(length));
    if (!out.Write(head) || !z.Write(length_field)) return false;
    for (const Entry& e : entries) {
      File in = OpenFile(e.path, "rb");
      if (!in || !z.Write(e.head) || !DeflateFrom(in.get(), e.size, z)) {
        failed = e.path;
        return false;
      }
    }
    return z.Finish();
  });
  if (!opened) throw FileError("cannot create " + std::string(target));
  if (!failed.empty()) throw FileError("cannot pack " + failed);
  if (!written) throw FileError("cannot write " + std::string(target));
  return static_cast<int>(files.size());
}

int UnpackFolder(std::string_view folder, std::string_view pack) {
  if (!FileExists(pack)) return 0;
  ForceDirectories(folder);
  File in = OpenFile(pack, "rb");
  if (!in) throw FileError("cannot open " + std::string(pack));
  return UnpackFolderFrom(in.get(), pack, folder);
}

int UnpackResourceFolder(std::string_view name, std::string_view folder) {
  ForceDirectories(folder);
  // Unpacked from the resource's bytes as they are read: no copy of the pack is written.
  std::string bytes;
  if (LoadResBytes(name, bytes)) {
    File in(fmemopen(bytes.data(), bytes.size(), "rb"));
    if (!in) throw FileError("cannot read " + std::string(name));
    UnpackFolderFrom(in.get(), name, folder);
  }
  return 1;
}

}  // namespace qirn
