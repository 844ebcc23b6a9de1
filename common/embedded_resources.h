// The resource files built into the program: their paths below the resource folder (UTF-8,
// "/" between folders, as the files are named on disk) and where their bytes lie in one blob.
#pragma once
#include <cstddef>
#include <span>

namespace qirn {

struct EmbeddedFile {
  const char8_t* path;
  size_t offset;
  size_t size;
};

std::span<const EmbeddedFile> EmbeddedFiles();
const char* EmbeddedBlob();

}  // namespace qirn
