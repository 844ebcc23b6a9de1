// Fitting a picture into a box: the fitted size, and a JPEG file read, stretched to its fitted
// size and written again. The target is replaced only by a complete new picture.
#pragma once
#include <string_view>

namespace qirn {

struct PictureSize {
  int width = 0;
  int height = 0;
};

// Unchanged when both sides are below the box; else both divided by the larger of
// width / max_width and height / max_height, rounded down (never below 1).
PictureSize FitSize(int width, int height, int max_width, int max_height);

// Loads the JPEG bytes, fits the picture into the box when both box sides are above 0 and
// writes it as a JPEG (quality 75) to the target, making the target's folder when missing
// (callers build the target from checked names). False when the bytes are no readable JPEG
// or the target cannot be written (the target is then as it was, and no folder is made for
// a source that is no JPEG).
bool ResizeJpegBytes(std::string_view jpeg, std::string_view target, int max_width,
                     int max_height);
// The same with the picture read from the source file.
bool ResizeJpegFile(std::string_view source, std::string_view target, int max_width,
                    int max_height);

// Writes the bytes in place of the target as WriteWholeFile does: a reader or a power cut
// finds the old file or the whole new one, on the disk when this returns. False (target
// untouched) on failure.
bool ReplaceFileWhole(std::string_view target, std::string_view data);

}  // namespace qirn
