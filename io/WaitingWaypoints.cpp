/*
 * Parks waypoints in fixed-size records on disk until the code they belong to turns up. Add
 * encodes a record, links it to the previous one of its bucket and collects it in memory; full
 * batches go to the scratch file. Take and TakeRest flush first, because they read records back
 * from the file alone. Both mark what they hand on in the same taken flags, so TakeRest passes on
 * only what no Take has claimed. A failed create, write or read sets a flag that is not cleared,
 * and later Adds answer false.
 */
#include "io/WaitingWaypoints.h"

#include <algorithm>
#include <cstring>

#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"

namespace qf {

namespace {

// A record: next in its chain (index + 1), the two text positions, the
// suffix's and the symbol's length, the point's nine words, the suffix
// (UTF-16 LE), the symbol.
constexpr std::size_t kRecordBytes = 144;
constexpr std::size_t kNextAt = 0, kNameAt = 4, kDescAt = 8, kSuffixLengthAt = 12, kSymbolLengthAt = 13,
                      kPointAt = 16, kSuffixAt = 52, kSymbolAt = 112;
// The fields must meet without a gap: 52 + 2 * 30 = 112 for the suffix, then 112 + 32 = 144 for
// the symbol. Changing a length means moving the offsets too.
static_assert(kSuffixAt + 2 * WaitingWaypoints::kSuffixUnits == kSymbolAt);
static_assert(kSymbolAt + WaitingWaypoints::kSymbolBytes == kRecordBytes);

// A fixed table: chains of a few records even for 100 000 caches.
constexpr std::size_t kBuckets = 1 << 16;
constexpr std::size_t kPendingRecords = 512;

// Lowest byte first by shifting, so the record does not depend on the machine's byte order or
// alignment.
void Put32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t Get32(const unsigned char* at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return v;
}

// FNV-1a over both bytes of each unit, low byte first. The mask replaces a modulo only because
// kBuckets is a power of two.
std::size_t BucketOf(WStringView suffix) {
  std::uint32_t h = 2166136261u;
  for (char16_t c : suffix) {
    h = (h ^ (c & 0xFF)) * 16777619u;
    h = (h ^ (c >> 8)) * 16777619u;
  }
  return h & (kBuckets - 1);
}

// Add and Take must both cut, or a longer suffix would never match its record. Suffixes that agree
// in their first 30 units count as the same.
WStringView Cut(WStringView suffix) { return suffix.substr(0, WaitingWaypoints::kSuffixUnits); }

// Needed because different suffixes can share a bucket. The length is compared first, so a prefix
// does not match.
bool SuffixIs(const unsigned char* record, WStringView suffix) {
  if (record[kSuffixLengthAt] != suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char16_t c = static_cast<char16_t>(record[kSuffixAt + 2 * i] | record[kSuffixAt + 2 * i + 1] << 8);
    if (c != suffix[i]) return false;
  }
  return true;
}

// Reads the nine point words in the order Add writes them; the two must change together.
WaitingWaypoints::Waypoint Decode(const unsigned char* record) {
  WaitingWaypoints::Waypoint w;
  w.nameAt = Get32(record + kNameAt);
  w.descAt = Get32(record + kDescAt);
  const unsigned char* p = record + kPointAt;
  w.point.flags = Get32(p);
  w.point.lon = static_cast<std::int32_t>(Get32(p + 4));
  w.point.lat = static_cast<std::int32_t>(Get32(p + 8));
  w.point.altitude = static_cast<std::int32_t>(Get32(p + 12));
  w.point.SetWord4(Get32(p + 16));
  w.point.easting = static_cast<std::int32_t>(Get32(p + 20));
  w.point.northing = static_cast<std::int32_t>(Get32(p + 24));
  w.point.SetWord7(Get32(p + 28));
  w.point.time = Get32(p + 32);
  w.symbol.assign(reinterpret_cast<const char*>(record + kSymbolAt),
                  std::min<std::size_t>(record[kSymbolLengthAt], WaitingWaypoints::kSymbolBytes));
  return w;
}

}  // namespace

WaitingWaypoints::WaitingWaypoints(WString tourPath) : tourPath_(std::move(tourPath)) {}

WaitingWaypoints::~WaitingWaypoints() {
  // Without a successful Add there is no file to remove.
  if (!scratch_) return;
  scratch_.Close();
  Files().DeleteFile(scratchPath_);
}

bool WaitingWaypoints::Add(WStringView suffix, const Waypoint& waypoint) {
  if (failed_) return false;
  if (!scratch_) {
    const WString target = tourPath_ + u".waypoints";
    Files().RemoveLeftoverParts(target);
    scratch_ = Files().CreatePartFile(target, &scratchPath_);
    // The assignment yields true, so this records the failure and answers false in one expression.
    if (!scratch_) return !(failed_ = true);
    heads_.assign(kBuckets, 0);
  }
  suffix = Cut(suffix);
  const std::uint32_t index = static_cast<std::uint32_t>(count_);
  unsigned char record[kRecordBytes] = {};
  std::uint32_t* head = nullptr;
  // A waypoint without a suffix joins no chain, so only TakeRest can reach it.
  if (!suffix.empty()) {
    head = &heads_[BucketOf(suffix)];
    Put32(record + kNextAt, *head);
  }
  Put32(record + kNameAt, waypoint.nameAt);
  Put32(record + kDescAt, waypoint.descAt);
  record[kSuffixLengthAt] = static_cast<unsigned char>(suffix.size());
  const std::size_t symbolBytes = std::min(waypoint.symbol.size(), kSymbolBytes);
  record[kSymbolLengthAt] = static_cast<unsigned char>(symbolBytes);
  unsigned char* p = record + kPointAt;
  const TourPoint& t = waypoint.point;
  // Nine words of 4 bytes fill offsets 16 to 51, right up to the suffix at 52.
  for (std::uint32_t v : {t.flags, static_cast<std::uint32_t>(t.lon), static_cast<std::uint32_t>(t.lat),
                          static_cast<std::uint32_t>(t.altitude), t.Word4(), static_cast<std::uint32_t>(t.easting),
                          static_cast<std::uint32_t>(t.northing), t.Word7(), t.time}) {
    Put32(p, v);
    p += 4;
  }
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    record[kSuffixAt + 2 * i] = static_cast<unsigned char>(suffix[i] & 0xFF);
    record[kSuffixAt + 2 * i + 1] = static_cast<unsigned char>(suffix[i] >> 8);
  }
  std::memcpy(record + kSymbolAt, waypoint.symbol.data(), symbolBytes);
  pending_.append(reinterpret_cast<const char*>(record), kRecordBytes);
  // Stored as index + 1, since 0 ends a chain: the first record, index 0, is linked as 1.
  if (head != nullptr) *head = index + 1;
  taken_.push_back(false);
  ++count_;
  // The 512th pending record brings the buffer to 73728 bytes and triggers the write.
  return pending_.size() < kPendingRecords * kRecordBytes || Flush();
}

bool WaitingWaypoints::Flush() {
  if (pending_.empty()) return !failed_;
  // The offset is computed in 64 bits, as index * 144 passes 32 bits near 29.8 million records.
  if (failed_ || !scratch_.WriteAt(std::uint64_t{written_} * kRecordBytes, pending_.data(), pending_.size()))
    return !(failed_ = true);
  written_ += static_cast<std::uint32_t>(pending_.size() / kRecordBytes);
  pending_.clear();
  return true;
}

bool WaitingWaypoints::ReadRecord(std::uint32_t index, unsigned char* record) {
  return scratch_.ReadExactlyAt(std::uint64_t{index} * kRecordBytes, record, kRecordBytes) || !(failed_ = true);
}

bool WaitingWaypoints::Take(WStringView suffix, const std::function<void(const Waypoint&)>& take) {
  suffix = Cut(suffix);
  if (count_ == 0 || suffix.empty()) return !failed_;
  // A chain may lead to records still pending, which ReadRecord could not find in the file.
  if (!Flush()) return false;
  // The chain runs from the latest back: gathered, then handed on in the
  // order they came.
  std::vector<Waypoint> found;
  unsigned char record[kRecordBytes];
  // With records 0 and 2 of one suffix the head is 3: record 2 is read, its link 1 leads to record
  // 0, whose link 0 ends the walk. found then holds 2, 0 and is handed on reversed.
  for (std::uint32_t next = heads_[BucketOf(suffix)]; next != 0; next = Get32(record + kNextAt)) {
    if (!ReadRecord(next - 1, record)) return false;
    if (taken_[next - 1] || !SuffixIs(record, suffix)) continue;
    taken_[next - 1] = true;
    found.push_back(Decode(record));
  }
  for (auto it = found.rbegin(); it != found.rend(); ++it) take(*it);
  return true;
}

bool WaitingWaypoints::TakeRest(const std::function<void(const Waypoint&)>& take) {
  if (count_ == 0) return !failed_;
  if (!Flush()) return false;
  std::vector<unsigned char> block(kPendingRecords * kRecordBytes);
  for (std::uint32_t first = 0; first < written_; first += kPendingRecords) {
    // The last block may be short: 1000 records are read as 512 and 488.
    const std::uint32_t n = std::min<std::uint32_t>(kPendingRecords, written_ - first);
    if (!scratch_.ReadExactlyAt(std::uint64_t{first} * kRecordBytes, block.data(), n * kRecordBytes))
      return !(failed_ = true);
    for (std::uint32_t i = 0; i < n; ++i) {
      if (taken_[first + i]) continue;
      taken_[first + i] = true;
      take(Decode(block.data() + i * kRecordBytes));
    }
  }
  return true;
}

}  // namespace qf
