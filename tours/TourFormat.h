#pragma once
// The tour file format (.TUR): a flat sequence of little-endian 32-bit
// words. This header holds the record layouts and their codecs; every
// record is read and written word by word, never by casting bytes.
//
//   file   := -3 time [header] -5 version { entry }
//   header := -7 0 48 <property record>  -7 0 16 <box>  -8 0 4 <description offset>
//   entry  := point [extra word] [TourRecord] | tag words | text block
//
// Text blocks are [tag][owner][length][UTF-16 text, zero-padded to length].

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/DeviceClock.h"
#include "platform/Text.h"

namespace qf {

// --- little-endian words -----------------------------------------------

inline std::uint32_t LoadWord(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::int32_t LoadInt(const std::uint8_t* p) { return static_cast<std::int32_t>(LoadWord(p)); }
inline void StoreWord(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void AppendWord(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  StoreWord(out.data() + at, v);
}
// A tag or other signed value as the word that stores it.
constexpr std::uint32_t Word(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// --- tags (words in point position) ------------------------------------

inline constexpr std::int32_t kTagEnd = -1;          // 3 words: distance, duration, end time
inline constexpr std::int32_t kTagTimeMark = -2;     // 1 word: time
inline constexpr std::int32_t kTagStart = -3;        // 1 word: time; also the file signature
inline constexpr std::int32_t kTagFixField = -4;     // 1 word, not interpreted
inline constexpr std::int32_t kTagVersion = -5;      // 1 word: format version
inline constexpr std::int32_t kTagBlock = -6;        // 5 words: tile west, north, east, south, length
inline constexpr std::int32_t kTagName = -7;         // text block (names, tour description, header records)
inline constexpr std::int32_t kTagDescription = -8;  // text block (point descriptions, description pointer)
inline constexpr std::int32_t kTagRelocated = -9;    // relocated copy of a point, then a TourRecord
inline constexpr std::int32_t kTagDeleted = -10;     // deleted point (see IsDeletedPoint)

// A deleted point: -10 with bits 29 and 30 free to say whether an extra word
// and a TourRecord follow.
inline constexpr std::uint32_t kDeletedPointMask = 0x9FFFFFFF;
inline constexpr std::uint32_t kDeletedPointValue = 0x9FFFFFF6;
constexpr bool IsDeletedPoint(std::uint32_t w) { return (w & kDeletedPointMask) == kDeletedPointValue; }
// Marks a point word as deleted, keeping its bits 29 and 30.
constexpr std::uint32_t DeletedPointWord(std::uint32_t w) { return kDeletedPointValue | (w & 0x60000000); }

// --- format versions ------------------------------------------------------

inline constexpr std::uint32_t kTourVersion = 9;         // written by this program
inline constexpr std::uint32_t kWalkerStartVersion = 5;  // a walk before any -5 tag

// Words of a point record: 5 below version 5, 8 in versions 5 and 6, 9 later.
constexpr std::uint32_t PointWords(std::uint32_t version) { return version < 5 ? 5 : version < 7 ? 8 : 9; }
// Words of a relocated copy (-9), of a relocated point and of a deleted
// point: 8 below version 7, else 9.
constexpr std::uint32_t RelocatedWords(std::uint32_t version) { return version < 7 ? 8 : 9; }
// Below version 7 altitudes are metres and speeds km/h; from 7 on
// centimetres and 0.1 km/h.
constexpr bool UsesMetricUnits(std::uint32_t version) { return version < 7; }
// TourRecords carry offset words from version 6 on.
constexpr bool RecordsHaveOffsets(std::uint32_t version) { return version >= 6; }
// The bounding-box record at offset 68 exists from version 8 on.
constexpr bool HasBoxRecord(std::uint32_t version) { return version >= 8; }

// --- TourPoint --------------------------------------------------------------

// Flag bits of word 0 of a point.
inline constexpr std::uint32_t kPointStandAlone = 0x04000000;    // bit 26: waypoint off the track
inline constexpr std::uint32_t kPointSegmentStart = 0x08000000;  // bit 27: distance from previous not counted
inline constexpr std::uint32_t kPointRelocated = 0x10000000;     // bit 28: word 7 = offset of the copy
inline constexpr std::uint32_t kPointExtraWord = 0x20000000;     // bit 29: one uninterpreted word follows
inline constexpr std::uint32_t kPointAnnotated = 0x40000000;     // bit 30: a TourRecord follows
inline constexpr std::uint32_t kPointNoSatellites = 0x80000000;  // bit 31: no satellites in use
inline constexpr std::uint32_t kPointNumberMask = 0x03FFFFFF;    // point number in the low bits

inline constexpr std::int32_t kUnknownAltitude = -100000;
inline constexpr std::size_t kTourPointBytes = 36;

struct TourPoint {
  std::uint32_t flags = 0;                   // word 0: point number | flag bits; or a tag
  std::int32_t lon = 0;                      // word 1, GeoPoint units
  std::int32_t lat = 0;                      // word 2
  std::int32_t altitude = kUnknownAltitude;  // word 3: cm (metres below version 7)
  std::uint16_t speed = 0;                   // word 4 bits 0-15: 0.1 km/h (km/h below version 7)
  std::uint8_t fixType = 0;                  // word 4 bits 16-23
  std::uint8_t satsUsed = 0;                 // word 4 bits 24-31
  std::int32_t easting = 0;                  // word 5: UTM, whole metres
  std::int32_t northing = 0;                 // word 6
  std::int16_t zone = 0;                     // word 7 bits 0-15
  std::int16_t band = 0;                     // word 7 bits 16-31: band letter, sign-extended from 8 bits
  Seconds1980 time = 0;                      // word 8

  // A fresh point: flags, position and words 4-7 zero, altitude unknown,
  // time = the device's local time now.
  TourPoint();
  struct NoTime {};
  // The same without reading the clock (time 0), for decoding.
  explicit TourPoint(NoTime) {}

  std::uint32_t Word4() const;
  std::uint32_t Word7() const;
  void SetWord4(std::uint32_t w);
  void SetWord7(std::uint32_t w);
  // Stores a band letter in word 7's high half, sign-extended from 8 bits.
  void SetBand(char letter) { band = static_cast<std::int16_t>(static_cast<std::int8_t>(letter)); }
  // For a relocated point (bit 28): the byte offset of its copy relative
  // to this point.
  std::int32_t RelocationOffset() const { return static_cast<std::int32_t>(Word7()); }
  std::uint32_t Number() const { return flags & kPointNumberMask; }
  bool IsRelocatedCopy() const { return flags == Word(kTagRelocated); }

  // The nine words.
  void Encode(std::uint8_t out[kTourPointBytes]) const;
  static TourPoint Decode(const std::uint8_t in[kTourPointBytes]);
  // A record of the layout of a format version: PointWords(version) words
  // (the words beyond the layout are zero: no UTM below 5, no time below 7).
  static TourPoint DecodeVersion(const std::uint8_t* in, std::uint32_t version);
  // Writes PointWords(version) words; returns the bytes written.
  std::size_t EncodeVersion(std::uint8_t* out, std::uint32_t version) const;

  friend bool operator==(const TourPoint&, const TourPoint&) = default;
};

// --- TourRecord -------------------------------------------------------------

inline constexpr std::uint32_t kRecordTypeMask = 0x1FFFFFFF;        // bits 0-28: type code
inline constexpr std::uint32_t kRecordDeleted = 0x20000000;         // bit 29
inline constexpr std::uint32_t kRecordHasDescription = 0x40000000;  // bit 30
inline constexpr std::uint32_t kRecordHasName = 0x80000000;         // bit 31

inline constexpr std::uint32_t kRecordNamedSymbol = 4095;  // reserved word + 32-byte symbol name
inline constexpr std::uint32_t kRecordTimeStamp = 535;     // one word: time
inline constexpr std::uint32_t kRecordText = 521;          // two uninterpreted words
inline constexpr std::uint32_t kRecordPicture = 522;       // two uninterpreted words

// The two forms the program writes (both offsets present).
inline constexpr std::uint32_t kNamedSymbolRecordWord = 0xC0000FFF;  // 12 words
inline constexpr std::uint32_t kTimeStampRecordWord = 0xC0000217;    // 4 words
inline constexpr std::size_t kSymbolNameBytes = 32;                  // NUL-terminated, <= 31 characters
inline constexpr std::uint32_t kMaxRecordWords = 12;

// Words of a record, its type word included.
std::uint32_t RecordLength(std::uint32_t typeWord, std::uint32_t version);

struct TourRecord {
  std::uint32_t typeWord = 0;
  std::uint32_t nameOffset = 0;         // relative to the annotated point; 0 = no text
  std::uint32_t descriptionOffset = 0;  // relative to the annotated point; 0 = no text
  std::uint32_t reserved = 0;           // named symbol: the word before the name
  char symbol[kSymbolNameBytes] = {};   // named symbol: always NUL-terminated here
  Seconds1980 time = 0;                 // time stamp
  std::uint32_t extra[2] = {};          // types 521 and 522
  // The record's words as stored (RecordLength of them), for copying.
  std::uint32_t words[kMaxRecordWords] = {};
  std::uint32_t wordCount = 0;

  std::uint32_t TypeCode() const { return typeWord & kRecordTypeMask; }
  bool Deleted() const { return (typeWord & kRecordDeleted) != 0; }
  bool HasName() const { return (typeWord & kRecordHasName) != 0; }
  bool HasDescription() const { return (typeWord & kRecordHasDescription) != 0; }
  bool IsNamedSymbol() const { return TypeCode() == kRecordNamedSymbol; }
  bool IsTimeStamp() const { return TypeCode() == kRecordTimeStamp; }
  std::string_view SymbolName() const;

  // Decodes RecordLength(in[0], version) words from in; false when fewer
  // than that many words are available.
  static bool Decode(std::span<const std::uint8_t> in, std::uint32_t version, TourRecord& out);
  // The program's two forms, both offsets present.
  static TourRecord NamedSymbol(std::string_view symbol, std::uint32_t nameOffset = 0,
                                std::uint32_t descriptionOffset = 0, std::uint32_t reserved = 0);
  static TourRecord TimeStamp(Seconds1980 time, std::uint32_t nameOffset = 0, std::uint32_t descriptionOffset = 0);
  // Writes the record's words (for its typeWord and version) from the
  // decoded fields; returns the bytes written (at most 48).
  std::size_t Encode(std::uint8_t* out, std::uint32_t version) const;
  std::vector<std::uint8_t> Encoded(std::uint32_t version = kTourVersion) const;
};

// Word offsets inside a record, by its type word and version; -1 when the
// word is absent.
int RecordNameOffsetWord(std::uint32_t typeWord, std::uint32_t version);
int RecordDescriptionOffsetWord(std::uint32_t typeWord, std::uint32_t version);

// --- text blocks ------------------------------------------------------------

inline constexpr std::size_t kTextBlockHeaderBytes = 12;  // tag, owner, length
// Longest text area the readers accept (a larger length is a broken file).
inline constexpr std::uint32_t kMaxTextBytes = 1u << 20;

// Byte length of the text area for a text of n characters: 2n + 2 rounded
// up to a multiple of 4.
constexpr std::uint32_t TextBlockLength(std::size_t characters) {
  return static_cast<std::uint32_t>((2 * characters + 5) & ~static_cast<std::size_t>(3));
}
// The file offset of a text block from its point's offset and the
// record's relative offset word. The word is added modulo 2^32, as a
// 32-bit file offset: a block written before its point (an import that
// stores the texts first) has a "negative" relative offset.
constexpr std::uint64_t BlockOffset(std::uint32_t pointOffset, std::uint32_t relativeOffset) {
  return static_cast<std::uint32_t>(pointOffset + relativeOffset);
}
// A whole block: tag, owner, length and the zero-padded text.
std::vector<std::uint8_t> EncodeTextBlock(std::int32_t tag, std::uint32_t owner, WStringView text);
// The text of a text area: UTF-16 up to the first NUL or the end.
WString DecodeText(const std::uint8_t* data, std::size_t bytes);

// --- tiles and boxes ---------------------------------------------------------

inline constexpr std::int32_t kTileSize = 116356;
inline constexpr std::int32_t kEmptyBoxLow = 523598775;    // west and south of an empty box
inline constexpr std::int32_t kEmptyBoxHigh = -523598775;  // north and east of an empty box

struct TourBox {
  std::int32_t west = kEmptyBoxLow;
  std::int32_t north = kEmptyBoxHigh;
  std::int32_t east = kEmptyBoxHigh;
  std::int32_t south = kEmptyBoxLow;

  bool Contains(std::int32_t lon, std::int32_t lat) const {
    return lon >= west && lon <= east && lat >= south && lat <= north;
  }
  // West and south take the minimum, north and east the maximum.
  void Widen(const TourBox& other);
  friend bool operator==(const TourBox&, const TourBox&) = default;
};

// The west (or south) edge of the tile of a coordinate:
// (v / 116356 truncated toward zero) * 116356, minus 116356 when v < 0.
// The rule is kept literally: -116356 lies in the tile from -232712.
std::int32_t TileStart(std::int32_t v);
// The tile of a position: west/south from TileStart, east/north 116355 on.
TourBox TileOf(std::int32_t lon, std::int32_t lat);

// --- the file header -------------------------------------------------------

inline constexpr std::uint64_t kPropertyHeaderOffset = 8;   // -7, 0, 48
inline constexpr std::uint64_t kPropertyRecordOffset = 20;  // 48 bytes
inline constexpr std::uint32_t kPropertyRecordBytes = 48;
inline constexpr std::uint64_t kBoxHeaderOffset = 68;                 // -7, 0, 16
inline constexpr std::uint64_t kBoxOffset = 80;                       // west, north, east, south
inline constexpr std::uint64_t kDescriptionPointerHeaderOffset = 96;  // -8, 0, 4
inline constexpr std::uint64_t kDescriptionPointerOffset = 108;       // absolute offset, 0 = none
inline constexpr std::uint64_t kHeaderVersionOffset = 112;            // -5, 9
inline constexpr std::uint64_t kFirstEntryOffset = 120;
inline constexpr std::size_t kDateChars = 20;
// Bit of the property record's 16-bit word that marks a cache list.
inline constexpr std::uint32_t kPropertyCacheListBit = 0x100;

// The 48-byte property record.
struct TourProperties {
  std::uint32_t colour = 0;  // red in the low byte
  std::uint16_t flags = 0;   // low byte visibleSaved, bit 8 cache list
  WString date;              // at most 20 characters stored

  void Encode(std::uint8_t out[kPropertyRecordBytes]) const;
  static TourProperties Decode(const std::uint8_t in[kPropertyRecordBytes]);
};

}  // namespace qf
