/*
 * Keeps received bytes in a circular buffer and turns them into NMEA sentences or SiRF frames.
 * ReadRound reads straight into the buffer and Commit then accounts for the bytes; CutSentence and
 * ReadSirfMessage look at the unread bytes from the read position on and release them through
 * Consume. Both sides share the positions and the unread count without a lock, so calls must not
 * overlap.
 */
#include "gps/GpsRing.h"

#include <algorithm>
#include <cstring>

#include "gps/Sirf.h"

namespace qf {

std::size_t GpsRing::WriteRoom(std::size_t max) const { return std::min(max, kGpsRingSize - writePos_); }

void GpsRing::Commit(std::size_t count) {
  count = std::min(count, kGpsRingSize - writePos_);
  writePos_ += count;
  unread_ += count;
  // With 4090 unread, a commit of 16 gives 4106: the count is capped at 4096 and the ten oldest
  // bytes are lost.
  if (unread_ > kGpsRingSize) {
    // The newest bytes overwrote the oldest: the oldest left is the one
    // after the last written.
    unread_ = kGpsRingSize;
    readPos_ = writePos_ % kGpsRingSize;
  }
}

std::size_t GpsRing::ReadRound(const ReadFn& read, bool untilEmpty, const std::atomic<bool>* stop) {
  std::size_t total = 0;
  for (;;) {
    std::size_t room = WriteRoom(kGpsReadPiece);
    if (room == 0) break;
    long n = read(WritePointer(), room);
    if (n <= 0) break;
    Commit(static_cast<std::size_t>(n));
    total += static_cast<std::size_t>(n);
    if (stop && stop->load(std::memory_order_relaxed)) break;
    if (!untilEmpty && total >= kGpsRoundBytes) break;
  }
  if (writePos_ == kGpsRingSize) {
    writePos_ = 0;
    // Unlike the loop above, this extra read takes only free space, so it never overwrites unread
    // bytes; a full ring skips it.
    std::size_t room = std::min(kGpsReadPiece, kGpsRingSize - unread_);
    if (room > 0) {
      long n = read(WritePointer(), room);
      if (n > 0) {
        Commit(static_cast<std::size_t>(n));
        total += static_cast<std::size_t>(n);
      }
    }
  }
  return total;
}

void GpsRing::Consume(std::size_t count) {
  count = std::min(count, unread_);
  readPos_ = (readPos_ + count) % kGpsRingSize;
  unread_ -= count;
}

void GpsRing::Clear() { Consume(unread_); }

int GpsRing::CutSentence(char* sentence) {
  std::size_t count = 0;
  std::size_t i = readPos_;
  while (count < unread_ && ring_[i] != '$') {
    i = (i + 1) % kGpsRingSize;
    ++count;
  }
  if (count == unread_) return -1;
  const std::size_t start = i;
  const std::size_t skipped = count;
  while (count < unread_ && ring_[i] != '\n') {
    i = (i + 1) % kGpsRingSize;
    ++count;
  }
  if (count == unread_) return -1;
  const std::size_t length = count - skipped + 1;  // '$' to LF inclusive
  // A sentence may run over the ring's end: from 4090 with length 10, six bytes come from the end
  // and four from the start.
  const std::size_t first = std::min(length, kGpsRingSize - start);
  std::memcpy(sentence, ring_ + start, first);
  std::memcpy(sentence + first, ring_, length - first);
  std::size_t end = length - 1;  // the LF
  if (end > 0 && sentence[end - 1] == '\r') --end;
  sentence[end] = '\0';
  sentence[length] = '\0';
  Consume(count + 1);
  // Line noise may hold NUL bytes: the sentence is the text up to the first.
  return static_cast<int>(std::strlen(sentence));
}

GpsRing::SirfResult GpsRing::ReadSirfMessage(std::uint8_t* staticNavigation) {
  // The scan needs contiguous bytes, so the unread part is first laid out in order in the scratch
  // buffer.
  const std::size_t first = std::min(unread_, kGpsRingSize - readPos_);
  std::memcpy(scratch_, ring_ + readPos_, first);
  std::memcpy(scratch_ + first, ring_, unread_ - first);
  SirfScan scan = ScanSirfFrame(std::span<const std::uint8_t>(scratch_, unread_));
  switch (scan.status) {
    case SirfScan::None:
    case SirfScan::Incomplete: return SirfResult::None;
    case SirfScan::BadFrame: Consume(scan.consumed); return SirfResult::None;
    case SirfScan::Frame: break;
  }
  // The payload follows two start bytes and two length bytes. It points into the scratch copy, so
  // Consume leaves it intact.
  const std::uint8_t* payload = scratch_ + scan.start + 4;
  Consume(scan.consumed);
  if (scan.payloadLength > kSirfStaticNavigationOffset && payload[0] == kSirfNavigationParameters) {
    if (staticNavigation) *staticNavigation = payload[kSirfStaticNavigationOffset];
    return SirfResult::NavigationParameters;
  }
  return SirfResult::Consumed;
}

}  // namespace qf
