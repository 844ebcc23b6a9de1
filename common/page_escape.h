// The two escapers of every page the server writes: a value as the inside of a script string,
// and a value as HTML text. Both walk code page 936 by character (the pages are sent in it):
// a double-byte character goes out whole, and a byte that is no character (a lead byte with no
// second byte after it, or 0xFF) goes out as U+FFFD, never raw, so it cannot swallow the mark
// that follows it as its second byte.
#pragma once
#include <string>
#include <string_view>

namespace qirn {

// A text as the inside of a script string, quoted with " or ': quotes, "\", "<", ">", "&" and
// control bytes but tab as \x escapes (lower-case hex). The result holds no character that
// HTML treats specially, so it may also stand in an attribute (onclick="f('...')").
std::string ScriptStringText(std::string_view text);
// A text for a page: & < > " ' as entities.
std::string HtmlEscape(std::string_view text);
// As HtmlEscape, but a decimal numeric character reference of a character beyond ASCII
// ("&#128512;", how GBK text keeps a character it lacks) stays a reference, so the page shows
// the character itself.
std::string HtmlEscapeKeepingCharRefs(std::string_view text);

// A value as a quoted script argument inside an HTML attribute (onclick="f('...')").
inline std::string HtmlScriptArg(std::string_view text) { return ScriptStringText(text); }
// A value set as a script string that a page puts into its HTML (innerHTML="...").
inline std::string ScriptHtmlText(std::string_view text) {
  return ScriptStringText(HtmlEscape(text));
}

}  // namespace qirn
