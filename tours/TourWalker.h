#pragma once
// The sequential read of a tour file. A walk reads the file in windows of
// 65536 words (256 KiB), keeping every point with its record whole in the window, and
// hands each entry to a virtual handler; subclasses override the handlers
// they need (and call the base OnPoint first, which gathers the statistics).
// A walk that only shows its statistics may gather them faster
// (GatherForDisplay).
//
// Everything taken from the file is checked before use: a truncated,
// corrupted or hostile file ends the walk early (truncated is then set) but
// never makes it read outside the file or its window. Memory does not grow
// with the file: one window per walker.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "geo/GeoPoint.h"
#include "geo/ShownTrackLength.h"
#include "platform/DeviceFile.h"
#include "platform/Text.h"
#include "tours/Tour.h"
#include "tours/TourFormat.h"

namespace qf {

// The five words after a -6 tag.
struct BlockHeader {
  std::int32_t west = 0;
  std::int32_t north = 0;
  std::int32_t east = 0;
  std::int32_t south = 0;
  std::uint32_t length = 0;  // bytes of the block after its 24-byte header; 0 while last
};

// A -7 or -8 text block as the walk meets it.
struct TextBlockView {
  std::int32_t tag = 0;
  std::uint32_t owner = 0;   // its own offset relative to its point; 0 for header blocks
  std::uint32_t length = 0;  // bytes of the text area
  std::uint64_t offset = 0;  // file offset of the tag
  // The part of the text area that lies in the window (all of it unless the
  // block is longer than the window; ReadBlockText gets the rest).
  std::span<const std::uint8_t> text;
  std::uint32_t wordsLeft = 0;  // words after the tag in the window
  // Words of the whole block after the tag: 2 + length / 4.
  std::uint64_t Words() const { return 2 + static_cast<std::uint64_t>(length / 4); }
};

// The statistics a walk gathers over its points (the base OnPoint), kept
// apart so that a run of points can gather them in a local copy.
class TourWalker;

class WalkStatistics {
 public:
  std::uint32_t pointCount = 0;
  double distance = 0;  // metres
  std::int32_t minAltitude = 2147483647;
  std::int32_t maxAltitude = kUnknownAltitude;
  std::uint32_t minSpeed = 2147483647;
  std::uint32_t maxSpeed = 0;
  std::int32_t descent = 0;  // altitude units of the file's version
  std::int32_t ascent = 0;
  double lastStep = 0;  // metres between the last two points

 private:
  friend class TourWalker;

  // Adds a point. When counted, its step from the previous point,
  // stepOf(here, previous), adds to the distance; climbs of more than
  // climbThreshold (altitude units) add to ascent or descent.
  template <class StepOf>
  void AddPoint(bool counted, GeoPoint here, std::int32_t altitude, std::uint16_t speed, std::int64_t climbThreshold,
                StepOf&& stepOf) {
    Begin(here, altitude);
    if (counted) {
      const double d = stepOf(here, previous_);
      lastStep = d;
      distance += d;
    }
    previous_ = here;
    AddClimbAndRanges(altitude, speed, climbThreshold);
  }
  // The first point is its own previous point.
  void Begin(GeoPoint here, std::int32_t altitude) {
    if (!havePrevious_) {
      previous_ = here;
      referenceAltitude_ = altitude;
      havePrevious_ = true;
    }
  }
  // All of AddPoint but the step.
  void AddClimbAndRanges(std::int32_t altitude, std::uint16_t speed, std::int64_t climbThreshold) {
    AddClimb(altitude, climbThreshold);
    minAltitude = std::min(minAltitude, altitude);
    maxAltitude = std::max(maxAltitude, altitude);
    minSpeed = std::min<std::uint32_t>(minSpeed, speed);
    maxSpeed = std::max<std::uint32_t>(maxSpeed, speed);
    ++pointCount;
  }
  // AddClimbAndRanges for n points at once, given the ranges of their
  // altitudes and speeds: the climbs one by one (altitudeAt(i) for point i)
  // unless every altitude stays within the threshold of the reference (then
  // none of them climbs).
  template <class AltitudeAt>
  void AddClimbsAndRanges(std::int32_t low, std::int32_t high, std::uint16_t slow, std::uint16_t fast, std::size_t n,
                          std::int64_t climbThreshold, AltitudeAt&& altitudeAt) {
    if (high > referenceAltitude_ + climbThreshold || low < referenceAltitude_ - climbThreshold) {
      // AddClimb changes nothing for an altitude within the band around the
      // reference: only those outside it go through it.
      std::int64_t top = referenceAltitude_ + climbThreshold, bottom = referenceAltitude_ - climbThreshold;
      for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t altitude = altitudeAt(i);
        const std::int64_t a = altitude;
        if (a > top || a < bottom) {
          AddClimb(altitude, climbThreshold);
          top = referenceAltitude_ + climbThreshold;
          bottom = referenceAltitude_ - climbThreshold;
        }
      }
    }
    minAltitude = std::min(minAltitude, low);
    maxAltitude = std::max(maxAltitude, high);
    minSpeed = std::min<std::uint32_t>(minSpeed, slow);
    maxSpeed = std::max<std::uint32_t>(maxSpeed, fast);
    pointCount += static_cast<std::uint32_t>(n);
  }
  void AddClimb(std::int32_t altitude, std::int64_t climbThreshold) {
    const std::int64_t a = altitude;
    if (a > referenceAltitude_ + climbThreshold) {
      ascent = Wrap(static_cast<std::int64_t>(ascent) + (a - referenceAltitude_));
      referenceAltitude_ = altitude;
    }
    if (a < referenceAltitude_ - climbThreshold) {
      descent = Wrap(static_cast<std::int64_t>(descent) + (referenceAltitude_ - a));
      referenceAltitude_ = altitude;
    }
  }

  // Sums wrap around 32 bits.
  static std::int32_t Wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

  bool havePrevious_ = false;
  GeoPoint previous_;
  std::int32_t referenceAltitude_ = 0;
};

class TourWalker : public WalkStatistics {
 public:
  static constexpr std::size_t kWindowWords = 65536;
  static constexpr std::size_t kWindowBytes = kWindowWords * 4;
  // Words kept ahead of the entry being handled: the longest point with
  // extra word and record (9 + 1 + 12).
  static constexpr std::size_t kLookAheadWords = 22;

  // Opens the tour's file when it is not open and then closes it again when
  // the walker goes.
  explicit TourWalker(Tour* walkedTour);
  virtual ~TourWalker();  // slot 0
  TourWalker(const TourWalker&) = delete;
  TourWalker& operator=(const TourWalker&) = delete;

  // Walks the whole file, or up to the point whose first word (byNumber)
  // or whose count equals stopAt when it is non-zero. True when the file
  // was read (also when it ended early); false when it could not be opened
  // or is not a tour file. The file stays open in the tour's fileHandle.
  bool Walk(std::uint32_t stopAt = 0, bool byNumber = false);

  // --- state (public: the statistics are what most callers want) ---
  std::uint32_t version = kWalkerStartVersion;  // set by each -5 tag
  // Offset of the entry being handled; of the point (or its relocated copy)
  // while its record is handled, so that text offsets resolve against it.
  std::uint32_t recordOffset = 0;
  Tour* tour = nullptr;
  // (the statistics: see WalkStatistics)
  TourPoint current{TourPoint::NoTime{}};  // the point being reported
  std::uint32_t running = 0;
  bool ownsFile = false;
  // The walk stopped at an entry the file does not hold whole (cut or
  // broken file), or at an offset a 32-bit offset cannot reach.
  bool truncated = false;
  // Offset after the last entry the walk read whole (the file's size when
  // it ended cleanly); where a writer may append after an interruption.
  std::uint64_t wholeEnd = 0;

 protected:
  // Handlers, with the tag word each one handles. Tag handlers get the
  // words after the tag.
  virtual void OnPoint(const TourPoint& point);              // statistics
  virtual void OnTimeMark(Seconds1980 time) { (void)time; }  // -2
  virtual void OnStart(Seconds1980 time) { (void)time; }     // -3
  // -1, the end of a recording.
  virtual void OnEnd(std::uint32_t metres, std::uint32_t seconds, Seconds1980 endTime) {
    (void)metres, (void)seconds, (void)endTime;
  }
  virtual void OnVersion(std::uint32_t newVersion);              // sets version here and in the tour
  virtual void OnFixField(std::uint32_t value) { (void)value; }  // -4
  // The record after an annotated point (not called for deleted
  // records); returns the words to step over, normally RecordLength.
  virtual std::uint32_t OnRecord(const TourRecord& record);
  virtual void OnExtraWord(std::uint32_t word) { (void)word; }  // after a bit-29 point
  // -7 and -8 blocks; return the words consumed after the tag
  // (the base: the whole block). A result beyond the window seeks.
  virtual std::uint32_t OnName(const TextBlockView& block);
  virtual std::uint32_t OnDescription(const TextBlockView& block);
  // -6 at offset; the result (1 = enter) is not used.
  virtual std::uint32_t OnBlock(const BlockHeader& header, std::uint32_t offset);

  // For a subclass that does not override OnPoint and whose statistics are
  // only shown, never stored or used to guide (quillfer-tool info): the
  // distance is then summed by ShownTrackLength, and runs of points without
  // record, extra word or relocation are gathered in one loop without
  // OnPoint (a walk with stopAt still hands every point). Call before Walk.
  void GatherForDisplay() { forDisplay_ = true; }

  // --- for handlers ---

  // The tour's open file during a walk.
  DeviceFile& File() { return tour->fileHandle; }
  // Size of the walked file when the walk started.
  std::uint64_t FileSize() const { return fileSize_; }
  // Reads the text of the block at recordOffset + relativeOffset (a
  // TourRecord's name or description offset), from the window when it
  // holds the whole block. False and empty text when there is no valid
  // block there. The file position is kept.
  bool ReadText(std::uint32_t relativeOffset, WString& text);
  // The whole text of a block the walk is handling, also past the window.
  bool ReadBlockText(const TextBlockView& block, WString& text);
  // Reads bytes of the walked file at an absolute offset, checked against
  // its size; the file position is kept.
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size);
  // The bytes at an absolute offset when the window holds all of them
  // (valid until the handler returns), else an empty span.
  std::span<const std::uint8_t> WindowBytes(std::uint64_t offset, std::size_t size) const {
    if (offset < windowStart_ || offset - windowStart_ > windowBytes_ || windowBytes_ - (offset - windowStart_) < size)
      return {};
    return {window_.get() + (offset - windowStart_), size};
  }

 private:
  bool Refill();
  void Skip(std::uint64_t words);
  std::uint32_t At(std::size_t word) const { return LoadWord(window_.get() + (head_ + word) * 4); }
  std::size_t Available() const { return windowBytes_ / 4 - head_; }
  std::int64_t ClimbThreshold() const { return version >= 7 ? 2500 : 25; }  // 25 m
  bool HandleEntry(std::uint32_t w);
  bool HandleRelocated(std::uint32_t w);
  bool HandlePoint(std::uint32_t w);
  bool GatherPlainPoints();

  // On the heap (walkers live on the stack of any thread), as large as the
  // walked file needs, up to kWindowBytes.
  std::unique_ptr<std::uint8_t[]> window_;
  std::size_t windowCapacity_ = 0;
  std::size_t windowBytes_ = 0;     // valid bytes in the window
  std::size_t head_ = 0;            // word index of the entry being handled
  std::uint64_t windowStart_ = 0;   // file offset of window_[0]
  std::uint64_t readPosition_ = 0;  // file offset of the next read
  std::uint64_t fileSize_ = 0;
  bool atEnd_ = false;          // the last read returned nothing
  std::uint32_t reported_ = 0;  // points handed to OnPoint by this walk (for stopAt)

  bool forDisplay_ = false;
  ShownTrackLength shownLength_;
  // The columns of a batch of plain points (GatherPlainPoints), kept with
  // the walker so that no walk clears them per run.
  struct PlainBatch;
  std::unique_ptr<PlainBatch> batch_;
};

}  // namespace qf
