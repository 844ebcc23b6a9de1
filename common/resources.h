// The program's resources (web client pages, pictures, seed texts, book and bill templates),
// read by name. They are built into the program; a resource folder set at start (--resources)
// is read first, so a resource can be replaced without a new build.
// Names are matched without regard to ASCII case; a missing resource reads as empty or false.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qirn {

// Sets the folder read before the built-in resources (system path); "" reads only those.
void SetResourceFolder(std::string_view folder);
std::string ResourceFolder();

// The bytes of the resource: the file of that name, or else the file whose name without its
// last extension is that name. False when there is none.
bool LoadResBytes(std::string_view name, std::string& out);
bool ResourceExists(std::string_view name);
// The resource's content as lines, each ended by CR LF; "" when missing.
std::string LoadResText(std::string_view name);
// Writes the resource's bytes to the file (system path), replacing it; false when missing or
// not written.
bool SaveResToFile(std::string_view name, std::string_view file);
// Writes the resource to the file when the file is missing, whole or not at all: under a name
// of its own first, then named, never replacing a file (a request served beside it meanwhile
// finds no half file). True when the file is there afterwards.
bool PlaceResFile(std::string_view name, std::string_view file);
// The resource's bytes in `stream` (from its start); false when missing.
bool LoadResStream(std::string_view name, std::string& stream);

// A resource set is a folder of resources (the bill templates "bill_src", "bill_src_1", ...).
// The names of its files (GBK), in byte order; empty when there is no such set. A set in the
// resource folder stands for the built-in set of that name as a whole.
std::vector<std::string> ResourceSetNames(std::string_view set);
// The bytes of one file of a set; false when missing.
bool LoadResSetBytes(std::string_view set, std::string_view name, std::string& out);

// A resource that an operation cannot do without is missing: the operation refuses and calls
// this, which hands the name to the reporter (the server's status log).
void ReportMissingResource(std::string_view name);
void SetMissingResourceReporter(std::function<void(const std::string& name)> reporter);

// A page, script, style or picture that a route serves: as LoadResBytes and LoadResText, and
// a resource found nowhere is reported (ReportMissingResource) before the route answers
// without it.
bool LoadServedResBytes(std::string_view name, std::string& out);
std::string LoadServedResText(std::string_view name);

// The folder of the running program (system path, no trailing separator).
std::string ProgramFolder();

}  // namespace qirn
