// Reading a written workbook with Python's xlrd (Debian's python3-xlrd), an independent
// reader of the .xls format: every fact it sees, as text lines.
#pragma once
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/disk.h"

namespace qirn {

// Debian's Python, which the python3-xlrd package serves (a python3 earlier on PATH may not).
inline const std::string kPython = "PYTHONIOENCODING=utf-8 /usr/bin/python3";

// Runs a command and gives what it printed; the exit status goes to *status.
inline std::string RunCommand(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = ::pclose(p);
  return out;
}

// Rows of the first sheet as xlrd reads them: cells joined by "|", rows by "\n" (UTF-8).
inline std::string XlrdRows(const std::string& dir, const std::string& xls) {
  const std::string script = dir + "/rows.py", out = dir + "/rows.txt";
  WriteWholeFile(script,
                 "import sys, xlrd\n"
                 "sh = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                 "open(sys.argv[2], 'w', encoding='utf-8').write('\\n'.join("
                 "'|'.join(str(v) for v in sh.row_values(r)) for r in range(sh.nrows)))\n");
  int status = 0;
  const std::string said =
      RunCommand(kPython + " '" + script + "' '" + xls + "' '" + out + "' 2>&1", &status);
  if (status != 0) return "<xlrd failed> " + said;
  return ReadWholeFile(out);
}

// Dumps a workbook through xlrd with formats: one line per fact, UTF-8 (the defined names
// with the areas they cover, then each sheet, its merged areas, widths, page breaks (rows, then
// columns), rows of a height of their own and cells, and the cells whose text wraps or shrinks
// to fit).
inline constexpr const char* kXlrdDump = R"PY(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
out = open(sys.argv[2], 'w', encoding='utf-8')
for n in book.name_obj_list:
    areas = n.result.value if n.result is not None and isinstance(n.result.value, list) else []
    if not areas:
        out.write('name\t%d\t%s\n' % (n.scope, n.name))
    for a in areas:  # an area each line: one, or each of a list of areas
        sh, _, rlo, rhi, clo, chi = a.coords
        out.write('name\t%d\t%s\t%d\t%d\t%d\t%d\n' % (n.scope, n.name, rlo, rhi - 1, clo, chi - 1))
for si in range(book.nsheets):
    sh = book.sheet_by_index(si)
    out.write('sheet\t%d\t%s\t%d\t%d\n' % (si, sh.name, sh.nrows, sh.ncols))
    for (r1, r2, c1, c2) in sorted(sh.merged_cells):
        out.write('merge\t%d\t%d\t%d\t%d\t%d\n' % (si, r1, r2 - 1, c1, c2 - 1))
    for c in sorted(sh.colinfo_map):
        out.write('width\t%d\t%d\t%d\n' % (si, c, sh.colinfo_map[c].width))
    for (r, _, _) in sh.horizontal_page_breaks:  # the rows that begin a new page
        out.write('break\t%d\t%d\n' % (si, r))
    for (c, _, _) in sh.vertical_page_breaks:  # the columns that begin a new page
        out.write('vbreak\t%d\t%d\n' % (si, c))
    for r in sorted(sh.rowinfo_map):  # rows of a height the sheet gives, in twips
        if sh.rowinfo_map[r].height_mismatch:
            out.write('height\t%d\t%d\t%d\n' % (si, r, sh.rowinfo_map[r].height))
    for r in range(sh.nrows):
        for c in range(sh.row_len(r)):
            cell = sh.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_TEXT:
                v = 'T' + cell.value
            elif cell.ctype == xlrd.XL_CELL_NUMBER:
                v = 'N%.6f' % cell.value
            else:
                continue
            xf = book.xf_list[cell.xf_index]
            if xf.alignment.text_wrapped:
                out.write('wrap\t%d\t%d\t%d\n' % (si, r, c))
            if xf.alignment.shrink_to_fit:
                out.write('shrink\t%d\t%d\t%d\n' % (si, r, c))
            fmt = book.format_map[xf.format_key].format_str
            font = book.font_list[xf.font_index]
            out.write('cell\t%d\t%d\t%d\t%s\t%d\t%d\t%s\t%s\t%d\t%d\t%d\n' % (
                si, r, c, v, xf.alignment.hor_align, xf.alignment.vert_align, fmt,
                font.name, font.height // 20, font.weight, xf.border.left_line_style))
)PY";

inline std::map<std::string, std::vector<std::string>> XlrdDump(const std::string& dir,
                                                         const std::string& xls) {
  const std::string script = dir + "/dump.py", dump = dir + "/dump.txt";
  EXPECT_TRUE(WriteWholeFile(script, kXlrdDump));
  int status = 0;
  const std::string said =
      RunCommand(kPython + " '" + script + "' '" + xls + "' '" + dump + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << "xlrd could not read the workbook (python3-xlrd must be installed):\n"
                       << said;
  std::map<std::string, std::vector<std::string>> facts;
  std::string text = ReadWholeFile(dump);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    facts[line.substr(0, line.find('\t'))].push_back(line);
    pos = end + 1;
  }
  return facts;
}

// The dump's fields after the position of the cell at (sheet, row, col): value ("T" text,
// "N" number), horizontal and vertical alignment, number format, font name, size and weight,
// left line style, joined by tabs; "" when the cell has no value.
inline std::string XlrdCell(const std::map<std::string, std::vector<std::string>>& facts, int sheet,
                            int row, int col) {
  const std::string key = "cell\t" + std::to_string(sheet) + "\t" + std::to_string(row) + "\t" +
                          std::to_string(col) + "\t";
  auto it = facts.find("cell");
  if (it == facts.end()) return "";
  for (const std::string& line : it->second)
    if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
  return "";
}

// The page setup of each sheet as its records give it (xlrd reads no page setup, so the
// Workbook stream is walked here): one line a sheet, "<name>\t<landscape|portrait>\t<fit
// pages wide>x<pages high>", "<name>\t<landscape|portrait>\tat <scale>%" when the sheet is not
// fitted to pages, or "<name>\tnone" when the sheet has no setup record.
inline constexpr const char* kPageSetupDump = R"PY(
import sys, struct, xlrd
from xlrd import compdoc
data = open(sys.argv[1], 'rb').read()
stream = compdoc.CompDoc(data, logfile=open('/dev/null', 'w')).get_named_stream('Workbook')
book = xlrd.open_workbook(sys.argv[1])
out = open(sys.argv[2], 'w', encoding='utf-8')
pos, sheet, setup, fit = 0, -1, None, False
while pos + 4 <= len(stream):
    rc, ln = struct.unpack('<HH', stream[pos:pos + 4])
    body = stream[pos + 4:pos + 4 + ln]
    pos += 4 + ln
    if rc == 0x0809 and struct.unpack('<H', body[2:4])[0] == 0x10:
        sheet, setup, fit = sheet + 1, None, False
    elif rc == 0x0081 and sheet >= 0:
        fit = bool(struct.unpack('<H', body[:2])[0] & 0x0100)
    elif rc == 0x00A1 and sheet >= 0:
        setup = struct.unpack('<HHHHHH', body[:12])
    elif rc == 0x000A and sheet >= 0:
        name = book.sheet_by_index(sheet).name
        if setup is None:
            out.write('%s\tnone\n' % name)
        else:
            orient = 'portrait' if setup[5] & 2 else 'landscape'
            wide = '%dx%d' % (setup[3], setup[4]) if fit else 'at %d%%' % setup[1]
            out.write('%s\t%s\t%s\n' % (name, orient, wide))
)PY";

// The page footer of each sheet as its FOOTER record gives it: "<name>\t<footer>" (UTF-8), or
// "<name>\tnone" when the sheet has none.
inline constexpr const char* kFooterDump = R"PY(
import sys, struct, xlrd
from xlrd import compdoc
data = open(sys.argv[1], 'rb').read()
stream = compdoc.CompDoc(data, logfile=open('/dev/null', 'w')).get_named_stream('Workbook')
book = xlrd.open_workbook(sys.argv[1])
out = open(sys.argv[2], 'w', encoding='utf-8')
pos, sheet, footer = 0, -1, None
while pos + 4 <= len(stream):
    rc, ln = struct.unpack('<HH', stream[pos:pos + 4])
    body = stream[pos + 4:pos + 4 + ln]
    pos += 4 + ln
    if rc == 0x0809 and struct.unpack('<H', body[2:4])[0] == 0x10:
        sheet, footer = sheet + 1, None
    elif rc == 0x0015 and sheet >= 0 and ln >= 3:
        n, wide = struct.unpack('<H', body[:2])[0], body[2] & 1
        footer = body[3:3 + n * 2].decode('utf-16-le') if wide else body[3:3 + n].decode('latin-1')
    elif rc == 0x000A and sheet >= 0:
        out.write('%s\t%s\n' % (book.sheet_by_index(sheet).name, footer if footer else 'none'))
)PY";

// Runs one of the dumps above on a workbook: its lines.
inline std::vector<std::string> XlrdScriptLines(const std::string& dir, const std::string& xls,
                                                const char* code, const std::string& stem) {
  const std::string script = dir + "/" + stem + ".py", dump = dir + "/" + stem + ".txt";
  EXPECT_TRUE(WriteWholeFile(script, code));
  int status = 0;
  const std::string said =
      RunCommand(kPython + " '" + script + "' '" + xls + "' '" + dump + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << said;
  std::vector<std::string> lines;
  const std::string text = ReadWholeFile(dump);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

inline std::vector<std::string> XlrdFooters(const std::string& dir, const std::string& xls) {
  return XlrdScriptLines(dir, xls, kFooterDump, "footers");
}

inline std::vector<std::string> XlrdPageSetups(const std::string& dir, const std::string& xls) {
  return XlrdScriptLines(dir, xls, kPageSetupDump, "pages");
}

}  // namespace qirn
