#pragma once
// The property a converted tour file must have: it walks to the same points
// as the original. Point by point: positions and the flag bits that are not
// layout bits equal; altitude and speed in the new units for files below
// version 7; times synthesised 3 s apart from the converter's counter below
// version 7 and equal from 7 on; UTM words equal from version 5 on; a
// relocated copy (-9 in its first word) numbered by its place; the
// annotated bit set exactly where a record survives, with the same symbol,
// type, data and texts. Header only, so that the fuzz targets use it too.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "tours/Tour.h"
#include "tours/TourFormat.h"
#include "tours/TourWalker.h"

namespace qf::testing {

struct SeenRecord {
  std::uint32_t typeWord = 0;
  std::vector<std::uint32_t> data;  // the words after the offsets
  std::string symbol;
  WString name, description;
  std::uint64_t nameAt = 0, descriptionAt = 0;  // the blocks' offsets; not compared
  bool operator==(const SeenRecord& o) const {
    return typeWord == o.typeWord && data == o.data && symbol == o.symbol && name == o.name &&
           description == o.description;
  }
};

struct SeenPoint {
  TourPoint point{TourPoint::NoTime{}};
  std::uint32_t version = 0;
  std::optional<std::uint32_t> extra;
  std::optional<SeenRecord> record;
  std::uint32_t offset = 0;  // where the walk read it (a relocated copy: the copy)
  bool copy = false;         // a relocated copy, read away from the walk's position
  // Every word of the point, the layout and what is attached.
  bool operator==(const SeenPoint& other) const {
    std::uint8_t a[kTourPointBytes], b[kTourPointBytes];
    point.Encode(a);
    other.point.Encode(b);
    return std::equal(a, a + kTourPointBytes, b) && version == other.version && extra == other.extra &&
           record == other.record;
  }
};

class PointCollector : public TourWalker {
 public:
  using TourWalker::TourWalker;
  std::vector<SeenPoint> points;

 protected:
  void OnPoint(const TourPoint& p) override {
    TourWalker::OnPoint(p);
    points.push_back({p, version, std::nullopt, std::nullopt, recordOffset, recordOffset != wholeEnd});
  }
  void OnExtraWord(std::uint32_t word) override {
    if (!points.empty()) points.back().extra = word;
  }
  std::uint32_t OnRecord(const TourRecord& record) override {
    // A record of the wrong length is no record of its point.
    if (!points.empty() && !points.back().record && record.wordCount == RecordLength(record.typeWord, version)) {
      SeenRecord r;
      r.typeWord = record.typeWord;
      std::uint32_t skip = 1;
      if (RecordsHaveOffsets(version))
        skip += ((record.typeWord & kRecordHasName) ? 1 : 0) + ((record.typeWord & kRecordHasDescription) ? 1 : 0);
      r.data.assign(record.words + skip, record.words + record.wordCount);
      r.symbol = std::string(record.SymbolName());
      if (record.nameOffset != 0) ReadText(record.nameOffset, r.name);
      if (record.descriptionOffset != 0) ReadText(record.descriptionOffset, r.description);
      r.nameAt = BlockOffset(recordOffset, record.nameOffset);
      r.descriptionAt = BlockOffset(recordOffset, record.descriptionOffset);
      points.back().record = std::move(r);
    }
    return TourWalker::OnRecord(record);
  }
};

// Where two walks differ first; empty when they are the same.
inline std::string FirstDifference(const std::vector<SeenPoint>& a, const std::vector<SeenPoint>& b) {
  if (a.size() != b.size()) return "point count " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const std::string at = "point " + std::to_string(i) + ": ";
    if (a[i].version != b[i].version) return at + "version";
    if (a[i].extra != b[i].extra) return at + "extra word";
    if (a[i].record.has_value() != b[i].record.has_value()) return at + "record presence";
    if (a[i].record) {
      if (a[i].record->name != b[i].record->name)
        return at + "name '" + ToUtf8(a[i].record->name) + "' vs '" + ToUtf8(b[i].record->name) + "'";
      if (a[i].record->description != b[i].record->description) return at + "description";
      if (!(a[i].record == b[i].record)) return at + "record";
    }
    return at + "point words (flags " + std::to_string(a[i].point.flags) + " vs " + std::to_string(b[i].point.flags) +
           ", lon " + std::to_string(a[i].point.lon) + " vs " + std::to_string(b[i].point.lon) + ", at " +
           std::to_string(a[i].offset) + " vs " + std::to_string(b[i].offset) + ")";
  }
  return {};
}

// The points of a tour file; nothing when it cannot be walked.
inline std::optional<std::vector<SeenPoint>> CollectPoints(WStringView path) {
  Tour tour(u"", WString(path));
  PointCollector walker(&tour);
  if (!walker.Walk()) return std::nullopt;
  return std::move(walker.points);
}

// Empty when converted walks to the points original promises (firstTime:
// the converter's time counter before the conversion); else the first
// difference.
inline std::string CompareConvertedPoints(const std::vector<SeenPoint>& original,
                                          const std::vector<SeenPoint>& converted, Seconds1980 firstTime) {
  if (original.size() != converted.size())
    return "point count " + std::to_string(original.size()) + " became " + std::to_string(converted.size());
  constexpr std::uint32_t kLayoutBits = kPointRelocated | kPointAnnotated | kPointExtraWord;
  Seconds1980 time = firstTime;
  for (std::size_t i = 0; i < original.size(); ++i) {
    const SeenPoint& o = original[i];
    const SeenPoint& c = converted[i];
    const std::string at = "point " + std::to_string(i) + ": ";
    if (c.version != kTourVersion) return at + "read in version " + std::to_string(c.version);
    if (o.point.lon != c.point.lon || o.point.lat != c.point.lat) return at + "position";
    const std::uint32_t flags =
        o.point.IsRelocatedCopy() ? static_cast<std::uint32_t>(i) & kPointNumberMask : o.point.flags & ~kLayoutBits;
    if ((c.point.flags & ~kLayoutBits) != flags) return at + "flags";
    const bool old = o.version < 7;
    std::int32_t altitude = o.point.altitude;
    if (old && altitude != kUnknownAltitude)
      altitude = static_cast<std::int32_t>(
          std::clamp<std::int64_t>(static_cast<std::int64_t>(altitude) * 100, INT32_MIN + 1, INT32_MAX));
    if (c.point.altitude != altitude) return at + "altitude";
    if (c.point.speed != static_cast<std::uint16_t>(old ? o.point.speed * 10u : o.point.speed)) return at + "speed";
    if (c.point.fixType != o.point.fixType || c.point.satsUsed != o.point.satsUsed) return at + "fix";
    if (old) {
      if (c.point.time != time) return at + "synthesised time";
      time += 3;
    } else if (c.point.time != o.point.time) {
      return at + "time";
    }
    if (o.version >= 5 && (c.point.easting != o.point.easting || c.point.northing != o.point.northing ||
                           c.point.zone != o.point.zone || c.point.band != o.point.band))
      return at + "UTM";
    if (c.extra != o.extra) return at + "extra word";
    if (((c.point.flags & kPointExtraWord) != 0) != c.extra.has_value()) return at + "extra word bit";
    if (((c.point.flags & kPointAnnotated) != 0) != c.record.has_value()) return at + "annotated bit";
    if (o.record.has_value() != c.record.has_value()) return at + "record";
    if (o.record) {
      const SeenRecord& orec = *o.record;
      const SeenRecord& crec = *c.record;
      std::uint32_t type = orec.typeWord;
      if (!RecordsHaveOffsets(o.version)) type &= ~(kRecordHasName | kRecordHasDescription);
      if (crec.typeWord != type) return at + "record type";
      if (crec.data != orec.data || crec.symbol != orec.symbol) return at + "record data";
      if (crec.name != orec.name)
        return at + "name text '" + ToUtf8(orec.name) + "' became '" + ToUtf8(crec.name) + "'";
      if (crec.description != orec.description)
        return at + "description text '" + ToUtf8(orec.description) + "' became '" + ToUtf8(crec.description) + "'";
    }
  }
  return {};
}

}  // namespace qf::testing
