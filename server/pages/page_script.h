// The script blocks and page texts the server puts into its web and WeChat pages: the parameter
// lines, and the page files that stand for the built-in pages. Values go in through the two
// escapers of common/page_escape.h.
#pragma once
#include <string>
#include <string_view>

#include "common/page_escape.h"
#include "common/text.h"

namespace qirn {

// True when the name can stand as a script variable name.
bool IsScriptName(std::string_view name);

// The server's address as the client reached it: the Host header up to its first ":".
std::string HostAddress(std::string_view host);
// The text, or "0" when it is empty.
inline std::string OrZero(std::string text) { return text.empty() ? "0" : text; }

// 'name="value";' CR LF for each non-empty line (trimmed, split at its first "="; a line
// without "=" has an empty value); a name that is no script name is left out.
std::string ScriptAssignments(const TextList& lines);
std::string ScriptAssignment(std::string_view name, std::string_view value);

// The text of "<folder>\<file>" when it exists, else the resource's text (lines ended by
// CR LF; "" when there is none).
std::string PageFileOrResource(std::string_view folder, std::string_view file,
                               std::string_view resource);

// The WeChat pages' script that hides WeChat's page menu: an empty line, the resource
// "wx_hide_option_menu" and a line break.
std::string MenuHidingScript();
// The lines that centre a page body on a wide screen.
std::string CentringScript();
// The book lists' paragraph with the maker's public-account picture.
std::string MakerPicture();

inline constexpr char kScriptOpen[] = "<script type=\"text/javascript\">\r\n";
inline constexpr char kScriptClose[] = "</script>\r\n";

}  // namespace qirn
