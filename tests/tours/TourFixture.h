#pragma once
// Test support for tour files: a builder that lays out .TUR files word by
// word (any version, with or without property header, relocated and
// deleted points, deleted records, extra words, long text blocks), a device
// file system in a temporary folder with the fake platform installed, and a
// walker that records every handler call.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/DeviceFileSystem.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "tours/Tour.h"
#include "tours/TourFormat.h"
#include "tours/TourWalker.h"

namespace qf::testing {

// A point for fixtures: number n, position, altitude, speed; time and UTM
// words fixed so that files are reproducible.
TourPoint FixturePoint(std::uint32_t number, std::int32_t lon, std::int32_t lat,
                       std::int32_t altitude = kUnknownAltitude, std::uint16_t speed = 0, Seconds1980 time = 0);

class TourFileBuilder {
 public:
  TourFileBuilder() = default;

  // The program's own start: -3 time, property header, box, description
  // pointer (0), -5 9. The next entry is at offset 120.
  static TourFileBuilder Standard(Seconds1980 created = 1000, std::uint32_t colour = 0x0000FF, std::uint8_t visible = 1,
                                  bool cacheList = false, WStringView date = u"2009/03/23", TourBox box = {});
  // -3 time -5 version, no property header.
  static TourFileBuilder Bare(std::uint32_t version, Seconds1980 created = 1000);

  // --- raw ---
  TourFileBuilder& Word(std::uint32_t w);
  TourFileBuilder& Int(std::int32_t v) { return Word(static_cast<std::uint32_t>(v)); }
  TourFileBuilder& Bytes(const std::vector<std::uint8_t>& b);
  void Patch(std::uint32_t offset, std::uint32_t w);
  std::uint32_t WordAt(std::uint32_t offset) const;
  std::uint32_t Offset() const { return static_cast<std::uint32_t>(bytes_.size()); }
  // The layout version of the points and records that follow (set by Version).
  std::uint32_t layout = kWalkerStartVersion;

  // --- header records ---
  TourFileBuilder& Start(Seconds1980 time);  // -3 time
  TourFileBuilder& Properties(std::uint32_t colour, std::uint8_t visibleSaved, bool cacheList, WStringView date);
  TourFileBuilder& Box(const TourBox& box);
  TourFileBuilder& DescriptionPointer(std::uint32_t absoluteOffset);
  TourFileBuilder& Version(std::uint32_t version);  // -5 version; also sets layout

  // --- tags ---
  std::uint32_t Block(const TourBox& tile, std::uint32_t length = 0);  // returns its offset
  std::uint32_t BlockFor(std::int32_t lon, std::int32_t lat) { return Block(TileOf(lon, lat)); }
  TourFileBuilder& TimeMark(Seconds1980 time);
  TourFileBuilder& FixField(std::uint32_t value = 0);
  TourFileBuilder& End(std::uint32_t metres, std::uint32_t seconds, Seconds1980 endTime);
  // A text block at the end: tag, owner, length, text. Returns its offset.
  std::uint32_t Text(std::int32_t tag, std::uint32_t owner, WStringView text);
  // Appends the tour description and points the header's pointer at it.
  std::uint32_t Description(WStringView text);

  // --- points ---
  // A point in the current layout (flags as given); with bit 29 the extra
  // word follows. Returns the point's offset.
  std::uint32_t Point(const TourPoint& p, std::uint32_t extraWord = 0xE0E0E0E0);
  // An annotated point (bit 30 added) with its record; name and
  // description, when not empty, go into text blocks right after it and
  // the record's offset words point at them. Returns the point's offset.
  std::uint32_t Annotated(TourPoint p, TourRecord record, WStringView name = {}, WStringView description = {});
  // A named-symbol waypoint in the program's form (0xC0000FFF).
  std::uint32_t Waypoint(const TourPoint& p, std::string_view symbol, WStringView name = {},
                         WStringView description = {});
  // A point marked deleted (-10 with bits 29/30 from extraFlags); with bit 30
  // a record of the given type word follows.
  std::uint32_t DeletedPoint(std::uint32_t extraFlags = 0, std::uint32_t recordTypeWord = kNamedSymbolRecordWord);
  // A relocated point: bit 28 (and bit 30 when stubRecord, with a time-stamp
  // record after it); word 7 is patched by RelocatedCopy.
  std::uint32_t RelocatedStub(TourPoint p, bool stubRecord = false);
  // The -9 copy of a stub, here, with its record and texts; patches the
  // stub's word 7. Returns the copy's offset.
  std::uint32_t RelocatedCopy(std::uint32_t stubOffset, const TourPoint& p, TourRecord record, WStringView name = {},
                              WStringView description = {});

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> Cut(std::size_t size) const;

 private:
  void PlaceTexts(std::uint32_t pointOffset, std::uint32_t recordOffset, std::uint32_t typeWord, WStringView name,
                  WStringView description);
  std::vector<std::uint8_t> bytes_;
};

// Small files of every layout with every kind of entry: the seeds of the
// walk's fuzz target and a smoke test of the builder.
struct SampleTourFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::uint32_t points;  // points a walk reports
};
std::vector<SampleTourFile> SampleTourFiles();

// The fake platform with a device file system in a temporary folder.
class TourTestEnv {
 public:
  TourTestEnv();
  ~TourTestEnv();

  // Writes a file at a device path (folders created) and returns the path.
  WString Write(WStringView devicePath, const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> Read(WStringView devicePath) const;
  std::filesystem::path Host(WStringView devicePath) const;

  TempDir dir;
  DeviceFileSystem fs;
  FakePlatform platform;
};

// One handler call of a walk.
struct WalkEvent {
  enum Kind { Point, TimeMark, Start, End, Version, FixField, Record, Extra, Name, Description, Block };
  Kind kind = Point;
  std::uint32_t offset = 0;  // recordOffset at the call
  std::uint32_t value = 0;   // the tag's word, the extra word, the block length
  TourPoint point{TourPoint::NoTime{}};
  TourRecord record;
  WString text;         // text blocks: the whole text; records: the name
  WString description;  // records: the description
};

// Records every call; texts of records are read through ReadText.
class RecordingWalker : public TourWalker {
 public:
  using TourWalker::TourWalker;
  std::vector<WalkEvent> events;

  std::vector<TourPoint> Points() const;
  std::vector<TourRecord> Records() const;
  // One letter per call: P point, R record, X extra word, N name block,
  // D description block, B block, S start, V version, M time mark, F fix
  // field, E end.
  std::string Trace() const;

 protected:
  void OnPoint(const TourPoint& point) override;
  void OnTimeMark(Seconds1980 time) override;
  void OnStart(Seconds1980 time) override;
  void OnEnd(std::uint32_t metres, std::uint32_t seconds, Seconds1980 endTime) override;
  void OnVersion(std::uint32_t newVersion) override;
  void OnFixField(std::uint32_t value) override;
  std::uint32_t OnRecord(const TourRecord& record) override;
  void OnExtraWord(std::uint32_t word) override;
  std::uint32_t OnName(const TextBlockView& block) override;
  std::uint32_t OnDescription(const TextBlockView& block) override;
  std::uint32_t OnBlock(const BlockHeader& header, std::uint32_t offset) override;
};

}  // namespace qf::testing
