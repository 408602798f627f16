// Arbitrary bytes, cut at CR/LF into sentences, through the NMEA handlers.
// An input that starts with "#cfg" and eight bytes sets the averaging words
// (cfg5, cfg6, little-endian) first, so odd capacities and thresholds are
// explored too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "gps/Nmea.h"

namespace {

// The reader's sentence buffer: 4095 bytes of text and the NUL.
constexpr std::size_t kSentenceMax = 4095;

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qf;
  qf::NmeaSettings settings;
  if (size >= 12 && std::memcmp(data, "#cfg", 4) == 0) {
    settings.cfg5 = Le32(data + 4);
    settings.cfg6 = Le32(data + 8);
    settings.gpsSyncHours = static_cast<float>(data[4] % 26) - 12.0f;
    data += 12;
    size -= 12;
  }
  ScopedNmeaSettings scope(settings);
  ResetNmeaGlobals();
  static NmeaReceiverState* state = new NmeaReceiverState;
  state->Restart();

  static char sentence[kSentenceMax + 1];
  static char16_t wide[kSentenceMax + 1];
  std::size_t start = 0;
  while (start <= size) {
    std::size_t end = start;
    while (end < size && data[end] != '\r' && data[end] != '\n') ++end;
    const std::size_t length = end - start < kSentenceMax ? end - start : kSentenceMax;
    if (length > 0) {
      std::memcpy(sentence, data + start, length);
      sentence[length] = '\0';
      ParseSentence(*state, sentence);
      for (std::size_t i = 0; i <= length; ++i) wide[i] = static_cast<unsigned char>(sentence[i]);
      Check(NmeaChecksumWide(std::u16string_view(wide, length)) == NmeaChecksum(std::string_view(sentence, length)));

      GpsFix copy;
      CopyFix(*state, copy);
      Check(copy.satellites.count <= kMaxSatellites);
      for (const GsvGroupState& group : NmeaGlobals().gsvGroups)
        Check(group.gathered >= 0 && group.gathered <= kMaxSatellites && group.shown >= 0 &&
              group.shown <= kMaxSatellites);
      Check(NmeaGlobals().rmcValidCount >= 0 && NmeaGlobals().rmcValidCount <= 10);
      (void)SmoothedCourse(*state);
      (void)SyncClockFromGps(*state);
    }
    start = end + 1;
  }
  return 0;
}
