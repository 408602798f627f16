// Arbitrary bytes through the GPS reader's path: read rounds of odd piece
// sizes into the ring, SiRF frames read out of it, sentences cut and parsed.
// The first byte steers: bit 0 reads rounds until empty, bit 1 reads SiRF
// frames before cutting, bits 4-7 the first piece size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gps/GpsRing.h"
#include "gps/Nmea.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qf;
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  ++data;
  --size;
  ScopedNmeaSettings settings{NmeaSettings{}};
  ResetNmeaGlobals();
  static NmeaReceiverState* state = new NmeaReceiverState;
  state->Restart();
  static GpsRing* ring = new GpsRing;
  *ring = GpsRing();

  std::size_t pos = 0;
  std::size_t piece = (control >> 4) + 1;
  GpsRing::ReadFn read = [&](std::uint8_t* buffer, std::size_t max) -> long {
    // Pieces of changing size; a read that brings nothing ends the round.
    std::size_t n = piece < max ? piece : max;
    if (n > size - pos) n = size - pos;
    std::memcpy(buffer, data + pos, n);
    pos += n;
    piece = piece % 17 + 3;
    return static_cast<long>(n);
  };
  static char sentence[kSentenceBufferSize];
  while (pos < size) {
    ring->ReadRound(read, (control & 1) != 0);
    Check(ring->unread() <= kGpsRingSize && ring->writePos() <= kGpsRingSize && ring->readPos() < kGpsRingSize);
    if (control & 2) {
      std::uint8_t value = 0;
      while (ring->ReadSirfMessage(&value) != GpsRing::SirfResult::None) {
      }
    }
    for (int n; (n = ring->CutSentence(sentence)) >= 0;) {
      Check(static_cast<std::size_t>(n) < kGpsRingSize && sentence[0] == '$' &&
            std::strlen(sentence) == static_cast<std::size_t>(n));
      ParseSentence(*state, sentence);
    }
  }
  return 0;
}
