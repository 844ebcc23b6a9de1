// Small stateless helpers of the office pages and the port-80 routes: viewing text files as
// HTML, MIME types and icon pictures by extension, square icons of JPEG pictures, free file
// names, folder tests, and the date, time and amount sums of the attendance and money books.
// Texts are code page 936; extensions come without the dot and compare without regard to case.
#pragma once
#include <string>
#include <string_view>

#include "common/disk.h"
#include "common/text.h"
#include "common/url_coding.h"

namespace qirn {

// The office never pastes a stored text into a page raw: HtmlEscape and ScriptStringText
// (common/page_escape.h) escape every value of its pages.

// ---- Text files as pages ----
// The head lines of the viewer pages (each with CR LF) and their foot.
std::string OfficePageHead();
std::string OfficePageFoot();
// The page of a text file: each line of LoadTextFile, escaped, followed by "<br>".
std::string TextFileToHtml(std::string_view file);
// The file's bytes, converted from UTF-8 to code page 936 when IsUtf8 accepts them.
std::string LoadTextFile(std::string_view file);
// Whether the bytes read as UTF-8 (one- to three-byte sequences); a sequence that runs past
// the end stops the scan with true.
bool IsUtf8(std::string_view bytes);
std::string Utf8ToAnsi(std::string_view utf8);

// ---- Workbooks ----
// The first sheet's rows as tab-separated lines (a cell's text, or its number when not 0);
// the list is left alone when the file is missing or no workbook.
void XlsToRows(std::string_view file, TextList& list);
// The viewer page of the first sheet: one table row a line, every cell escaped.
std::string XlsToHtml(std::string_view file);
// Writes tab-separated lines (CR LF) as text cells of a new workbook's only sheet, columns
// from 1 on 5000/256 characters wide. Throws when the file cannot be written.
void SaveRowsToXls(std::string_view rows, std::string_view file);

// ---- Kinds of files ----
std::string MimeTypeOf(std::string_view ext);
std::string FileIconOf(std::string_view ext);

// The centre square of a JPEG file stretched to w by h and saved over the file. False (the
// file untouched) when it is no readable JPEG.
bool CropJpegSquare(std::string_view file, int w, int h);

// ---- Folders and free names ----
bool RenameFolder(std::string_view from, std::string_view to);
// The name itself when free, else "<base>_<n>.<ext>" for the first free n from 1 to 10,000;
// "" when all are taken.
std::string UniqueFileName(std::string_view file);
std::string UniqueFileInFolder(std::string_view folder, std::string_view name);
// IsSafeRelativePath (common/disk.h) checks relative paths from requests.

// ---- Dates, times and amounts ----
// The sum of the amounts ("<amount>=<memo>") of a text split at tabs and ",", rounded to 7
// decimals, as FloatText.
std::string SumTabValues(std::string_view text);
// start <= date <= end, each "Y-M-D" keyed as year * 366 + month * 31 + day.
bool DateInRange(std::string_view start, std::string_view date, std::string_view end);
// a - b in minutes, each "h:m".
int MinutesBetween(std::string_view a, std::string_view b);

}  // namespace qirn
