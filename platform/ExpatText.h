#pragma once
// Character data and names from expat's UTF-8 build as the UTF-16 text the
// readers keep. Expat hands over well-formed UTF-8 whatever the file's own
// encoding; only what a reader keeps is converted, in one pass, into a
// buffer that is reused from chunk to chunk.
//
// The readers look at character data chunk by chunk (a chunk that starts
// with a line end is layout, a number is read from one chunk), so the
// chunks must stay where they always were: a run of text straight from a
// UTF-8 document arrives as one chunk and is cut into pieces of at most
// kPieceUnits units, never between the two units of a surrogate pair;
// line ends, references and the text of entities stay whole.

#include <cstddef>
#include <vector>

#include "platform/ExpatCheck.h"
#include "platform/Text.h"

namespace qf {

// Converts length bytes of well-formed UTF-8 into out, which has room for
// length units; answers the units written. A malformed sequence (never
// from expat) becomes U+FFFD per byte.
std::size_t ExpatToUtf16(const XML_Char* text, std::size_t length, char16_t* out);
// A NUL-terminated name or attribute value; null gives an empty text.
WString ExpatToWString(const XML_Char* text);

class ExpatTextPieces {
 public:
  static constexpr std::size_t kPieceUnits = 1024;

  // Calls piece(const char16_t* units, std::size_t count) for each piece
  // of the chunk a character data handler of parser received.
  template <typename Piece>
  void ForEach(XML_Parser parser, const XML_Char* text, int length, Piece&& piece) {
    if (length <= 0) return;
    const std::size_t bytes = static_cast<std::size_t>(length);
    if (units_.size() < bytes) units_.resize(bytes);
    const std::size_t count = ExpatToUtf16(text, bytes, units_.data());
    // Only a chunk of more bytes than a piece has units can need cutting,
    // and only document text: there expat's event spans the chunk itself.
    if (count <= kPieceUnits || XML_GetCurrentByteCount(parser) != length) {
      piece(static_cast<const char16_t*>(units_.data()), count);
      return;
    }
    for (std::size_t at = 0; at < count;) {
      std::size_t end = at + kPieceUnits < count ? at + kPieceUnits : count;
      if (end < count && units_[end - 1] >= 0xD800 && units_[end - 1] <= 0xDBFF) --end;
      piece(static_cast<const char16_t*>(units_.data() + at), end - at);
      at = end;
    }
  }

 private:
  std::vector<char16_t> units_;
};

}  // namespace qf
