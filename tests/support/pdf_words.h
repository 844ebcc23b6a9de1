// The printed words of a PDF, page by page, with their boxes in points, as pdftotext -bbox
// (poppler-utils) reads them, and its text runs with the sizes they print at (Ghostscript).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/disk.h"
#include "tests/common/xlrd_check.h"

namespace qirn {

// A printed word (UTF-8) and its box.
struct PdfWordBox {
  std::string text;
  double left = 0, right = 0, top = 0, bottom = 0;
};

// The words of each page in the order pdftotext gives them; `dir` takes its output.
inline std::vector<std::vector<PdfWordBox>> PdfWordPages(const std::string& dir,
                                                         const std::string& pdf) {
  int status = 0;
  const std::string boxes = dir + "/boxes.html";
  RunCommand("pdftotext -bbox '" + pdf + "' '" + boxes + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << "pdftotext (poppler-utils) could not read " << pdf;
  std::vector<std::vector<PdfWordBox>> pages;
  const std::string html = ReadWholeFile(boxes);
  auto number = [&](size_t at, const char* key) {
    const size_t k = html.find(key, at);
    return k == std::string::npos ? 0.0 : std::atof(html.c_str() + k + std::strlen(key));
  };
  for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    if (html.compare(at, 6, "<page ") == 0) pages.emplace_back();
    if (html.compare(at, 6, "<word ") != 0 || pages.empty()) continue;
    const size_t open_end = html.find('>', at), close = html.find("</word>", at);
    if (open_end == std::string::npos || close == std::string::npos) break;
    pages.back().push_back(PdfWordBox{html.substr(open_end + 1, close - open_end - 1),
                                      number(at, "xMin=\""), number(at, "xMax=\""),
                                      number(at, "yMin=\""), number(at, "yMax=\"")});
  }
  return pages;
}

// A run of printed text (UTF-8) and the size in points it is printed at.
struct PdfTextRun {
  int page = 0;  // 1-based
  std::string text;
  double size = 0;
};

// The text runs of a PDF with their printed sizes, as Ghostscript's text writer reads them;
// `dir` takes its output.
inline std::vector<PdfTextRun> PdfTextSizes(const std::string& dir, const std::string& pdf) {
  int status = 0;
  const std::string spans = dir + "/spans.xml";
  RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite -dTextFormat=0 -sOutputFile='" +
                 spans + "' '" + pdf + "' 2>&1",
             &status);
  EXPECT_EQ(status, 0) << "Ghostscript could not read " << pdf;
  std::vector<PdfTextRun> runs;
  const std::string xml = ReadWholeFile(spans);
  int page = 0;
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    if (xml.compare(at, 5, "<page") == 0) ++page;
    if (xml.compare(at, 6, "<span ") != 0) continue;
    const size_t size = xml.find("size=\"", at), end = xml.find("</span>", at);
    if (size == std::string::npos || end == std::string::npos) break;
    PdfTextRun run{page, "", std::atof(xml.c_str() + size + 6)};
    // The characters of the run: c="x" of each <char>.
    for (size_t c = xml.find(" c=\"", at); c != std::string::npos && c < end;
         c = xml.find(" c=\"", c + 1)) {
      const size_t close = xml.find("\"/>", c + 4);
      if (close == std::string::npos || close > end) break;
      run.text += xml.substr(c + 4, close - c - 4);
    }
    runs.push_back(run);
  }
  return runs;
}

// The workbook printed to PDF by LibreOffice (its profile and output under `out`); the PDF's
// path, "" when the conversion failed (a failure is reported). The PDF and the workbook are
// kept in the build folder as `keep_as`.pdf and .xls for a person to look at.
inline std::string PrintedByLibreOffice(const std::string& xls, const std::string& out,
                                        const std::string& keep_as) {
  int status = 0;
  RunCommand("HOME='" + out + "' timeout 180 soffice -env:UserInstallation=file://" + out +
                 "/profile --headless --convert-to pdf --outdir '" + out + "' '" + xls + "' 2>&1",
             &status);
  EXPECT_EQ(status, 0) << "LibreOffice could not print " << xls;
  const std::vector<DirEntry> pdf = ListDir(out, "*.pdf");
  EXPECT_EQ(pdf.size(), 1u);
  if (status != 0 || pdf.size() != 1) return "";
  const std::string printed = JoinPath(out, pdf[0].name);
  const std::string build = std::filesystem::current_path().string();
  CopyFileTo(printed, JoinPath(build, keep_as + ".pdf"), false);
  CopyFileTo(xls, JoinPath(build, keep_as + ".xls"), false);
  return printed;
}

}  // namespace qirn
