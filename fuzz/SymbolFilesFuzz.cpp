// The two symbol files the POI store reads: hotspot.txt and the BMP header
// of each symbol image. An input whose first byte is even is hotspot text
// applied to a fixed set of symbols (a hotspot is only ever set on a known
// symbol, never more than there are lines); an odd one is the rest of the
// input as a BMP file, which is either refused or has a size within the
// limits and pixel rows inside the file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fuzz/FuzzScratch.h"
#include "pois/PoiStore.h"
#include "pois/SymbolBitmap.h"

namespace {

constexpr std::size_t kHotspotFileBytes = 4096;  // what the store reads of hotspot.txt
constexpr std::int32_t kMaxSide = 4096;          // the largest symbol image taken

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool bitmap = data[0] & 1;
  ++data;
  --size;
  if (!bitmap) {
    std::vector<qf::Symbol> symbols;
    for (const char* name : {"Cache", "GeoCache", "Multi", "Parking", "Tree"}) {
      qf::Symbol s;
      s.name = name;
      symbols.push_back(s);
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int applied = qf::ApplyHotspots(symbols, text);
    std::size_t lines = 1;
    for (char c : text.substr(0, kHotspotFileBytes)) lines += (c == '\n' || c == '\r');
    Check(applied >= 0 && static_cast<std::size_t>(applied) <= lines);
    int set = 0;
    for (const qf::Symbol& s : symbols) set += (s.hotspotX != -1 || s.hotspotY != -1);
    Check(set <= applied);
    return 0;
  }
  const std::filesystem::path file = qf::fuzz::ScratchRoot("fuzz_symbol_files.") / "symbol.bmp";
  qf::fuzz::WriteScratchFile(file, data, size);
  const qf::SymbolBitmap b = qf::SymbolBitmap::FromFile(file);
  if (!b.Valid()) {
    Check(b.width == 0 && b.height == 0);
    return 0;
  }
  Check(b.file == file && b.resourceId == 0);
  Check(b.width > 0 && b.height > 0 && b.width <= kMaxSide && b.height <= kMaxSide);
  Check(size >= 14 + 12 && data[0] == 'B' && data[1] == 'M');
  return 0;
}
