#pragma once
// The GPS reader's receive ring and the cutting of NMEA sentences and SiRF
// frames out of it. Kept apart from the thread and the port so that the
// byte-level behaviour can be tested and fuzzed on its own.
//
// The reader fills the ring in pieces of at most 16 bytes at writePos and
// wraps only when writePos reaches the end. unread counts the bytes not yet
// consumed from readPos on. When more bytes arrive than the ring holds, the
// oldest are dropped: unread stays at the ring's size and readPos moves to
// the oldest byte still held, so that cutting always scans bytes in the
// order they arrived.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace qf {

inline constexpr std::size_t kGpsRingSize = 4096;
// The sentence being parsed: up to a whole ring plus a terminator.
inline constexpr std::size_t kSentenceBufferSize = kGpsRingSize + 4;
// Bytes one read asks for.
inline constexpr std::size_t kGpsReadPiece = 16;
// A round stops after this many bytes unless it reads until the port is
// empty.
inline constexpr std::size_t kGpsRoundBytes = 64;

class GpsRing {
 public:
  // Reads at most max bytes into buffer: count, 0 when nothing came, < 0
  // on failure.
  using ReadFn = std::function<long(std::uint8_t* buffer, std::size_t max)>;

  // One read round of the reader thread: reads pieces until a read fails
  // or brings nothing, stop is set, the end of the ring is reached or, when
  // untilEmpty is false, the round has brought 64 bytes; at the end of the
  // ring it wraps and reads once more into its start. Returns the bytes
  // read.
  std::size_t ReadRound(const ReadFn& read, bool untilEmpty, const std::atomic<bool>* stop = nullptr);

  // Adds bytes as if they had been read (data that does not fit drops the
  // oldest); used by tests and the fuzz target.
  void Commit(std::size_t count);
  std::uint8_t* WritePointer() { return ring_ + writePos_; }
  std::size_t WriteRoom(std::size_t max) const;

  // Cuts the next sentence: from the next '$' up to the next LF, copied to
  // sentence (kSentenceBufferSize bytes) and NUL-terminated in place of the
  // CR before the LF (or of the LF when there is no CR). Bytes before the
  // '$' are consumed with it. Returns the length of the text up to its first
  // NUL, or -1 when no complete sentence is there (nothing is consumed
  // then).
  int CutSentence(char* sentence);

  enum class SirfResult { None, Consumed, NavigationParameters };
  // Reads the first SiRF frame: a frame with the right sum is consumed with
  // the bytes before it; message 19 sets *staticNavigation from its payload
  // and answers NavigationParameters. A frame with a wrong sum or an
  // impossible length is skipped up to behind its A0 A2. Incomplete
  // frames and bytes without a frame are left alone.
  SirfResult ReadSirfMessage(std::uint8_t* staticNavigation);

  // Drops everything unread.
  void Clear();

  std::size_t writePos() const { return writePos_; }
  std::size_t readPos() const { return readPos_; }
  std::size_t unread() const { return unread_; }
  std::uint8_t At(std::size_t offset) const { return ring_[(readPos_ + offset) % kGpsRingSize]; }

 private:
  void Consume(std::size_t count);

  std::uint8_t ring_[kGpsRingSize] = {};
  std::size_t writePos_ = 0;
  std::size_t readPos_ = 0;
  std::size_t unread_ = 0;
  std::uint8_t scratch_[kGpsRingSize] = {};  // a frame copied out of the ring
};

}  // namespace qf
