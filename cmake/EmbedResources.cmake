# Writes the C++ source that carries every file under the resource folder inside the program:
# one read-only blob assembled from the files (.incbin) and a table of names, offsets and sizes.
# Run as: cmake -DSRC=<resource folder> -DOUT=<source to write> [-DEXTRA=<name>=<file>;...]
#         -P EmbedResources.cmake
# EXTRA names files taken from the system at build time (jQuery from Debian's package).
# The source is written on every run, so the blob is assembled again whenever a file changed.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${SRC}" "${SRC}/*")
list(SORT files)

set(blob "")
set(rows "")
set(offset 0)
foreach(f IN LISTS files)
  file(SIZE "${SRC}/${f}" size)
  set(path "${SRC}/${f}")
  string(REPLACE "\\" "\\\\" path "${path}")
  string(REPLACE "\"" "\\\"" path "${path}")
  # The asm text is itself a C++ string literal: its quotes and backslashes are escaped again.
  string(REPLACE "\\" "\\\\" path "${path}")
  string(REPLACE "\"" "\\\"" path "${path}")
  string(APPEND blob "    \".incbin \\\"${path}\\\"\\n\"\n")
  string(REPLACE "\\" "\\\\" name "${f}")
  string(REPLACE "\"" "\\\"" name "${name}")
  string(APPEND rows "    {u8\"${name}\", ${offset}, ${size}},\n")
  math(EXPR offset "${offset} + ${size}")
endforeach()
foreach(pair IN LISTS EXTRA)
  string(FIND "${pair}" "=" eq)
  string(SUBSTRING "${pair}" 0 ${eq} name)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${pair}" ${from} -1 path)
  file(SIZE "${path}" size)
  string(REPLACE "\\" "\\\\" path "${path}")
  string(REPLACE "\"" "\\\"" path "${path}")
  string(REPLACE "\\" "\\\\" path "${path}")
  string(REPLACE "\"" "\\\"" path "${path}")
  string(APPEND blob "    \".incbin \\\"${path}\\\"\\n\"\n")
  string(APPEND rows "    {u8\"${name}\", ${offset}, ${size}},\n")
  math(EXPR offset "${offset} + ${size}")
endforeach()

file(WRITE "${OUT}.tmp" "// Made at build time from the resource folder: do not edit.
#include \"common/embedded_resources.h\"

asm(\".section .rodata\\n\"
    \".balign 16\\n\"
    \".globl qirn_embedded_blob\\n\"
    \".hidden qirn_embedded_blob\\n\"
    \"qirn_embedded_blob:\\n\"
${blob}    \".byte 0\\n\"
    \".previous\\n\");

extern \"C\" const char qirn_embedded_blob[];

namespace qirn {

std::span<const EmbeddedFile> EmbeddedFiles() {
  static const EmbeddedFile files[] = {
${rows}    {u8\"\", 0, 0},
  };
  return std::span<const EmbeddedFile>(files, sizeof(files) / sizeof(files[0]) - 1);
}

const char* EmbeddedBlob() { return qirn_embedded_blob; }

}  // namespace qirn
")
file(RENAME "${OUT}.tmp" "${OUT}")
