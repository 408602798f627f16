#include "tours/TourFormat.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace qf {

// --- TourPoint --------------------------------------------------------------

TourPoint::TourPoint() : time(NowSeconds1980()) {}

std::uint32_t TourPoint::Word4() const {
  // Speed 50, fix type 3 and 7 satellites pack to 0x07030032. The bytes are widened to unsigned
  // before the shift, since a count of 128 or more shifted by 24 as an int would reach the sign
  // bit.
  return static_cast<std::uint32_t>(speed) | static_cast<std::uint32_t>(fixType) << 16 |
         static_cast<std::uint32_t>(satsUsed) << 24;
}

std::uint32_t TourPoint::Word7() const {
  // The step through uint16_t stops sign extension: a zone of -1 widened directly would set the
  // upper 16 bits too and wipe out the band.
  return static_cast<std::uint32_t>(static_cast<std::uint16_t>(zone)) |
         static_cast<std::uint32_t>(static_cast<std::uint16_t>(band)) << 16;
}

void TourPoint::SetWord4(std::uint32_t w) {
  speed = static_cast<std::uint16_t>(w);
  fixType = static_cast<std::uint8_t>(w >> 16);
  satsUsed = static_cast<std::uint8_t>(w >> 24);
}

void TourPoint::SetWord7(std::uint32_t w) {
  // Exact inverse of Word7, so 0xFFFF0020 becomes zone 32 and band -1. Nothing may be lost here,
  // because RelocationOffset rebuilds a full 32-bit offset from these two halves.
  zone = static_cast<std::int16_t>(static_cast<std::uint16_t>(w));
  band = static_cast<std::int16_t>(static_cast<std::uint16_t>(w >> 16));
}

void TourPoint::Encode(std::uint8_t out[kTourPointBytes]) const { EncodeVersion(out, kTourVersion); }

TourPoint TourPoint::Decode(const std::uint8_t in[kTourPointBytes]) { return DecodeVersion(in, kTourVersion); }

TourPoint TourPoint::DecodeVersion(const std::uint8_t* in, std::uint32_t v) {
  TourPoint p{NoTime{}};
  // The layout is 5, 8 or 9 words, so the input must hold 20, 32 or 36 bytes. Fields outside the
  // layout keep their defaults.
  const std::uint32_t words = PointWords(v);
  p.flags = LoadWord(in);
  p.lon = LoadInt(in + 4);
  p.lat = LoadInt(in + 8);
  p.altitude = LoadInt(in + 12);
  p.SetWord4(LoadWord(in + 16));
  if (words >= 8) {
    p.easting = LoadInt(in + 20);
    p.northing = LoadInt(in + 24);
    p.SetWord7(LoadWord(in + 28));
  }
  if (words >= 9) p.time = LoadWord(in + 32);
  return p;
}

std::size_t TourPoint::EncodeVersion(std::uint8_t* out, std::uint32_t v) const {
  // Fields the layout lacks are dropped silently: version 4 loses UTM and time. Altitude and speed
  // are stored as held, so the caller must supply them in the units of that version.
  const std::uint32_t words = PointWords(v);
  StoreWord(out, flags);
  StoreWord(out + 4, Word(lon));
  StoreWord(out + 8, Word(lat));
  StoreWord(out + 12, Word(altitude));
  StoreWord(out + 16, Word4());
  if (words >= 8) {
    StoreWord(out + 20, Word(easting));
    StoreWord(out + 24, Word(northing));
    StoreWord(out + 28, Word7());
  }
  if (words >= 9) StoreWord(out + 32, time);
  return words * 4;
}

// --- TourRecord -------------------------------------------------------------

std::uint32_t RecordLength(std::uint32_t typeWord, std::uint32_t version) {
  // The type word itself. 0xC0000FFF in version 9 gives 1 + 2 offsets + 9 = 12 words, but 10 in
  // version 5, which has no offsets.
  std::uint32_t n = 1;
  if (RecordsHaveOffsets(version)) {
    if (typeWord & kRecordHasName) ++n;
    if (typeWord & kRecordHasDescription) ++n;
  }
  // The mask drops the deleted, name and description bits, so a deleted record keeps its length.
  // An unknown type counts as its type word and offsets alone.
  switch (typeWord & kRecordTypeMask) {
    case kRecordNamedSymbol: return n + 9;
    case kRecordText:
    case kRecordPicture: return n + 2;
    case kRecordTimeStamp: return n + 1;
    default: return n;
  }
}

int RecordNameOffsetWord(std::uint32_t typeWord, std::uint32_t version) {
  if (!RecordsHaveOffsets(version) || !(typeWord & kRecordHasName)) return -1;
  return 1;
}

int RecordDescriptionOffsetWord(std::uint32_t typeWord, std::uint32_t version) {
  if (!RecordsHaveOffsets(version) || !(typeWord & kRecordHasDescription)) return -1;
  // The description offset comes after the name offset, and moves up to word 1 when there is no
  // name.
  return (typeWord & kRecordHasName) ? 2 : 1;
}

std::string_view TourRecord::SymbolName() const { return std::string_view(symbol, strnlen(symbol, sizeof symbol)); }

bool TourRecord::Decode(std::span<const std::uint8_t> in, std::uint32_t v, TourRecord& out) {
  if (in.size() < 4) return false;
  const std::uint32_t type = LoadWord(in.data());
  const std::uint32_t n = RecordLength(type, v);
  // The division ignores a trailing partial word: 47 bytes are 11 words, too few for a 12-word
  // record. On failure out is left as it was.
  if (in.size() / 4 < n) return false;
  out = TourRecord{};
  out.typeWord = type;
  out.wordCount = n;
  // RecordLength gives at most 12, the size of words. A longer record type would need
  // kMaxRecordWords raised first.
  for (std::uint32_t i = 0; i < n; ++i) out.words[i] = LoadWord(in.data() + 4 * i);
  std::uint32_t at = 1;
  if (RecordsHaveOffsets(v)) {
    if (type & kRecordHasName) out.nameOffset = out.words[at++];
    if (type & kRecordHasDescription) out.descriptionOffset = out.words[at++];
  }
  switch (out.TypeCode()) {
    case kRecordNamedSymbol:
      out.reserved = out.words[at];
      std::memcpy(out.symbol, in.data() + 4 * (at + 1), kSymbolNameBytes);
      // A stored name that fills all 32 bytes loses its last one here; words still holds it.
      out.symbol[kSymbolNameBytes - 1] = 0;
      break;
    case kRecordTimeStamp: out.time = out.words[at]; break;
    case kRecordText:
    case kRecordPicture:
      out.extra[0] = out.words[at];
      out.extra[1] = out.words[at + 1];
      break;
    default: break;
  }
  return true;
}

TourRecord TourRecord::NamedSymbol(std::string_view symbolName, std::uint32_t nameOffset,
                                   std::uint32_t descriptionOffset, std::uint32_t reservedWord) {
  TourRecord r;
  r.typeWord = kNamedSymbolRecordWord;
  r.nameOffset = nameOffset;
  r.descriptionOffset = descriptionOffset;
  r.reserved = reservedWord;
  // Longer names are cut to 31 bytes, and the zero-filled symbol supplies the terminator. Only the
  // decoded fields are set, words stays zero, so a record made here must be written with Encode.
  const std::size_t n = std::min(symbolName.size(), kSymbolNameBytes - 1);
  std::memcpy(r.symbol, symbolName.data(), n);
  r.wordCount = RecordLength(r.typeWord, kTourVersion);
  return r;
}

TourRecord TourRecord::TimeStamp(Seconds1980 stamp, std::uint32_t nameOffset, std::uint32_t descriptionOffset) {
  TourRecord r;
  r.typeWord = kTimeStampRecordWord;
  r.nameOffset = nameOffset;
  r.descriptionOffset = descriptionOffset;
  r.time = stamp;
  r.wordCount = RecordLength(r.typeWord, kTourVersion);
  return r;
}

std::size_t TourRecord::Encode(std::uint8_t* out, std::uint32_t v) const {
  // Counts the words written. It has to end at RecordLength for the same type and version, so a
  // new type needs a case in both switches.
  std::uint32_t at = 0;
  StoreWord(out, typeWord);
  ++at;
  if (RecordsHaveOffsets(v)) {
    if (typeWord & kRecordHasName) StoreWord(out + 4 * at++, nameOffset);
    if (typeWord & kRecordHasDescription) StoreWord(out + 4 * at++, descriptionOffset);
  }
  switch (TypeCode()) {
    case kRecordNamedSymbol: {
      StoreWord(out + 4 * at++, reserved);
      std::uint8_t* name = out + 4 * at;
      // Clears the bytes after the name, so that old buffer contents don't reach the file.
      std::memset(name, 0, kSymbolNameBytes);
      const std::size_t n = strnlen(symbol, kSymbolNameBytes - 1);
      std::memcpy(name, symbol, n);
      at += kSymbolNameBytes / 4;
      break;
    }
    case kRecordTimeStamp: StoreWord(out + 4 * at++, time); break;
    case kRecordText:
    case kRecordPicture:
      StoreWord(out + 4 * at++, extra[0]);
      StoreWord(out + 4 * at++, extra[1]);
      break;
    default: break;
  }
  return 4 * at;
}

std::vector<std::uint8_t> TourRecord::Encoded(std::uint32_t v) const {
  // Encode doesn't check for room, so the buffer starts at the 48-byte maximum and is then cut to
  // what was written, 16 bytes for a time stamp.
  std::vector<std::uint8_t> out(4 * kMaxRecordWords);
  out.resize(Encode(out.data(), v));
  return out;
}

// --- text blocks ------------------------------------------------------------

std::vector<std::uint8_t> EncodeTextBlock(std::int32_t tag, std::uint32_t owner, WStringView text) {
  // Three characters need 6 + 2 = 8 bytes; four need 10, rounded up to 12. The zero-filled vector
  // supplies terminator and padding.
  const std::uint32_t length = TextBlockLength(text.size());
  std::vector<std::uint8_t> out(kTextBlockHeaderBytes + length, 0);
  StoreWord(out.data(), Word(tag));
  StoreWord(out.data() + 4, owner);
  StoreWord(out.data() + 8, length);
  std::uint8_t* p = out.data() + kTextBlockHeaderBytes;
  for (char16_t c : text) {
    p[0] = static_cast<std::uint8_t>(c);
    p[1] = static_cast<std::uint8_t>(c >> 8);
    p += 2;
  }
  return out;
}

WString DecodeText(const std::uint8_t* data, std::size_t bytes) {
  // The text ends at its first zero unit; the units before it are copied
  // at once.
  std::size_t units = 0;
  while (units < bytes / 2 && (data[2 * units] | data[2 * units + 1]) != 0) ++units;
  WString text(units, u'\0');
  if (units == 0) return text;  // data may be null (an empty block)
  if constexpr (std::endian::native == std::endian::little) {
    if (units > 0) std::memcpy(text.data(), data, 2 * units);
  } else {
    for (std::size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  }
  return text;
}

// --- tiles and boxes --------------------------------------------------------

void TourBox::Widen(const TourBox& other) {
  // An empty box has its low edges above its high ones, so widening it takes over the edges of any
  // box within that range.
  west = std::min(west, other.west);
  south = std::min(south, other.south);
  north = std::max(north, other.north);
  east = std::max(east, other.east);
}

namespace {

// Only coordinates far outside +-pi reach the ends of the 32-bit range;
// they saturate there instead of overflowing.
std::int32_t Saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

std::int64_t TileStart64(std::int32_t v) {
  // 200000 gives 116356, and -1 gives 0 - 116356 = -116356. The sum needs 64 bits: INT32_MIN leads
  // to -2147582692, below the 32-bit range.
  std::int64_t start = static_cast<std::int64_t>(v / kTileSize) * kTileSize;
  if (v < 0) start -= kTileSize;
  return start;
}

}  // namespace

std::int32_t TileStart(std::int32_t v) { return Saturate(TileStart64(v)); }

TourBox TileOf(std::int32_t lon, std::int32_t lat) {
  TourBox tile;
  const std::int64_t west = TileStart64(lon);
  const std::int64_t south = TileStart64(lat);
  tile.west = Saturate(west);
  // Added to the unsaturated west edge, so that a clamped west doesn't shift the east. Both edges
  // are inclusive: longitude -1 gives -116356 to -1.
  tile.east = Saturate(west + (kTileSize - 1));
  tile.south = Saturate(south);
  tile.north = Saturate(south + (kTileSize - 1));
  return tile;
}

// --- property record -------------------------------------------------------------

void TourProperties::Encode(std::uint8_t out[kPropertyRecordBytes]) const {
  // Covers the unused date characters and the last two bytes, as a full date of 20 characters ends
  // at byte 46.
  std::memset(out, 0, kPropertyRecordBytes);
  StoreWord(out, colour);
  out[4] = static_cast<std::uint8_t>(flags);
  out[5] = static_cast<std::uint8_t>(flags >> 8);
  const std::size_t n = std::min(date.size(), kDateChars);
  for (std::size_t i = 0; i < n; ++i) {
    out[6 + 2 * i] = static_cast<std::uint8_t>(date[i]);
    out[7 + 2 * i] = static_cast<std::uint8_t>(date[i] >> 8);
  }
}

TourProperties TourProperties::Decode(const std::uint8_t in[kPropertyRecordBytes]) {
  TourProperties p;
  p.colour = LoadWord(in);
  p.flags = static_cast<std::uint16_t>(in[4] | in[5] << 8);
  // The limit of 40 bytes matters for a full-length date, which has no terminator inside its
  // field.
  p.date = DecodeText(in + 6, 2 * kDateChars);
  return p;
}

}  // namespace qf
