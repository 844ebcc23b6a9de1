// Runs a JavaScript file with node (Debian's nodejs), for the tests that check what a page's
// script does with the values the server wrote into it.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qirn {

inline bool HaveNode() { return std::system("command -v node >/dev/null 2>&1") == 0; }

// The output of `node <script>`, standard error included.
inline std::string RunNode(const std::string& script) {
  std::string out;
  FILE* p = ::popen(("node '" + script + "' 2>&1").c_str(), "r");
  if (p == nullptr) return "(node did not start)";
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

inline constexpr char kNoNode[] = "node is not installed (Debian package nodejs): not run";

}  // namespace qirn
