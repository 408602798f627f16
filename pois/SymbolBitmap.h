#pragma once
// The image of a symbol as the core knows it: the host file it comes from
// and its size from the BMP header. The core does not decode pixels; the
// user interface loads them from the file when it draws. A built-in image
// (the geocache and question-mark symbols) has a resource id instead.

#include <cstdint>
#include <filesystem>

namespace qf {

struct SymbolBitmap {
  std::filesystem::path file;  // host file; empty when none
  std::int32_t width = 0;
  std::int32_t height = 0;
  int resourceId = 0;  // built-in image; 0 = none

  // True when the symbol has an image to draw (a valid BMP or a resource).
  bool Valid() const { return resourceId != 0 || !file.empty(); }

  // Reads and checks the BMP header of a host file: the "BM" signature, a
  // known info-header size, a positive width, a non-zero height (negative:
  // top-down rows), 1/4/8/16/24/32 bits per pixel and pixel data inside the
  // file. An invalid file gives an empty bitmap.
  static SymbolBitmap FromFile(const std::filesystem::path& hostFile);
  static SymbolBitmap FromResource(int id) {
    SymbolBitmap b;
    b.resourceId = id;
    return b;
  }
};

}  // namespace qf
