// Arbitrary UTF-16 text as a typed coordinate. A value read lies within the
// range of an angle in GeoPoint units, the hemisphere is one of the letters
// or none, and the plain parser agrees with the one that tells failure.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "geo/Formats.h"
#include "platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qf::WString text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  const std::optional<qf::ParsedCoordinate> parsed = qf::TryParseCoordinate(text);
  const std::int32_t plain = qf::ParseCoordinate(text);
  if (!parsed) {
    if (plain != -1) std::abort();
    return 0;
  }
  if (plain != parsed->units) std::abort();
  const char16_t h = parsed->hemisphere;
  if (h != 0 && h != u'N' && h != u'S' && h != u'E' && h != u'W' && h != u'O' && h != u'n' && h != u's' && h != u'e' &&
      h != u'o' && h != u'w')
    std::abort();
  return 0;
}
