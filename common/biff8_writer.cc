// The BIFF8 writer: turns a Workbook into the "Workbook" stream of an Excel 97-2003 file
// (globals: fonts, formats, cell formats, sheet list, shared texts; then one part a sheet)
// and wraps it in the compound file, straight into the file as it goes.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/compound_file.h"
#include "common/cp936.h"
#include "common/disk.h"
#include "common/workbook.h"

namespace qirn {
namespace {

// Record types.
constexpr uint16_t kBof = 0x0809, kEof = 0x000A, kCodePage = 0x0042, kWindow1 = 0x003D,
                   kDate1904 = 0x0022, kFont = 0x0031, kFormat = 0x041E, kXf = 0x00E0,
                   kStyle = 0x0293, kBoundSheet = 0x0085, kSst = 0x00FC, kContinue = 0x003C,
                   kExtSst = 0x00FF, kDefColWidth = 0x0055, kColInfo = 0x007D, kDimensions = 0x0200,
                   kRow = 0x0208, kLabelSst = 0x00FD, kNumber = 0x0203, kRk = 0x027E,
                   kBlank = 0x0201, kWindow2 = 0x023E, kMergeCells = 0x00E5, kWsBool = 0x0081,
                   kSetup = 0x00A1, kSupBook = 0x01AE, kExternSheet = 0x0017, kName = 0x0018,
                   kFooter = 0x0015, kHorizontalPageBreaks = 0x001B, kVerticalPageBreaks = 0x001A;
constexpr size_t kMaxRecordData = 8224;
// The page footer: "&C" centres, "&P" is the page's number, "&N" the number of pages.
const std::string kPageFooter = G("&C第 &P 页，共 &N 页");
constexpr uint16_t kFirstCellXf = 15;    // XFs 0..14 are the style formats
constexpr uint16_t kFirstCustomFormat = 164;
constexpr int kRowBlock = 32;
constexpr int kMergesPerRecord = 1026;
constexpr size_t kMaxPageBreaks = 1026;
constexpr uint16_t kAutoColour = 0x40;

void Put16(std::string& b, uint16_t v) {
  const char c[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  b.append(c, 2);
}
void Put32(std::string& b, uint32_t v) {
  const char c[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
  b.append(c, 4);
}
void PutDouble(std::string& b, double v) {
  char c[8];
  std::memcpy(c, &v, 8);  // the machine is little-endian, as the format
  b.append(c, 8);
}
void Patch32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Patch16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

// A record is written by Begin, the data, then End, which fills in the length.
size_t Begin(std::string& b, uint16_t type) {
  Put16(b, type);
  Put16(b, 0);
  return b.size();
}
void End(std::string& b, size_t data_at) {
  Patch16(b, data_at - 2, static_cast<uint16_t>(b.size() - data_at));
}

// UTF-16 of a code page 936 text.
std::u16string Utf16Of(std::string_view gbk) {
  std::u16string out;
  bool ascii = true;
  for (unsigned char c : gbk)
    if (c >= 0x80) ascii = false;
  if (ascii) {
    out.assign(gbk.begin(), gbk.end());
    return out;
  }
  const std::string u = GbkToUtf8(gbk);
  out.reserve(u.size());
  for (size_t i = 0; i < u.size();) {
    const unsigned char c = u[i];
    uint32_t cp;
    int n;
    if (c < 0x80) cp = c, n = 1;
    else if (c >= 0xF0) cp = c & 0x07, n = 4;
    else if (c >= 0xE0) cp = c & 0x0F, n = 3;
    else cp = c & 0x1F, n = 2;
    for (int k = 1; k < n && i + k < u.size(); ++k) cp = (cp << 6) | (u[i + k] & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

bool FitsOneByte(std::u16string_view s) {
  for (char16_t c : s)
    if (c > 0xFF) return false;
  return true;
}

void PutChars(std::string& b, std::u16string_view s, bool one_byte) {
  if (one_byte) {
    for (char16_t c : s) b.push_back(static_cast<char>(c));
  } else {
    for (char16_t c : s) Put16(b, c);
  }
}

// A text with a one-byte (short) or two-byte length, then its option byte and characters.
void PutString(std::string& b, std::u16string_view s, bool short_length) {
  const bool one_byte = FitsOneByte(s);
  if (short_length) b.push_back(static_cast<char>(s.size()));
  else Put16(b, static_cast<uint16_t>(s.size()));
  b.push_back(one_byte ? 0 : 1);
  PutChars(b, s, one_byte);
}

// A sheet name the format accepts, unique among those already given (compared by letters
// without regard to case).
std::u16string SheetTabName(std::string_view name, int n, std::vector<std::u16string>& taken) {
  std::u16string s = Utf16Of(name);
  for (char16_t& c : s)
    if (c == ':' || c == '\\' || c == '/' || c == '?' || c == '*' || c == '[' || c == ']' ||
        c < 0x20)
      c = '_';
  if (!s.empty() && s.front() == '\'') s.front() = '_';
  if (!s.empty() && s.back() == '\'') s.back() = '_';
  if (s.empty()) s = Utf16Of("Sheet" + std::to_string(n));
  if (s.size() > 31) s.resize(31);
  auto fold = [](std::u16string t) {
    for (char16_t& c : t)
      if (c >= 'a' && c <= 'z') c = static_cast<char16_t>(c - 32);
    return t;
  };
  auto used = [&](const std::u16string& t) {
    for (const auto& u : taken)
      if (fold(u) == fold(t)) return true;
    return false;
  };
  std::u16string base = s;
  for (int k = 2; used(s); ++k) {
    const std::u16string tail = Utf16Of(std::string("(").append(std::to_string(k)).append(")"));
    s = base.substr(0, std::min(base.size(), 31 - tail.size())) + tail;
  }
  taken.push_back(s);
  return s;
}

}  // namespace

class Biff8Writer {
 public:
  // With a file the stream goes to it as it is made (after a header written last);
  // without one everything is kept for Bytes().
  Biff8Writer(const Workbook& book, FileSeam* files, int fd)
      : book_(book), files_(files), fd_(fd) {}

  // Writes the whole compound file to the file; throws WorkbookError when it cannot.
  void WriteToFile() {
    const std::string placeholder(kCompoundHeaderSize, '\0');
    Put(placeholder);
    WriteStream();
    Flush();
    const size_t size = base_;
    for (const auto& [pos, value] : late_patches_) {
      std::string bytes;
      Put32(bytes, value);
      at_ = static_cast<int64_t>(kCompoundHeaderSize + pos);
      Put(bytes);
    }
    at_ = end_;
    Put(CompoundTail(size));
    at_ = 0;
    Put(CompoundHeader(size));
    if (!ok_) throw WorkbookError("cannot write the workbook");
  }

  std::string Bytes() {
    WriteStream();
    return CompoundHeader(out_.size()) + out_ + CompoundTail(out_.size());
  }

 private:
  struct FontKey {
    std::string name;
    int size;
    bool bold;
    bool operator<(const FontKey& o) const {
      return std::tie(name, size, bold) < std::tie(o.name, o.size, o.bold);
    }
  };

  size_t StreamPos() const { return base_ + out_.size(); }

  void WriteStream() {
    PlanStyles();
    WriteGlobals();
    for (size_t i = 0; i < book_.sheets_.size(); ++i) {
      SetSheetOffset(sheet_offset_at_[i], static_cast<uint32_t>(StreamPos()));
      WriteSheet(*book_.sheets_[i], i == 0);
    }
  }

  // Fills in a sheet's place in the sheet list: in the buffer, or later in the file.
  void SetSheetOffset(size_t stream_pos, uint32_t value) {
    if (stream_pos >= base_) Patch32(out_, stream_pos - base_, value);
    else late_patches_.emplace_back(stream_pos, value);
  }

  void Put(std::string_view bytes) {
    ok_ = ok_ && PutAllAt(*files_, fd_, bytes, at_);
    at_ += static_cast<int64_t>(bytes.size());
    end_ = std::max(end_, at_);
  }

  // Between records only: hands the buffered stream to the file once it has grown.
  void MaybeFlush() {
    if (files_ && out_.size() >= (1u << 20)) Flush();
  }
  void Flush() {
    if (!files_) return;
    Put(out_);
    base_ += out_.size();
    out_.clear();
  }

  // Fonts and number formats used by the styles; font index 4 does not exist in the format.
  void PlanStyles() {
    std::map<FontKey, uint16_t> fonts;
    std::map<std::string, uint16_t> formats;
    fonts_.push_back(FontKey{std::string(kDefaultFontName), kDefaultFontSize, false});
    fonts[fonts_[0]] = 0;
    for (const CellStyle& s : book_.styles_) {
      FontKey f{s.font_name, s.font_size > 0 ? s.font_size : kDefaultFontSize, s.bold};
      auto it = fonts.find(f);
      if (it == fonts.end()) {
        const size_t at = fonts_.size();
        fonts_.push_back(f);
        it = fonts.emplace(f, static_cast<uint16_t>(at + 4)).first;
      }
      uint16_t fmt = 0;
      if (!s.number_format.empty()) {
        auto ft = formats.find(s.number_format);
        if (ft == formats.end()) {
          ft = formats.emplace(s.number_format,
                               static_cast<uint16_t>(kFirstCustomFormat + formats_.size()))
                   .first;
          formats_.push_back(s.number_format);
        }
        fmt = ft->second;
      }
      style_font_.push_back(it->second);
      style_format_.push_back(fmt);
    }
  }

  void WriteFont(const FontKey& f) {
    const size_t at = Begin(out_, kFont);
    Put16(out_, static_cast<uint16_t>(std::clamp(f.size, 1, 409) * 20));
    Put16(out_, 0);       // not italic, not struck out
    Put16(out_, 0x7FFF);  // automatic colour
    Put16(out_, f.bold ? 700 : 400);
    Put16(out_, 0);  // no super- or subscript
    std::u16string name = Utf16Of(f.name);
    if (name.size() > 31) name.resize(31);
    out_.push_back(0);  // no underline
    out_.push_back(0);  // family
    out_.push_back(FitsOneByte(name) ? 0 : static_cast<char>(134));  // GB2312 character set
    out_.push_back(0);
    PutString(out_, name, true);
    End(out_, at);
  }

  void WriteXf(uint16_t font, uint16_t format, bool style_xf, const CellStyle& s) {
    const size_t at = Begin(out_, kXf);
    Put16(out_, font);
    Put16(out_, format);
    Put16(out_, style_xf ? 0xFFF5 : 0x0001);  // locked; a style has no parent, a cell style 0
    out_.push_back(static_cast<char>(static_cast<uint8_t>(s.h_align) | (s.wrap ? 0x08 : 0) |
                                     (static_cast<uint8_t>(s.v_align) << 4)));
    out_.push_back(0);  // no rotation
    out_.push_back(static_cast<char>(s.shrink ? 0x10 : 0));     // no indent; shrink to fit
    out_.push_back(static_cast<char>(style_xf ? 0x00 : 0xFC));  // a cell sets every attribute
    uint32_t lines = 0, more = 0;
    if (s.thin_lines & 1) lines |= 1u | (uint32_t{kAutoColour} << 16);
    if (s.thin_lines & 2) lines |= (1u << 4) | (uint32_t{kAutoColour} << 23);
    if (s.thin_lines & 4) lines |= 1u << 8, more |= kAutoColour;
    if (s.thin_lines & 8) lines |= 1u << 12, more |= uint32_t{kAutoColour} << 7;
    Put32(out_, lines);
    Put32(out_, more);
    Put16(out_, kAutoColour | (0x41 << 7));  // no fill
    End(out_, at);
  }

  void WriteGlobals() {
    size_t at = Begin(out_, kBof);
    Put16(out_, 0x0600);  // BIFF8
    Put16(out_, 0x0005);  // workbook globals
    Put16(out_, 0x0DBB);
    Put16(out_, 0x07CC);
    Put32(out_, 0);
    Put32(out_, 0x06);
    End(out_, at);

    at = Begin(out_, kCodePage);
    Put16(out_, 1200);  // texts are UTF-16
    End(out_, at);

    at = Begin(out_, kWindow1);
    for (uint16_t v : {0, 0, 16000, 9000, 0x0038, 0, 0, 1, 600}) Put16(out_, v);
    End(out_, at);

    at = Begin(out_, kDate1904);
    Put16(out_, 0);
    End(out_, at);

    for (size_t i = 0; i < fonts_.size(); ++i) {
      WriteFont(fonts_[i]);
      if (i == 0)  // fonts 1 to 3 repeat the default font
        for (int k = 0; k < 3; ++k) WriteFont(fonts_[0]);
    }

    for (size_t i = 0; i < formats_.size(); ++i) {
      at = Begin(out_, kFormat);
      Put16(out_, static_cast<uint16_t>(kFirstCustomFormat + i));
      PutString(out_, Utf16Of(formats_[i]), false);
      End(out_, at);
    }

    const CellStyle plain;
    for (int i = 0; i < kFirstCellXf; ++i) WriteXf(0, 0, true, plain);
    for (size_t i = 0; i < book_.styles_.size(); ++i)
      WriteXf(style_font_[i], style_format_[i], false, book_.styles_[i]);

    at = Begin(out_, kStyle);
    Put16(out_, 0x8000);  // built-in style "Normal" on XF 0
    out_.push_back(0);
    out_.push_back(static_cast<char>(0xFF));
    End(out_, at);

    std::vector<std::u16string> taken;
    for (size_t i = 0; i < book_.sheets_.size(); ++i) {
      at = Begin(out_, kBoundSheet);
      sheet_offset_at_.push_back(StreamPos());
      Put32(out_, 0);     // filled in when the sheet is written
      out_.push_back(0);  // visible
      out_.push_back(0);  // worksheet
      PutString(out_, SheetTabName(book_.sheets_[i]->name_, static_cast<int>(i) + 1, taken),
                true);
      End(out_, at);
    }

    WritePrintTitles();
    WriteSharedTexts();

    at = Begin(out_, kEof);
    End(out_, at);
  }

  // The columns and rows each sheet repeats on every printed page: the built-in name
  // Print_Titles of the sheet, over its first columns of every row, its caption rows over
  // every column, or both (the two areas joined). Its references go through the list of
  // sheets of this workbook (one entry a sheet that repeats anything).
  void WritePrintTitles() {
    std::vector<size_t> sheets;
    for (size_t i = 0; i < book_.sheets_.size(); ++i) {
      const Sheet& sh = *book_.sheets_[i];
      if (sh.page_set_ && (sh.page_.repeat_columns > 0 || sh.page_.RepeatsRows()))
        sheets.push_back(i);
    }
    if (sheets.empty()) return;
    size_t at = Begin(out_, kSupBook);
    Put16(out_, static_cast<uint16_t>(book_.sheets_.size()));
    Put16(out_, 0x0401);  // the sheets of this workbook
    End(out_, at);
    at = Begin(out_, kExternSheet);
    Put16(out_, static_cast<uint16_t>(sheets.size()));
    for (size_t i : sheets) {
      Put16(out_, 0);  // the workbook's own list
      Put16(out_, static_cast<uint16_t>(i));
      Put16(out_, static_cast<uint16_t>(i));
    }
    End(out_, at);
    for (size_t k = 0; k < sheets.size(); ++k) {
      const PageSetup& page = book_.sheets_[sheets[k]]->page_;
      // An area of the sheet: rows r1..r2 of columns c1..c2 (11 bytes).
      auto area = [&](std::string& f, int r1, int r2, int c1, int c2) {
        f.push_back(0x3B);  // an area on a sheet
        Put16(f, static_cast<uint16_t>(k));
        Put16(f, static_cast<uint16_t>(r1));
        Put16(f, static_cast<uint16_t>(r2));
        Put16(f, static_cast<uint16_t>(c1));
        Put16(f, static_cast<uint16_t>(c2));
      };
      std::string areas;
      int count = 0;
      if (page.repeat_columns > 0) {
        area(areas, 0, kMaxSheetRows - 1, 0, std::min(page.repeat_columns, kMaxSheetColumns) - 1);
        ++count;
      }
      if (page.RepeatsRows()) {
        area(areas, std::min(page.repeat_rows_first, kMaxSheetRows - 1),
             std::min(page.repeat_rows_last, kMaxSheetRows - 1), 0, kMaxSheetColumns - 1);
        ++count;
      }
      std::string formula;
      if (count == 2) {
        // Two areas: their list, announced by its length.
        formula.push_back(0x29);  // a reference list follows
        Put16(formula, static_cast<uint16_t>(areas.size() + 1));
        formula += areas;
        formula.push_back(0x10);  // the list of the two
      } else {
        formula = areas;
      }
      at = Begin(out_, kName);
      Put16(out_, 0x0020);  // built-in
      out_.push_back(0);    // no shortcut key
      out_.push_back(1);    // the name's length: its one code
      Put16(out_, static_cast<uint16_t>(formula.size()));
      Put16(out_, 0);
      Put16(out_, static_cast<uint16_t>(sheets[k] + 1));  // the sheet it belongs to
      for (int n = 0; n < 4; ++n) out_.push_back(0);     // no menu, description, help or status text
      out_.push_back(0);     // one-byte characters
      out_.push_back(0x07);  // Print_Titles
      out_ += formula;
      End(out_, at);
    }
  }

  // The shared-text table. A record holds at most 8,224 bytes; a text goes on in a
  // CONTINUE record, which then starts with the option byte of the rest of the text. A
  // text's length and option byte are never split from its first character.
  void WriteSharedTexts() {
    uint32_t total = 0;
    for (const auto& sheet : book_.sheets_)
      for (const auto& row : sheet->rows_)
        for (const auto& c : row) total += c.kind == CellKind::kText;
    const size_t unique = book_.texts_.size();
    const size_t per_bucket = std::max<size_t>(8, (unique + 127) / 128);
    struct Bucket {
      uint32_t pos;
      uint16_t offset;
    };
    std::vector<Bucket> buckets;

    size_t data_at = Begin(out_, kSst);
    Put32(out_, total);
    Put32(out_, static_cast<uint32_t>(unique));
    auto room = [&] { return kMaxRecordData - (out_.size() - data_at); };
    auto next_record = [&] {
      End(out_, data_at);
      MaybeFlush();
      data_at = Begin(out_, kContinue);
    };
    for (size_t i = 0; i < unique; ++i) {
      const std::u16string s = Utf16Of(book_.texts_[i]);
      const std::u16string_view text = s.size() > 32767 ? std::u16string_view(s).substr(0, 32767)
                                                         : std::u16string_view(s);
      const bool one_byte = FitsOneByte(text);
      const size_t width = one_byte ? 1 : 2;
      if (room() < 3 + (text.empty() ? 0 : width)) next_record();
      if (i % per_bucket == 0)
        buckets.push_back(Bucket{static_cast<uint32_t>(StreamPos()),
                                 static_cast<uint16_t>(out_.size() - data_at + 4)});
      Put16(out_, static_cast<uint16_t>(text.size()));
      out_.push_back(one_byte ? 0 : 1);
      size_t done = 0;
      while (done < text.size()) {
        size_t n = std::min(text.size() - done, room() / width);
        if (n == 0) {
          next_record();
          out_.push_back(one_byte ? 0 : 1);
          continue;
        }
        PutChars(out_, text.substr(done, n), one_byte);
        done += n;
      }
    }
    End(out_, data_at);

    data_at = Begin(out_, kExtSst);
    Put16(out_, static_cast<uint16_t>(per_bucket));
    for (const Bucket& b : buckets) {
      Put32(out_, b.pos);
      Put16(out_, b.offset);
      Put16(out_, 0);
    }
    End(out_, data_at);
  }

  static bool IsStored(const Sheet::Cell& c) { return c.kind != CellKind::kEmpty || c.style; }

  void WriteCell(int row, int col, const Sheet::Cell& c) {
    const uint16_t xf = static_cast<uint16_t>(kFirstCellXf + c.style);
    size_t at;
    switch (c.kind) {
      case CellKind::kText:
        at = Begin(out_, kLabelSst);
        Put16(out_, static_cast<uint16_t>(row));
        Put16(out_, static_cast<uint16_t>(col));
        Put16(out_, xf);
        Put32(out_, c.text);
        break;
      case CellKind::kNumber: {
        // Whole numbers that fit 30 bits go in the short form.
        const double v = c.number;
        if (v == static_cast<double>(static_cast<int32_t>(v)) && v >= -536870912.0 &&
            v < 536870912.0 && !(v == 0 && std::signbit(v))) {
          at = Begin(out_, kRk);
          Put16(out_, static_cast<uint16_t>(row));
          Put16(out_, static_cast<uint16_t>(col));
          Put16(out_, xf);
          Put32(out_, (static_cast<uint32_t>(static_cast<int32_t>(v)) << 2) | 2);
        } else {
          at = Begin(out_, kNumber);
          Put16(out_, static_cast<uint16_t>(row));
          Put16(out_, static_cast<uint16_t>(col));
          Put16(out_, xf);
          PutDouble(out_, v);
        }
        break;
      }
      default:
        at = Begin(out_, kBlank);
        Put16(out_, static_cast<uint16_t>(row));
        Put16(out_, static_cast<uint16_t>(col));
        Put16(out_, xf);
        break;
    }
    End(out_, at);
  }

  // The sheet options (fit to pages), the rows and the columns that begin a new page, and the
  // printer setup: A4, the orientation, and the pages wide by as many pages as it takes down,
  // or the fixed scale of a sheet with page breaks (a sheet fitted to pages ignores its own
  // breaks).
  void WritePageSetup(const Sheet& sheet) {
    const PageSetup& page = sheet.page_;
    const bool fitted = page.fit_to_width && sheet.print_scale_ == 0;
    size_t at = Begin(out_, kWsBool);
    Put16(out_, fitted ? 0x05C1 : 0x04C1);
    End(out_, at);
    // Each break across every column; the format holds 1,026 a sheet.
    const std::vector<int>& breaks = sheet.page_breaks_;
    if (!breaks.empty()) {
      const size_t n = std::min(breaks.size(), kMaxPageBreaks);
      at = Begin(out_, kHorizontalPageBreaks);
      Put16(out_, static_cast<uint16_t>(n));
      for (size_t i = 0; i < n; ++i) {
        Put16(out_, static_cast<uint16_t>(breaks[i]));
        Put16(out_, 0);
        Put16(out_, kMaxSheetColumns - 1);
      }
      End(out_, at);
    }
    // Each column break down every row.
    const std::vector<int>& columns = sheet.column_breaks_;
    if (!columns.empty()) {
      const size_t n = std::min(columns.size(), kMaxPageBreaks);
      at = Begin(out_, kVerticalPageBreaks);
      Put16(out_, static_cast<uint16_t>(n));
      for (size_t i = 0; i < n; ++i) {
        Put16(out_, static_cast<uint16_t>(columns[i]));
        Put16(out_, 0);
        Put16(out_, static_cast<uint16_t>(kMaxSheetRows - 1));
      }
      End(out_, at);
    }
    if (page.page_numbers) {
      // "第 1 页，共 3 页" centred at the foot of each page.
      at = Begin(out_, kFooter);
      PutString(out_, Utf16Of(kPageFooter), false);
      End(out_, at);
    }
    const int scale = sheet.print_scale_ > 0 ? sheet.print_scale_ : 100;
    const int wide = fitted ? std::clamp(page.pages_wide, 1, 255) : 0;
    at = Begin(out_, kSetup);
    Put16(out_, 9);                             // A4
    Put16(out_, static_cast<uint16_t>(scale));  // per cent, when not fitted
    Put16(out_, 1);                             // first page number
    Put16(out_, static_cast<uint16_t>(wide));   // pages wide
    Put16(out_, 0);                          // pages high: as many as it takes
    Put16(out_, page.landscape ? 0x0000 : 0x0002);  // orientation given, portrait bit
    Put16(out_, 600);
    Put16(out_, 600);
    PutDouble(out_, 0.3);  // header and footer margins, inches
    PutDouble(out_, 0.3);
    Put16(out_, 1);  // copies
    End(out_, at);
  }

  void WriteSheet(const Sheet& sheet, bool first) {
    size_t at = Begin(out_, kBof);
    Put16(out_, 0x0600);
    Put16(out_, 0x0010);  // worksheet
    Put16(out_, 0x0DBB);
    Put16(out_, 0x07CC);
    Put32(out_, 0);
    Put32(out_, 0x06);
    End(out_, at);

    if (sheet.page_set_) WritePageSetup(sheet);

    at = Begin(out_, kDefColWidth);
    Put16(out_, 8);
    End(out_, at);

    for (size_t col = 0; col < sheet.widths_.size(); ++col) {
      if (sheet.widths_[col] < 0) continue;
      at = Begin(out_, kColInfo);
      Put16(out_, static_cast<uint16_t>(col));
      Put16(out_, static_cast<uint16_t>(col));
      Put16(out_, static_cast<uint16_t>(sheet.widths_[col]));
      Put16(out_, kFirstCellXf);
      Put16(out_, 0x0002);  // width set by the user
      Put16(out_, 0);
      End(out_, at);
    }

    // Used area: rows and columns that hold a stored cell.
    const int nrows = static_cast<int>(sheet.rows_.size());
    std::vector<std::pair<int, int>> spans(nrows, {-1, -1});  // first column, last + 1
    int first_row = -1, last_row = -1, first_col = kMaxSheetColumns, last_col = -1;
    for (int r = 0; r < nrows; ++r) {
      const auto& cells = sheet.rows_[r];
      for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
        if (!IsStored(cells[c])) continue;
        if (spans[r].first < 0) spans[r].first = c;
        spans[r].second = c + 1;
      }
      if (spans[r].first < 0) continue;
      if (first_row < 0) first_row = r;
      last_row = r;
      first_col = std::min(first_col, spans[r].first);
      last_col = std::max(last_col, spans[r].second - 1);
    }
    if (sheet.min_last_row_ >= 0 || sheet.min_last_col_ >= 0) {
      if (first_row < 0) first_row = 0, first_col = 0;
      last_row = std::max(last_row, sheet.min_last_row_);
      last_col = std::max(last_col, sheet.min_last_col_);
      last_row = std::max(last_row, first_row);
      last_col = std::max(last_col, first_col);
    }
    at = Begin(out_, kDimensions);
    if (first_row < 0) {
      Put32(out_, 0);
      Put32(out_, 0);
      Put16(out_, 0);
      Put16(out_, 0);
    } else {
      Put32(out_, static_cast<uint32_t>(first_row));
      Put32(out_, static_cast<uint32_t>(last_row + 1));
      Put16(out_, static_cast<uint16_t>(first_col));
      Put16(out_, static_cast<uint16_t>(last_col + 1));
    }
    Put16(out_, 0);
    End(out_, at);

    // Rows in blocks of 32: the block's row records, then its cells.
    for (int block = 0; block < nrows; block += kRowBlock) {
      const int end = std::min(nrows, block + kRowBlock);
      for (int r = block; r < end; ++r) {
        if (spans[r].first < 0) continue;
        // A height the sheet gives (a row of wrapped text) is kept as it stands.
        const int given = sheet.RowHeight(r);
        at = Begin(out_, kRow);
        Put16(out_, static_cast<uint16_t>(r));
        Put16(out_, static_cast<uint16_t>(spans[r].first));
        Put16(out_, static_cast<uint16_t>(spans[r].second));
        Put16(out_, static_cast<uint16_t>(sheet.PrintedRowHeight(r)));  // twips
        Put16(out_, 0);
        Put16(out_, 0);
        Put32(out_, given > 0 ? 0x00000140 : 0x00000100);
        End(out_, at);
      }
      for (int r = block; r < end; ++r) {
        const auto& cells = sheet.rows_[r];
        for (int c = 0; c < static_cast<int>(cells.size()); ++c)
          if (IsStored(cells[c])) WriteCell(r, c, cells[c]);
      }
      MaybeFlush();
    }

    at = Begin(out_, kWindow2);
    Put16(out_, first ? 0x06B6 : 0x00B6);  // grid, headers, zeros; the first sheet is shown
    Put16(out_, 0);
    Put16(out_, 0);
    Put16(out_, kAutoColour);
    for (int k = 0; k < 5; ++k) Put16(out_, 0);
    End(out_, at);

    const auto& merged = sheet.merged_;
    for (size_t i = 0; i < merged.size(); i += kMergesPerRecord) {
      const size_t n = std::min<size_t>(kMergesPerRecord, merged.size() - i);
      at = Begin(out_, kMergeCells);
      Put16(out_, static_cast<uint16_t>(n));
      for (size_t k = i; k < i + n; ++k) {
        Put16(out_, static_cast<uint16_t>(merged[k].row1));
        Put16(out_, static_cast<uint16_t>(merged[k].row2));
        Put16(out_, static_cast<uint16_t>(merged[k].col1));
        Put16(out_, static_cast<uint16_t>(merged[k].col2));
      }
      End(out_, at);
    }

    at = Begin(out_, kEof);
    End(out_, at);
  }

  const Workbook& book_;
  FileSeam* files_;  // with fd_: where the stream goes as it is made; none for Bytes()
  int fd_;
  int64_t at_ = 0, end_ = 0;  // where the next bytes go, and the file's length
  std::string out_;   // the stream from stream position base_ on
  size_t base_ = 0;   // bytes of the stream already in the file (the header's place first)
  bool ok_ = true;
  std::vector<std::pair<size_t, uint32_t>> late_patches_;
  std::vector<FontKey> fonts_;
  std::vector<std::string> formats_;
  std::vector<uint16_t> style_font_;
  std::vector<uint16_t> style_format_;
  std::vector<size_t> sheet_offset_at_;
};

std::string Workbook::ToBytes() const { return Biff8Writer(*this, nullptr, -1).Bytes(); }

// Written whole under no name through the file seam, synced, then named: a failed save never
// leaves a cut workbook in its place, and a saved one survives a power cut.
void Workbook::SaveAs(std::string_view path) const {
  const bool saved = WriteWholeFileWith(path, [this](FileSeam& files, int fd) {
    try {
      Biff8Writer(*this, &files, fd).WriteToFile();
      return true;
    } catch (const WorkbookError&) {
      return false;
    }
  });
  if (!saved) throw WorkbookError("cannot write the workbook " + std::string(path));
}

}  // namespace qirn
