// Fitting pictures into a box, on the JPEG layer.
#include "common/picture_fit.h"

#include <algorithm>
#include <string>

#include "common/disk.h"
#include "common/jpeg_image.h"

namespace qirn {

PictureSize FitSize(int width, int height, int max_width, int max_height) {
  if (width < max_width && height < max_height) return {width, height};
  // Scales by the side that overflows most, so both sides fit, e.g. 800×600 into 400×400 gives by
  // = max(2, 1.5) = 2 and a size of 400×300.
  const double by = std::max(static_cast<double>(width) / max_width,
                             static_cast<double>(height) / max_height);
  PictureSize fitted{static_cast<int>(width / by), static_cast<int>(height / by)};
  // Truncation can reach 0 for a thin picture (1000×1 into 100×100 gives height 0.1), so each side
  // is held at 1.
  if (fitted.width < 1) fitted.width = 1;
  if (fitted.height < 1) fitted.height = 1;
  return fitted;
}

bool ReplaceFileWhole(std::string_view target, std::string_view data) {
  return WriteWholeFile(target, data);
}

bool ResizeJpegBytes(std::string_view jpeg, std::string_view target, int max_width,
                     int max_height) {
  RgbImage picture;
  if (!DecodeJpeg(jpeg, picture) || picture.width <= 0 || picture.height <= 0) return false;
  PictureSize size{picture.width, picture.height};
  // A box side of 0 or below keeps the decoded size, and FitSize never divides by it.
  if (max_width > 0 && max_height > 0) {
    size = FitSize(picture.width, picture.height, max_width, max_height);
  }
  // An unchanged size skips StretchRect and encodes a copy of the decoded picture.
  const RgbImage fitted =
      (size.width == picture.width && size.height == picture.height)
          ? picture
          : StretchRect(picture, 0, 0, picture.width, picture.height, size.width, size.height);
  const std::string bytes = EncodeJpeg(fitted);
  if (bytes.empty()) return false;
  // Reached only after encoding succeeded, so bytes that are no JPEG create no folder.
  const std::string folder = ParentFolder(target);
  if (!folder.empty() && !ForceDirectories(folder)) return false;
  return ReplaceFileWhole(target, bytes);
}

bool ResizeJpegFile(std::string_view source, std::string_view target, int max_width,
                    int max_height) {
  std::string bytes;
  if (!ReadWholeFile(source, bytes)) return false;
  return ResizeJpegBytes(bytes, target, max_width, max_height);
}

}  // namespace qirn
