// `valcor bitmap`: evaluates a bitmap operator of a project block and writes
// its image as a 16-bit-per-channel RGBA PNG.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "bitmap/bitmap.h"

namespace valcor {

// Writes the image as RGBA with 16 bits per channel; false with a one-line
// reason for an empty image or a file that cannot be written.
bool writeBitmapPng(const Bitmap& image, const std::string& path, std::string& error);

// Loads the block, evaluates operator `id` up to `time` (as playback would,
// without a graphics device) and writes its image. Returns the exit code:
// 0, or 1 with a message on err.
int runBitmapTool(const std::string& path, int32_t id, const std::string& output, float time, std::ostream& err);

}  // namespace valcor
