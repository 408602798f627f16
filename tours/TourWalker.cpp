/*
 * Reads a tour file from front to back as 4-byte words and passes its points, records, text blocks
 * and tags to virtual-style On handlers while distance, climbs and ranges add up in the
 * WalkStatistics part. Walk drives it: Refill slides a window over the file, HandleEntry takes the
 * entry at head_, and Skip moves past it. Walks for display take runs of plain points through
 * GatherPlainPoints instead, without calling OnPoint. The version met so far sets the size of
 * points and records, so entries must be taken in file order. Walk holds the tour's lock
 * throughout, and handlers find the entry's file offset in recordOffset.
 */
#include "tours/TourWalker.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "geo/Geo.h"
#include "platform/Services.h"
#include "platform/WidestVectors.h"

// The gather loop is built for AVX2 too (chosen when the program is loaded):
// its columns and ranges then take fewer instructions than with SSE2.

namespace qf {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Read-write as the walk's handlers may patch the file; a file the user may
// only read is still walked.
DeviceFile OpenForWalk(const Tour& tour) {
  DeviceFile f = OpenTourFile(tour.path, FileOpen::ReadWrite);
  if (!f.IsOpen()) f = OpenTourFile(tour.path, FileOpen::ReadWrite);
  // The last resort is read-only; the walk itself needs no more than that. If this fails too, the
  // caller gets a closed file and has to test for it.
  if (!f.IsOpen()) f = OpenTourFile(tour.path, FileOpen::Read);
  return f;
}

}  // namespace

TourWalker::TourWalker(Tour* walkedTour) : tour(walkedTour) {
  if (!tour) return;
  Guard g(tour->lock);
  // A handle that is already open belongs to someone else. ownsFile records who opened it, so the
  // destructor closes the handle only when this walker did.
  if (!tour->fileHandle.IsOpen()) {
    tour->fileHandle = OpenForWalk(*tour);
    ownsFile = true;
  }
}

TourWalker::~TourWalker() {
  if (tour && ownsFile) {
    Guard g(tour->lock);
    tour->fileHandle.Close();
  }
}

bool TourWalker::Refill() {
  // Everything before head_ has been consumed. With head_ at 10 words and 100 bytes in the window,
  // 40 bytes are dropped, 60 move to the front, and windowStart_ grows by 40 so that file offsets
  // still come out right.
  const std::size_t keepFrom = std::min(head_ * 4, windowBytes_);
  const std::size_t keep = windowBytes_ - keepFrom;
  // The two ranges can overlap, which memmove allows and memcpy does not.
  if (keep && keepFrom) std::memmove(window_.get(), window_.get() + keepFrom, keep);
  windowStart_ += keepFrom;
  windowBytes_ = keep;
  head_ = 0;
  std::size_t got = 0;
  const std::size_t room = windowCapacity_ - keep;
  if (room == 0) return true;
  // A failed read counts as the end of the file: nothing is added, and atEnd_ keeps Walk from
  // asking for more.
  if (readPosition_ >= fileSize_ || !File().ReadAt(readPosition_, window_.get() + keep, room, &got)) got = 0;
  readPosition_ += got;
  windowBytes_ += got;
  if (got == 0) atEnd_ = true;
  return got != 0;
}

void TourWalker::Skip(std::uint64_t words) {
  // The usual case: the entry ends within the window, and only head_ moves.
  if (words <= Available()) {
    head_ += static_cast<std::size_t>(words);
    return;
  }
  // Past the window (a long text block): seek over the rest.
  const std::uint64_t target = windowStart_ + 4ull * head_ + 4ull * words;
  // Window and read position both jump to the target and the window is left empty, so the next
  // Refill reads from there. With windowStart_ 4096, head_ 10 and 5000 words to skip, the target
  // is 4096 + 40 + 20000 = 24136.
  windowStart_ = target;
  readPosition_ = target;
  windowBytes_ = 0;
  head_ = 0;
  if (target >= fileSize_) atEnd_ = true;
  // Ending exactly at the file's end is a complete entry; only going beyond it is a truncation.
  if (target > fileSize_) truncated = true;  // the entry runs past the end
}

// A batch of plain points: whether their steps count (counted[i + 1] for
// point i). Positions, altitudes and speeds are taken where they lie in the
// window.
struct TourWalker::PlainBatch {
  static constexpr std::size_t kPoints = 128;
  // Slot 0 stays free for the point before the batch, so that point i has its flag at i + 1.
  bool counted[kPoints + 1];
};

// A run of plain points (flag bits 28-30 clear: no relocation, extra word or
// record; tags and deleted points have them set), each with the look-ahead
// in the window and at an offset 32 bits reach, gathered without OnPoint
// into local copies of the statistics. False when the entry at head_ is not
// such a point. Defined before Walk, its caller: clang wants the clones
// declared before the first use.
QF_WIDEST_VECTORS bool TourWalker::GatherPlainPoints() {
  constexpr std::uint32_t kNotPlain = kPointRelocated | kPointExtraWord | kPointAnnotated;
  constexpr std::size_t kBatch = PlainBatch::kPoints;
  // The last file offset at which an entry and its look-ahead still fit in 32 bits, the same limit
  // that Walk applies to single entries.
  const std::uint64_t lastEntry = UINT32_MAX - 4ull * kLookAheadWords;
  if (Available() < kLookAheadWords || windowStart_ > lastEntry) return false;
  // The first word index at which a point may no longer start: the look-ahead must lie in the
  // window and the offset stay within lastEntry. With 100 words and a look-ahead of 16, for
  // instance, end is 85, as a point at 84 still has its 16 words.
  const std::size_t end = static_cast<std::size_t>(
      std::min<std::uint64_t>(windowBytes_ / 4 - kLookAheadWords + 1, (lastEntry - windowStart_) / 4 + 1));
  const std::size_t words = PointWords(version);
  const std::int64_t climb = ClimbThreshold();
  const std::uint8_t* const window = window_.get();
  // Allocated at the first use and kept for the later runs of this walker.
  if (!batch_) batch_ = std::make_unique<PlainBatch>();
  PlainBatch& batch = *batch_;
  // Copies only the statistics part of the walker. The loop works on this copy, and nothing is
  // written back unless at least one point was gathered.
  WalkStatistics tally = *this;
  ShownTrackLength length = shownLength_;
  const std::size_t first = head_;
  std::size_t at = head_;
  while (at < end) {
    // The batch's points: as many plain ones as follow, found (with their
    // counted flags) four at a time; then their columns, without a test
    // per point. The flags lie in the top byte of a point's first word.
    const std::size_t room = std::min(kBatch, (end - at + words - 1) / words);
    constexpr std::uint8_t kNotPlainTop = kNotPlain >> 24;
    constexpr std::uint8_t kSegmentStartTop = kPointSegmentStart >> 24;
    // The fourth byte of a point's first word, which is its top byte because the file stores words
    // with the low byte first.
    const auto topAt = [&](std::size_t i) { return window[(at + i * words) * 4 + 3]; };
    std::size_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // The four top bytes side by side in one word, and so the four flags.
      constexpr std::uint32_t kEachByte = 0x01010101;
      for (; n + 4 <= room; n += 4) {
        const std::uint32_t tops =
            topAt(n) | topAt(n + 1) << 8 | topAt(n + 2) << 16 | static_cast<std::uint32_t>(topAt(n + 3)) << 24;
        // One plain-test for four points: the mask is repeated in each byte, so a set bit in any
        // of them ends the fast loop.
        if (tops & kNotPlainTop * kEachByte) break;
        // Leaves 1 in the byte of a point without the segment-start flag and 0 in the others; the
        // division moves the flag bit down to bit 0 of its byte. If the flag were 0x80 and only
        // the first point had it, 0x80808000 / 0x80 gives 0x01010100. The bytes must be exactly 0
        // or 1, since they are copied into bools.
        const std::uint32_t counted = (~tops & kSegmentStartTop * kEachByte) / kSegmentStartTop;
        std::memcpy(batch.counted + n + 1, &counted, 4);
      }
    }
    // The same test without relying on byte order. After the loop above it finds nothing to do:
    // either fewer than four points are left or the group holds one that is not plain.
    for (; n + 4 <= room; n += 4) {
      const std::uint8_t top[4] = {topAt(n), topAt(n + 1), topAt(n + 2), topAt(n + 3)};
      if ((top[0] | top[1] | top[2] | top[3]) & kNotPlainTop) break;
      for (std::size_t j = 0; j < 4; ++j) batch.counted[n + 1 + j] = !(top[j] & kSegmentStartTop);
    }
    // Takes the rest one at a time, including the plain points that stand before the first other
    // one in a broken group.
    for (; n < room && !(topAt(n) & kNotPlainTop); ++n) batch.counted[n + 1] = !(topAt(n) & kSegmentStartTop);
    if (n == 0) break;
    // The pointer is into the window, so nothing in this loop may refill or move the window.
    const std::uint8_t* const points = window + at * 4;
    const auto altitudeOf = [&](std::size_t i) { return LoadInt(points + i * 4 * words + 12); };
    const auto speedOf = [&](std::size_t i) {
      return static_cast<std::uint16_t>(LoadWord(points + i * 4 * words + 16));
    };
    // The ranges start from the batch's first point, not from zero, which could lie outside the
    // real values.
    std::int32_t low = altitudeOf(0), high = low;
    std::uint16_t slow = speedOf(0), fast = slow;
    for (std::size_t i = 1; i < n; ++i) {
      low = std::min(low, altitudeOf(i));
      high = std::max(high, altitudeOf(i));
      slow = std::min(slow, speedOf(i));
      fast = std::max(fast, speedOf(i));
    }
    const auto positionOf = [&](std::size_t i) {
      const std::uint8_t* q = points + i * 4 * words;
      return GeoPoint{LoadInt(q + 4), LoadInt(q + 8)};
    };
    // At the start of a track there is no previous point to measure from, so the first point of
    // the batch sets the statistics up.
    if (!tally.havePrevious_) tally.Begin(positionOf(0), altitudeOf(0));
    double last = tally.lastStep;  // a local: the tally stays in registers
    // Sums the steps from previous_ through the batch's n points. The positions are read in place:
    // they begin 4 bytes into a point and repeat every 4 * words bytes.
    tally.distance += length.SumLaidOut(tally.previous_, points + 4, 4 * words, n, batch.counted, last);
    tally.lastStep = last;
    // The next batch, or the next single point in OnPoint, measures its first step from here.
    tally.previous_ = positionOf(n - 1);
    tally.AddClimbsAndRanges(low, high, slow, fast, n, climb, altitudeOf);
    at += n * words;
    if (n < kBatch) break;  // a point that is not plain, or the window's end
  }
  // Nothing was consumed, so Walk has to pass this entry to HandleEntry; returning true here would
  // make it loop forever.
  if (at == first) return false;
  // Assigns the base part only, leaving the window, the position and the rest of the walker as
  // they are.
  static_cast<WalkStatistics&>(*this) = tally;
  shownLength_ = length;
  // Keeps the count of points equal to what HandlePoint would have reached.
  reported_ += static_cast<std::uint32_t>((at - first) / words);
  // Only the last gathered point is decoded, so current is the same as after a point-by-point
  // walk.
  current = TourPoint::DecodeVersion(window + (at - words) * 4, version);
  head_ = at;
  const std::uint64_t after = windowStart_ + 4ull * head_;
  if (after <= fileSize_) wholeEnd = after;
  return true;
}

bool TourWalker::Walk(std::uint32_t stopAt, bool byNumber) {
  if (!tour) {
    MessageBoxRequest box;
    box.text = u"tourmap==NULL";
    box.setForeground = true;
    box.topMost = true;
    ShowMessage(box);
    return false;
  }
  // The walker can be used again: statistics, length state and counters start afresh with each
  // walk.
  static_cast<WalkStatistics&>(*this) = WalkStatistics();
  shownLength_ = ShownTrackLength();
  running = 1;
  truncated = false;
  reported_ = 0;

  // Held until the walk returns. The mutex is recursive, so a handler on this thread may lock the
  // tour again.
  Guard g(tour->lock);
  // Any open handle is replaced, so the walk starts with a fresh one and measures the size from
  // it.
  tour->fileHandle.Close();
  tour->fileHandle = OpenForWalk(*tour);
  if (!tour->fileHandle.IsOpen()) return false;
  fileSize_ = tour->fileHandle.Size().value_or(0);
  // A small file is read whole into a window of its size.
  constexpr std::uint64_t kPage = 4096;
  // Rounds up to whole pages and always beyond the file's size: 5000 bytes give 8192, and exactly
  // 4096 also give 8192. Larger files are limited to kWindowBytes.
  const std::size_t capacity =
      static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, (fileSize_ + kPage) & ~(kPage - 1)));
  // The window only grows, so a later walk of a smaller file uses the buffer again.
  if (capacity > windowCapacity_) {
    window_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    windowCapacity_ = capacity;
  }
  windowStart_ = readPosition_ = 0;
  windowBytes_ = head_ = 0;
  atEnd_ = false;
  recordOffset = 0;
  wholeEnd = 0;
  Refill();
  // A file that does not begin with the start tag is no tour; its handle is closed, and no handler
  // has been called.
  if (Available() < 1 || At(0) != Word(kTagStart)) {
    tour->fileHandle.Close();
    return false;
  }

  while (running) {
    // Refills until the look-ahead is there or the file has ended. Near the end entries are
    // handled with fewer words, which is why HandleEntry tests Available for each kind.
    if (Available() < kLookAheadWords && !atEnd_) {
      Refill();
      continue;
    }
    if (Available() == 0) break;
    // Not used with a stop, since a batch could run past the point at which to stop.
    if (forDisplay_ && stopAt == 0 && GatherPlainPoints()) continue;
    const std::uint64_t entry = windowStart_ + 4ull * head_;
    if (entry > UINT32_MAX - 4ull * kLookAheadWords) {
      truncated = true;  // beyond what 32-bit offsets can reach
      break;
    }
    recordOffset = static_cast<std::uint32_t>(entry);
    const std::uint32_t w = At(0);
    // False means that the entry is cut off by the end of the file. The break comes before
    // wholeEnd is set, so wholeEnd stays at the end of the last complete entry.
    if (!HandleEntry(w)) {
      truncated = true;
      break;
    }
    const std::uint64_t after = windowStart_ + 4ull * head_;
    if (after <= fileSize_) wholeEnd = after;
    // Tested after the entry was handled, so the one that matches is included. With byNumber its
    // first word must equal stopAt; otherwise the count of points does, so 3 stops after the
    // third.
    if (stopAt != 0 && (byNumber ? w == stopAt : reported_ == stopAt)) running = 0;
  }
  // After the walk recordOffset is the place where reading stopped rather than the last entry's
  // start, capped at the largest 32-bit value.
  recordOffset = static_cast<std::uint32_t>(std::min<std::uint64_t>(windowStart_ + 4ull * head_, UINT32_MAX));
  // The handle stays open with its position at the end of the file.
  tour->fileHandle.Seek(0, SeekOrigin::End);
  return true;
}

bool TourWalker::HandleEntry(std::uint32_t w) {
  // Tags are negative numbers while points and their flags are read from the same word, so the
  // tags have to be sorted out before the flag tests below.
  const std::int32_t tag = static_cast<std::int32_t>(w);
  switch (tag) {
    case kTagEnd:
      if (Available() < 4) return false;
      // Handlers are called before Skip, because At counts from head_; skipping first would show
      // them the next entry.
      OnEnd(At(1), At(2), At(3));
      Skip(4);
      return true;
    case kTagVersion:
    case kTagFixField:
    case kTagTimeMark:
    case kTagStart: {
      if (Available() < 2) return false;
      const std::uint32_t value = At(1);
      if (tag == kTagVersion)
        OnVersion(value);
      else if (tag == kTagFixField)
        OnFixField(value);
      else if (tag == kTagTimeMark)
        OnTimeMark(value);
      else
        OnStart(value);
      Skip(2);
      return true;
    }
    case kTagName:
    case kTagDescription: {
      if (Available() < 3) return false;
      TextBlockView block;
      // A text block is three header words (tag, owner, length in bytes) followed by the text.
      block.tag = tag;
      block.owner = At(1);
      block.length = At(2);
      block.offset = windowStart_ + 4ull * head_;
      block.wordsLeft = static_cast<std::uint32_t>(Available() - 1);
      const std::size_t textAt = (head_ + 3) * 4;
      // The text may reach beyond the window, so block.text can be shorter than block.length;
      // ReadBlockText then goes to the file.
      const std::size_t inWindow = windowBytes_ > textAt ? windowBytes_ - textAt : 0;
      block.text = std::span<const std::uint8_t>(window_.get() + textAt, std::min<std::size_t>(inWindow, block.length));
      // The handler returns how many words follow the tag, and the walk moves on by that many plus
      // one for the tag. Skip seeks when this leads out of the window.
      const std::uint32_t used = tag == kTagName ? OnName(block) : OnDescription(block);
      Skip(1ull + used);
      return true;
    }
    case kTagBlock: {
      if (Available() < 6) return false;
      BlockHeader header;
      header.west = static_cast<std::int32_t>(At(1));
      header.north = static_cast<std::int32_t>(At(2));
      header.east = static_cast<std::int32_t>(At(3));
      header.south = static_cast<std::int32_t>(At(4));
      header.length = At(5);
      OnBlock(header, recordOffset);
      Skip(6);
      return true;
    }
    case kTagRelocated: {
      // The place of something moved elsewhere: its words are followed by a record whose first
      // word tells its length. Both are passed over without a handler.
      const std::uint32_t words = RelocatedWords(version);
      if (Available() < words + 1) return false;
      Skip(words + static_cast<std::uint64_t>(RecordLength(At(words), version)));
      return true;
    }
    default: break;
  }
  if (IsDeletedPoint(w)) {
    // Words are added up in the order in which they are stored: the point, an extra word if
    // flagged, then a record whose length word sits at the sum so far.
    std::uint64_t words = RelocatedWords(version);
    if (w & kPointExtraWord) ++words;
    if (w & kPointAnnotated) {
      if (Available() < words + 1) return false;
      words += RecordLength(At(static_cast<std::size_t>(words)), version);
    }
    Skip(words);
    return true;
  }
  if (w & kPointRelocated) return HandleRelocated(w);
  return HandlePoint(w);
}

bool TourWalker::HandleRelocated(std::uint32_t w) {
  // A relocated point keeps its place in the track order, but its contents are read from a copy
  // elsewhere in the file.
  const std::uint32_t words = RelocatedWords(version);
  if (Available() < words + ((w & kPointAnnotated) ? 1 : 0)) return false;
  const std::uint64_t step = words + ((w & kPointAnnotated) ? RecordLength(At(words), version) : 0);

  // The copy: its point words, then its record, both checked against the file.
  const std::int64_t copyAt = static_cast<std::int64_t>(recordOffset) + static_cast<std::int32_t>(At(7));
  // Room for up to nine point words and the longest record.
  std::uint8_t copy[4 * 9 + 4 * kMaxRecordWords];
  const std::size_t pointBytes = 4u * words;
  // The 4 extra bytes are the record's first word, which gives the length needed for the second
  // read.
  bool readable = copyAt >= 0 && ReadAt(static_cast<std::uint64_t>(copyAt), copy, pointBytes + 4);
  std::uint32_t recordWords = 0;
  if (readable) {
    recordWords = RecordLength(LoadWord(copy + pointBytes), version);
    readable =
        ReadAt(static_cast<std::uint64_t>(copyAt) + pointBytes + 4, copy + pointBytes + 4, 4u * (recordWords - 1));
  }
  // A copy that is unreadable or deleted is left out of the count and the handlers, but the walk
  // still goes on behind the place.
  if (readable && !IsDeletedPoint(LoadWord(copy))) {
    ++reported_;
    const std::uint32_t saved = recordOffset;
    // Handlers see the copy's offset, because ReadText resolves text offsets relative to
    // recordOffset. The old value must be put back afterwards.
    recordOffset = static_cast<std::uint32_t>(copyAt);
    current = TourPoint::DecodeVersion(copy, words == 8 ? 6 : kTourVersion);
    OnPoint(current);
    TourRecord record;
    if (TourRecord::Decode(std::span<const std::uint8_t>(copy + pointBytes, 4u * recordWords), version, record) &&
        !record.Deleted())
      OnRecord(record);
    recordOffset = saved;
  }
  // Moves past the place in the track, not past the copy.
  Skip(step);
  return true;
}

bool TourWalker::HandlePoint(std::uint32_t w) {
  const std::uint32_t words = PointWords(version);
  if (Available() < words) return false;
  // The point is counted and reported even if its extra word or record turns out to be cut off
  // below.
  ++reported_;
  current = TourPoint::DecodeVersion(window_.get() + head_ * 4, version);
  OnPoint(current);
  std::uint64_t step = words;
  if (w & kPointExtraWord) {
    if (Available() < step + 1) {
      // Steps over the part already handled before reporting the cut, so Walk's final recordOffset
      // lies behind the point.
      Skip(step);
      return false;
    }
    OnExtraWord(At(static_cast<std::size_t>(step)));
    ++step;
  }
  if (w & kPointAnnotated) {
    if (Available() < step + 1) {
      Skip(step);
      return false;
    }
    // The record's first word tells its type and, with the version, its length including that
    // word.
    const std::uint32_t typeWord = At(static_cast<std::size_t>(step));
    const std::uint32_t recordWords = RecordLength(typeWord, version);
    if (Available() < step + recordWords) {
      Skip(step);
      return false;
    }
    if (typeWord & kRecordDeleted) {
      // A deleted record still takes up its words, so it is stepped over without being decoded.
      step += recordWords;
    } else {
      TourRecord record;
      TourRecord::Decode(std::span<const std::uint8_t>(window_.get() + (head_ + step) * 4, 4u * recordWords), version,
                         record);
      // The handler's return value decides how far the walk moves; one that returns something
      // other than the record's length makes it resume elsewhere.
      step += OnRecord(record);
    }
  }
  Skip(step);
  return true;
}

// --- base handlers ------------------------------------------------------------

void TourWalker::OnPoint(const TourPoint& p) {
  // The step to a segment's first point is a gap and adds no distance. In a relocated copy the
  // flag is not taken as a segment start.
  const bool counted = p.IsRelocatedCopy() || !(p.flags & kPointSegmentStart);
  const GeoPoint here{p.lon, p.lat};
  // Display walks measure with shownLength_, the same state that GatherPlainPoints carries on, so
  // single points and batches can alternate within one track.
  if (forDisplay_)
    AddPoint(counted, here, p.altitude, p.speed, ClimbThreshold(),
             [this](GeoPoint a, GeoPoint b) { return shownLength_.Step(a, b); });
  else
    AddPoint(counted, here, p.altitude, p.speed, ClimbThreshold(),
             [](GeoPoint a, GeoPoint b) { return GeoDistance(a, b); });
}

void TourWalker::OnVersion(std::uint32_t newVersion) {
  // Takes effect from the next entry on, as PointWords, RelocatedWords and RecordLength are asked
  // with this version each time.
  version = newVersion;
  if (tour) tour->version = newVersion;
}

// The base handler ignores the contents and only returns the length, so that the walk steps over
// the whole record.
std::uint32_t TourWalker::OnRecord(const TourRecord& record) { return RecordLength(record.typeWord, version); }

std::uint32_t TourWalker::OnName(const TextBlockView& block) { return static_cast<std::uint32_t>(block.Words()); }

std::uint32_t TourWalker::OnDescription(const TextBlockView& block) {
  return static_cast<std::uint32_t>(block.Words());
}

std::uint32_t TourWalker::OnBlock(const BlockHeader&, std::uint32_t) { return 1; }

// --- helpers for handlers -----------------------------------------------------

bool TourWalker::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  // Subtracting after the offset test avoids the overflow that offset + size could have. In a
  // 100-byte file, 4 bytes at 98 are refused because only 2 remain.
  if (!tour || !tour->fileHandle.IsOpen() || offset > fileSize_ || fileSize_ - offset < size) return false;
  return size == 0 || tour->fileHandle.ReadExactlyAt(offset, buffer, size);
}

bool TourWalker::ReadText(std::uint32_t relativeOffset, WString& text) {
  text.clear();
  // An offset of 0 means that there is no text.
  if (!tour || relativeOffset == 0) return false;
  const std::uint64_t at = BlockOffset(recordOffset, relativeOffset);
  // From the window when it holds the whole block as the file has it (the
  // walk's handlers never rewrite text blocks); else from the file.
  const std::span<const std::uint8_t> head = WindowBytes(at, kTextBlockHeaderBytes);
  // An empty span means that the window does not hold the header, and the file is read instead.
  if (!head.empty() && at + kTextBlockHeaderBytes <= fileSize_) {
    const std::int32_t tag = LoadInt(head.data());
    // The offset leads to something other than a text block, so there is no point in trying the
    // file.
    if (tag != kTagName && tag != kTagDescription) return false;
    const std::uint64_t length = LoadWord(head.data() + 8);
    // The length comes from the file and is checked against the limit and the bytes remaining
    // before it is used.
    if (length < kMaxTextBytes && length <= fileSize_ - at - kTextBlockHeaderBytes) {
      const std::span<const std::uint8_t> bytes = WindowBytes(at + kTextBlockHeaderBytes, length);
      // If only part of the text is in the window, the span does not have the full length and the
      // read from the file below takes over.
      if (bytes.size() == length) {
        text = DecodeText(bytes.data(), bytes.size());
        return true;
      }
    }
  }
  if (!ReadTextBlockAt(tour->fileHandle, at, 0, text)) {
    // Clears what a failed read may have left, so false goes with an empty text.
    text.clear();
    return false;
  }
  return true;
}

bool TourWalker::ReadBlockText(const TextBlockView& block, WString& text) {
  text.clear();
  // The window held the whole text when the block was met, so no read is needed. block.text points
  // into the window, so this must be called from within the handler, before the walk moves on.
  if (block.text.size() == block.length) {
    text = DecodeText(block.text.data(), block.text.size());
    return true;
  }
  return tour && ReadTextBlockAt(tour->fileHandle, block.offset, block.tag, text);
}

}  // namespace qf
