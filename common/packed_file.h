// Packed files and folder packs: the system's own compressed container, byte for byte:
// the 14-byte magic, the packed file's extension in 4 bytes, then one zlib stream (level 9)
// holding a signed 32-bit little-endian length and the bytes. A folder pack is a packed file
// whose content is a run of entries: "N", three zero bytes, a 32-bit head length, the head
// "<relative path>\t<size>\r\n" (code page 936, "\" between folders) and the file's bytes.
// Every file a pack or an unpack writes is written as WriteWholeFile writes one: a failure, a
// kill or a power cut leaves the old file or the new one whole, never a part of either, and
// every file of a call that returned is on the disk. A folder pack never writes outside its
// target folder.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "common/text.h"

namespace qirn {

inline constexpr std::string_view kPackMagic = "!2#40(8&|?/>:<";
inline constexpr size_t kPackHeadSize = 18;  // magic and extension field
// Asked on the server's screen before an unpack replaces an existing file of its own choosing.
inline constexpr std::string_view kOverwriteCaption = "\xcc\xe1\xca\xbe";  // 提示
std::string OverwriteQuestion(std::string_view target);  // 目标文件<target>已存在，覆盖它吗？

// Answers the overwrite question; true is Yes. No answerer means No.
using OverwriteAnswer = std::function<bool(std::string_view question, std::string_view caption)>;

// Packs the source into the target, replacing it. Throws FileError when the source cannot be
// read (or is 2 GiB or larger, which the length field cannot hold) or the target not written.
bool PackFile(std::string_view source, std::string_view target);

// Unpacks into the target; an empty target is the source's name with the stored extension,
// and when that file exists the answerer is asked first. False when the magic differs, the
// answer is No, or the stream is damaged or short (the target is then left as it was).
// Throws FileError when the source cannot be read or is shorter than the head, or the target
// cannot be written.
bool UnpackFile(std::string_view source, std::string_view target,
                const OverwriteAnswer& answer = nullptr);

// Packs the files under the folder whose names match the mask; gives the number listed
// (empty files too, although they are not stored).
int PackFolder(std::string_view folder, std::string_view mask, std::string_view target);

// Unpacks a folder pack into the folder (made when missing). 0, or -1 when an entry could
// not be written or names a place outside the folder (such an entry is skipped). A missing
// or damaged pack gives 0 and writes nothing.
int UnpackFolder(std::string_view folder, std::string_view pack);

// Unpacks the folder pack kept as the named resource into the folder. Gives 1.
int UnpackResourceFolder(std::string_view name, std::string_view folder);

// Adds "<prefix>\<name>" (or "<name>" with an empty prefix) for every file of the folder
// whose name matches the mask, and enters each sub-folder whose own name matches the mask
// (never "." folders or links).
void ListFilesRecursive(std::string_view folder, std::string_view prefix, std::string_view mask,
                        TextList& list);

}  // namespace qirn
