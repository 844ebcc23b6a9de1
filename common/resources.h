// The program's resources (web client pages, pictures, seed texts, templates), read by name
// from the folder "resources" beside the program or from a configured folder.
// Names are matched without regard to ASCII case; a missing resource reads as empty or false.
#pragma once
#include <string>
#include <string_view>

namespace qirn {

// Sets the resource folder (system path); "" goes back to the default: "resources" beside the
// program, else "resources" in the program's parent folder.
void SetResourceFolder(std::string_view folder);
std::string ResourceFolder();

// The bytes of the resource: the file of that name in the folder, or else the file whose name
// without its last extension is that name. False when there is none.
bool LoadResBytes(std::string_view name, std::string& out);
// The resource's content as lines, each ended by CR LF; "" when missing.
std::string LoadResText(std::string_view name);
// Writes the resource's bytes to the file (system path), replacing it; false when missing or
// not written.
bool SaveResToFile(std::string_view name, std::string_view file);
// The resource's bytes in `stream` (from its start); false when missing.
bool LoadResStream(std::string_view name, std::string& stream);

// The folder of the running program (system path, no trailing separator).
std::string ProgramFolder();

}  // namespace qirn
