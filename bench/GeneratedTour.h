#pragma once
// The large tour the walk benchmarks read (TourWalkBench, and MakeTour for
// bench/walk-vs-cat.sh): points in tile blocks, time marks, and every 250
// points an annotated waypoint with a named-symbol record and its name and
// description blocks. Written streaming, so that generating it does not
// raise the peak memory a walk is measured by.

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/Text.h"
#include "tours/Tour.h"
#include "tours/TourFormat.h"

namespace qf {

// Writes the tour of that many points to out; returns the bytes written.
inline std::uint64_t WriteGeneratedTour(std::ostream& out, std::uint32_t points) {
  std::vector<std::uint8_t> chunk;
  std::uint64_t offset = 0;
  auto flush = [&] {
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    offset += chunk.size();
    chunk.clear();
  };
  auto at = [&] { return static_cast<std::uint32_t>(offset + chunk.size()); };
  auto put = [&](std::uint32_t w) { AppendWord(chunk, w); };

  put(Word(kTagStart));
  put(1000);
  put(Word(kTagName)), put(0), put(kPropertyRecordBytes);
  std::uint8_t props[kPropertyRecordBytes];
  TourProperties p;
  p.colour = 0x0000FF;
  p.flags = 1;
  p.date = u"2009/03/23";
  p.Encode(props);
  chunk.insert(chunk.end(), props, props + sizeof props);
  put(Word(kTagName)), put(0), put(16), put(0), put(0), put(0), put(0);
  put(Word(kTagDescription)), put(0), put(4), put(0);
  put(Word(kTagVersion)), put(kTourVersion);

  const WString longText(600, u'd');
  TourBox tile;
  tile.west = tile.east = tile.south = tile.north = 0;
  bool haveTile = false;
  for (std::uint32_t i = 0; i < points; ++i) {
    const std::int32_t lon = 200000000 + static_cast<std::int32_t>(i) * 150;  // ~10 m steps east
    const std::int32_t lat = 80000000 + static_cast<std::int32_t>(i % 5000) * 20;
    if (!haveTile || !tile.Contains(lon, lat)) {
      tile = TileOf(lon, lat);
      haveTile = true;
      put(Word(kTagBlock)), put(Word(tile.west)), put(Word(tile.north)), put(Word(tile.east)), put(Word(tile.south));
      put(0);
    }
    if (i % 600 == 0) put(Word(kTagTimeMark)), put(1000 + i);
    TourPoint point{TourPoint::NoTime{}};
    point.flags = i;
    point.lon = lon;
    point.lat = lat;
    point.altitude = 50000 + static_cast<std::int32_t>(i % 1000) * 10;
    point.speed = static_cast<std::uint16_t>(i % 300);
    point.fixType = 3;
    point.satsUsed = 8;
    point.time = 1000 + i;
    const bool annotated = i % 250 == 0;
    if (annotated) point.flags |= kPointAnnotated;
    const std::uint32_t pointAt = at();
    std::uint8_t words[kTourPointBytes];
    point.Encode(words);
    chunk.insert(chunk.end(), words, words + sizeof words);
    if (annotated) {
      const WString name = WFormat("GC%05u", i);
      const WString& description = i % 1000 == 0 ? longText : WString(u"A short description of the cache");
      const std::uint32_t nameOffset = at() + 48 - pointAt;
      const std::uint32_t descriptionOffset = nameOffset + 12 + TextBlockLength(name.size());
      const std::vector<std::uint8_t> record =
          TourRecord::NamedSymbol("GeoCache", nameOffset, descriptionOffset).Encoded();
      chunk.insert(chunk.end(), record.begin(), record.end());
      const std::vector<std::uint8_t> n = EncodeTextBlock(kTagName, nameOffset, name);
      const std::vector<std::uint8_t> d = EncodeTextBlock(kTagDescription, descriptionOffset, description);
      chunk.insert(chunk.end(), n.begin(), n.end());
      chunk.insert(chunk.end(), d.begin(), d.end());
    }
    if (chunk.size() > (1 << 20)) flush();
  }
  flush();
  return offset;
}

}  // namespace qf
