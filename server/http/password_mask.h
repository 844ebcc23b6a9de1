// Password fields masked in a field or form text before it is logged or shown.
#pragma once
#include <string>
#include <string_view>

namespace qirn {

// Replaces the values of password fields with "***" in a field text (name=value lines, CR LF)
// or a form text ("&"-joined). Names: pass, op_pass, newpass, oldpass, pwd, mima and any name
// holding "pass", "pwd" or "mima" (ASCII case ignored).
std::string MaskPasswordFields(std::string_view text);

}  // namespace qirn
