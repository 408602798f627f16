// The amplification limits of expat's entity expansion are declared only
// with XML_DTD (the Debian library is built with it).
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>
#include <locale.h>

#include "io/GpxImport.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include "platform/Debug.h"
#include "platform/DeviceClock.h"
#include "platform/DeviceFile.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"

#if XML_MAJOR_VERSION < 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION < 4)
#error "expat 2.4 or later is needed for the entity amplification limit"
#endif

namespace qf {

// An element the reader acts on, found once per start and end tag (a
// pocket query has dozens of elements per cache, few of them read).
enum class GpxTag : std::uint8_t {
  Other,
  Gpx,
  Wpt,
  Sym,
  Trk,
  Rte,
  Ele,
  Sat,
  Name,
  Desc,
  Time,
  Speed,
  Rtept,
  Trkpt,
  Trkseg,
  Log,
  CacheName,
  Date,
  Text,
  Type,
  Cache,
  Owner,
  Finder,
  Terrain,
  Container,
  PlacedBy,
  Attribute,
  Difficulty,
  EncodedHints,
  LongDescription,
  ShortDescription
};
namespace {
// A NUL-terminated name against a literal, its NUL included. Byte by byte:
// the compare stops at the first difference, so it never reads beyond the
// name, and it reads the bytes expat has just written one at a time as
// they were written (a wide load of them would wait for the stores).
template <std::size_t N>
bool NameIs(const XML_Char* name, const char (&literal)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (name[i] != literal[i]) return false;
  return true;
}

constexpr char kGroundspeak[] = "groundspeak:";
constexpr std::size_t kPrefix = sizeof kGroundspeak - 1;

// The part after "groundspeak:", told apart by its first letter.
GpxTag ClassifyGroundspeak(const XML_Char* tail) {
  switch (tail[0]) {
    case 'l':
      if (NameIs(tail, "log")) return GpxTag::Log;
      if (NameIs(tail, "long_description")) return GpxTag::LongDescription;
      return GpxTag::Other;
    case 'n':
      return NameIs(tail, "name") ? GpxTag::CacheName : GpxTag::Other;
    case 'd':
      if (NameIs(tail, "date")) return GpxTag::Date;
      if (NameIs(tail, "difficulty")) return GpxTag::Difficulty;
      return GpxTag::Other;
    case 't':
      if (tail[1] != 'e') return NameIs(tail, "type") ? GpxTag::Type : GpxTag::Other;
      if (NameIs(tail, "text")) return GpxTag::Text;
      if (NameIs(tail, "terrain")) return GpxTag::Terrain;
      return GpxTag::Other;
    case 'c':
      if (NameIs(tail, "cache")) return GpxTag::Cache;
      if (NameIs(tail, "container")) return GpxTag::Container;
      return GpxTag::Other;
    case 'o':
      return NameIs(tail, "owner") ? GpxTag::Owner : GpxTag::Other;
    case 'f':
      return NameIs(tail, "finder") ? GpxTag::Finder : GpxTag::Other;
    case 'p':
      return NameIs(tail, "placed_by") ? GpxTag::PlacedBy : GpxTag::Other;
    case 'a':
      return NameIs(tail, "attribute") ? GpxTag::Attribute : GpxTag::Other;
    case 'e':
      return NameIs(tail, "encoded_hints") ? GpxTag::EncodedHints : GpxTag::Other;
    case 's':
      return NameIs(tail, "short_description") ? GpxTag::ShortDescription : GpxTag::Other;
    default:
      return GpxTag::Other;
  }
}

// The element names the reader acts on, told apart by their first letter;
// every other element is Other and passed over at once.
GpxTag Classify(const XML_Char* name) {
  switch (name[0]) {
    case 'g':
      if (name[1] == 'p') return NameIs(name, "gpx") ? GpxTag::Gpx : GpxTag::Other;
      for (std::size_t i = 1; i < kPrefix; ++i)
        if (name[i] != kGroundspeak[i]) return GpxTag::Other;
      return ClassifyGroundspeak(name + kPrefix);
    case 'w':
      return NameIs(name, "wpt") ? GpxTag::Wpt : GpxTag::Other;
    case 's':
      if (NameIs(name, "sym")) return GpxTag::Sym;
      if (NameIs(name, "sat")) return GpxTag::Sat;
      if (NameIs(name, "speed")) return GpxTag::Speed;
      return GpxTag::Other;
    case 't':
      if (name[1] == 'i') return NameIs(name, "time") ? GpxTag::Time : GpxTag::Other;
      if (NameIs(name, "trk")) return GpxTag::Trk;
      if (NameIs(name, "trkpt")) return GpxTag::Trkpt;
      if (NameIs(name, "trkseg")) return GpxTag::Trkseg;
      return GpxTag::Other;
    case 'r':
      if (NameIs(name, "rte")) return GpxTag::Rte;
      if (NameIs(name, "rtept")) return GpxTag::Rtept;
      return GpxTag::Other;
    case 'e':
      return NameIs(name, "ele") ? GpxTag::Ele : GpxTag::Other;
    case 'n':
      return NameIs(name, "name") ? GpxTag::Name : GpxTag::Other;
    case 'd':
      return NameIs(name, "desc") ? GpxTag::Desc : GpxTag::Other;
    default:
      return GpxTag::Other;
  }
}
}  // namespace
struct GpxElementName {
  explicit GpxElementName(const XML_Char* name) : tag(Classify(name)) {}
  explicit GpxElementName(GpxTag known) : tag(known) {}
  GpxTag tag;
};
namespace {
using ElementName = GpxElementName;

bool IsSpace(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A UTF-8 byte (attribute values) or a UTF-16 unit (character data) as its
// unsigned value: every byte of a non-ASCII character lies above 0x7F.
unsigned Unit(char c) { return static_cast<unsigned char>(c); }
unsigned Unit(char16_t c) { return c; }

// The ASCII start of a chunk after leading white space, as scanf's numeric
// conversions see it; at most 63 characters (no number is longer).
template <typename U>
void NumberText(const U* text, std::size_t length, char (&out)[64]) {
  std::size_t i = 0;
  while (i < length && IsSpace(Unit(text[i]))) ++i;
  std::size_t n = 0;
  for (; i < length && n + 1 < sizeof out; ++i) {
    if (Unit(text[i]) == 0 || Unit(text[i]) > 0x7F) break;
    out[n++] = static_cast<char>(text[i]);
  }
  out[n] = 0;
}

// "%lf": leading white space, an optional sign, a decimal, hexadecimal or
// special number, read in the C locale whatever locale the host selected
// (a German host must not turn the decimal point into a comma).
template <typename U>
bool ScanDouble(const U* text, std::size_t length, double& value) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  if (cLocale == locale_t{}) return false;
  char buffer[64];
  NumberText(text, length, buffer);
  char* end = buffer;
  const double v = strtod_l(buffer, &end, cLocale);
  if (end == buffer) return false;
  value = v;
  return true;
}

// A position or elevation as the tour writers print it (14 decimals of a
// degree, 2 of a metre) reads back as the stored unit give or take the
// rounding of the conversion; truncating that would lose a whole unit on
// every other export and import. Values this close to a whole unit are
// taken as that unit, all others are truncated as before.
double SnapToUnit(double units) {
  const double whole = std::nearbyint(units);
  return std::fabs(units - whole) < 1e-6 ? whole : units;
}

// "%d" at text[pos]: white space, an optional sign, digits; the value
// saturates instead of overflowing. Advances pos past what it read.
template <typename U>
bool ScanInt(const U* text, std::size_t length, std::size_t& pos, int& value) {
  std::size_t i = pos;
  while (i < length && IsSpace(Unit(text[i]))) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t digits = i;
  long long v = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (v <= INT_MAX) v = v * 10 + (text[i] - '0');
  }
  if (i == digits) return false;
  if (negative) v = -v;
  value = static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
  pos = i;
  return true;
}

// Truncation toward zero into a range; not-a-number gives 0.
template <typename T>
T TruncateInto(double v, T low, T high) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(low)) return low;
  if (v >= static_cast<double>(high)) return high;
  return static_cast<T>(v);
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// The last year whose every second fits the 32-bit time scale.
constexpr int kLastYear = 2115;

// An element the reader passes over changes nothing the text handler
// depends on.
extern "C" void GpxStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  GpxReader* reader = static_cast<GpxReader*>(user);
  if (reader->OnStart(name, attributes)) reader->UpdateTextHandler();
}
extern "C" void GpxEnd(void* user, const XML_Char* name) {
  GpxReader* reader = static_cast<GpxReader*>(user);
  if (reader->OnEnd(name)) reader->UpdateTextHandler();
}
extern "C" void GpxText(void* user, const XML_Char* text, int length) {
  GpxReader* reader = static_cast<GpxReader*>(user);
  // Joining a description or a detail changes nothing the handler depends on.
  if (reader->OnChunk(text, length)) reader->UpdateTextHandler();
}

constexpr char16_t kHintHeader[] = u"\r\n\r\nHINT: ";

}  // namespace

// --- GpxReader ----------------------------------------------------------------------

GpxReader::GpxReader(TourDocument& document, Progress progress)
    : document_(document), progress_(std::move(progress)), parser_(XML_ParserCreate(nullptr)) {
  name_.reserve(kNameUnits + 1);
  symbol_.reserve(kSymbolUnits + 1);
  description_.reserve(kDescriptionUnits + 1);
  symbol_ = u"!";
  if (parser_ == nullptr) {
    failed_ = true;
    error_.code = static_cast<int>(XML_ERROR_NO_MEMORY);
    error_.text = XML_ErrorString(XML_ERROR_NO_MEMORY);
    return;
  }
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, GpxStart, GpxEnd);
  // Expat's default already limits entity expansion; stating it keeps the
  // limit should the library's default ever change.
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, kMaxAmplification);
}

GpxReader::~GpxReader() {
  if (parser_ != nullptr) XML_ParserFree(parser_);
}

bool GpxReader::Feed(const char* data, std::size_t size, bool final) {
  if (failed_) return false;
  // Blocks are at most kBlockBytes; a larger caller's block goes in parts.
  do {
    const std::size_t part = std::min<std::size_t>(size, INT_MAX / 2);
    const bool last = final && part == size;
    if (limits_.Parse(parser_, data, part, last) == XML_STATUS_ERROR) return Fail();
    data += part;
    size -= part;
  } while (size > 0);
  return true;
}

bool GpxReader::Fail() {
  failed_ = true;
  error_.code = limits_.ErrorCode(parser_);
  error_.text = limits_.ErrorText(parser_);
  error_.line = static_cast<long>(XML_GetCurrentLineNumber(parser_));
  error_.column = static_cast<long>(XML_GetCurrentColumnNumber(parser_));
  return false;
}

bool GpxReader::ReadAll(DeviceFile& source, std::size_t blockBytes) {
  if (failed_) return false;
  if (blockBytes == 0) blockBytes = kBlockBytes;
  blockBytes = std::min<std::size_t>(blockBytes, INT_MAX / 2);
  for (;;) {
    // Each block is read straight into expat's buffer: XML_Parse would
    // copy it there from ours.
    void* block = XML_GetBuffer(parser_, static_cast<int>(blockBytes));
    if (block == nullptr) return Fail();
    std::size_t count = 0;
    // A read error ends the source like its end: expat then reports
    // whatever the document still lacks.
    if (!source.Read(block, blockBytes, &count)) count = 0;
    if (limits_.ParseBuffer(parser_, static_cast<const char*>(block), count, count == 0) == XML_STATUS_ERROR) {
      return Fail();
    }
    if (count == 0 || limits_.Stopped()) return true;
  }
}

WString GpxReader::ErrorMessage() const {
  return WFormat("Error GPS file!\r\nLine=%ld Column=%ld, err=%d, %s", error_.line, error_.column, error_.code,
                 error_.text.c_str());
}

void GpxReader::ReadPosition(const XML_Char** attributes) {
  for (const XML_Char** a = attributes; a != nullptr && a[0] != nullptr && a[1] != nullptr; a += 2) {
    double v = 0;
    // The scans stop at the value's NUL, so its length is not needed.
    constexpr std::size_t length = SIZE_MAX;
    if (NameIs(a[0], "lat")) {
      if (ScanDouble(a[1], length, v)) lat_ = v * kGeoPerDegree;
    } else if (NameIs(a[0], "lon")) {
      if (ScanDouble(a[1], length, v)) lon_ = v * kGeoPerDegree;
    }
  }
}

bool GpxReader::OnStart(const XML_Char* tag, const XML_Char** attributes) {
  const ElementName name(tag);
  // Each end tag closes the latest open element (expat calls the end
  // handler even for an empty element that lay too deep).
  if (open_ < kOpenTags) openTags_[open_] = name.tag;
  ++open_;
  if (!limits_.Enter(parser_)) return false;
  if (name.tag == GpxTag::Other) return false;
  if (name.tag == GpxTag::Gpx) {
    inGpx_ = true;
  } else if (name.tag == GpxTag::Wpt) {
    inWpt_ = true;
    // A waypoint has only what its own element says: names, descriptions
    // and numbers read before it (the file's, a route's or a track's) stay
    // behind. Its time, when it has none, is the previous one's.
    ResetWaypoint();
    ReadPosition(attributes);
  } else if (name.tag == GpxTag::Name) {
    inName_ = true;
    textLen_ = 0;
    // The wpt's own name is its code (GC1234), kept beside the cache's
    // name that replaces it as the POI's name.
    if (inWpt_ && !inCache_) {
      inCode_ = true;
      code_.clear();
    }
  } else if (name.tag == GpxTag::Sym) {
    inSym_ = true;
    textLen_ = 0;
  } else if (name.tag == GpxTag::Desc) {
    inDesc_ = true;
    textLen_ = 0;
  } else if (name.tag == GpxTag::Cache) {
    inCache_ = true;
    haveCache_ = inWpt_;
  } else if (inCache_ && readDetails_ && StartDetail(name, attributes)) {
    // A detail element, read for the listener.
  } else if (name.tag == GpxTag::CacheName) {
    if (inCache_ && !cacheNameSeen_) {
      inName_ = true;
      textLen_ = 0;
    }
  } else if (name.tag == GpxTag::ShortDescription || name.tag == GpxTag::LongDescription) {
    if (inCache_) {
      inDesc_ = true;
      textLen_ = 0;
    }
  } else if (name.tag == GpxTag::EncodedHints) {
    if (inCache_) {
      inHints_ = true;
      hintHeaderDone_ = false;
      if (readDetails_) Capture(&details_.hint, CacheDetails::kTextUnits);
    }
  } else if (name.tag == GpxTag::Time) {
    inTime_ = true;
  } else if (name.tag == GpxTag::Sat) {
    inSat_ = true;
  } else if (name.tag == GpxTag::Trk) {
    if (inGpx_) inTrk_ = true;
  } else if (name.tag == GpxTag::Trkseg) {
    if (inTrk_) inTrkseg_ = segmentStart_ = true;
  } else if (name.tag == GpxTag::Rte) {
    inRte_ = segmentStart_ = true;
  } else if (name.tag == GpxTag::Ele) {
    if (inGpx_) {
      inEle_ = true;
      elevationSeen_ = true;
    }
  } else if (name.tag == GpxTag::Speed) {
    if (inGpx_) inSpeed_ = true;
  } else if ((name.tag == GpxTag::Rtept && inRte_) || (name.tag == GpxTag::Trkpt && inTrkseg_)) {
    // A track point has its own position, height, speed and time: one
    // without a time element has none (0), and leaves the time a later
    // waypoint may take over as it was.
    inTrackPoint_ = !inWpt_;
    lon_ = lat_ = elevation_ = speed_ = 0;
    elevationSeen_ = false;
    point_.satsUsed = 0;
    if (readTracks_) {
      carriedTime_ = point_.time;
      point_.time = 0;
    }
    ReadPosition(attributes);
  }
  return true;
}

bool GpxReader::OnEnd(const XML_Char* tag) {
  limits_.Leave();
  const bool known = open_ > 0 && --open_ < kOpenTags;
  const ElementName name = known ? ElementName(openTags_[open_]) : ElementName(tag);
  if (name.tag == GpxTag::Other) return false;
  if (name.tag == GpxTag::Gpx) {
    inGpx_ = false;
  } else if (name.tag == GpxTag::Trk) {
    if (inGpx_) inTrk_ = false;
  } else if (name.tag == GpxTag::Trkseg) {
    if (inTrk_) inTrkseg_ = false;
  } else if (name.tag == GpxTag::Rte) {
    inRte_ = false;
  } else if (name.tag == GpxTag::Wpt) {
    if (inWpt_) {
      inWpt_ = false;
      StoreWaypoint();
    }
  } else if (name.tag == GpxTag::Rtept || name.tag == GpxTag::Trkpt) {
    if (inTrackPoint_) {
      inTrackPoint_ = false;
      if (readTracks_) StoreTrackPoint();
    }
  } else if (name.tag == GpxTag::Name) {
    inName_ = false;
    inCode_ = false;
  } else if (name.tag == GpxTag::CacheName) {
    inName_ = false;
    cacheNameSeen_ = true;
  } else if (name.tag == GpxTag::Sym) {
    inSym_ = false;
  } else if (name.tag == GpxTag::Desc) {
    inDesc_ = false;
    if (!inRte_ && !inTrk_ && !inWpt_ && !description_.empty() && document_.tour != nullptr) {
      document_.Flush();  // the file holds all that was stored before the description
      SetDescription(*document_.tour, description_);
    }
  } else if (name.tag == GpxTag::Cache) {
    inCache_ = false;
    cacheNameSeen_ = false;
    inLog_ = inAttribute_ = false;
    detailField_ = nullptr;
  } else if (inCache_ && EndDetail(name)) {
    // The end of a detail element.
  } else if (name.tag == GpxTag::ShortDescription || name.tag == GpxTag::LongDescription) {
    inDesc_ = false;
  } else if (name.tag == GpxTag::EncodedHints) {
    inHints_ = false;
    EndHints();
    detailField_ = nullptr;
  } else if (name.tag == GpxTag::Ele) {
    inEle_ = false;
  } else if (name.tag == GpxTag::Speed) {
    inSpeed_ = false;
  } else if (name.tag == GpxTag::Time) {
    inTime_ = false;
  } else if (name.tag == GpxTag::Sat) {
    inSat_ = false;
  }
  return true;
}

void GpxReader::UpdateTextHandler() {
  // OnText does nothing unless one of these is set.
  const bool pieceWise = inName_ || inCode_ || inSym_ || inHints_ || inEle_ || inSpeed_ || inTime_ || inSat_;
  const bool wanted = pieceWise || inDesc_ || detailField_ != nullptr;
  // A description or a detail alone (most of a pocket query's text) only
  // joins its chunks: they go into the field at once.
  joinOnly_ = !pieceWise && (inDesc_ != (detailField_ != nullptr));
  if (wanted == textHandlerSet_ || parser_ == nullptr) return;
  XML_SetCharacterDataHandler(parser_, wanted ? GpxText : nullptr);
  textHandlerSet_ = wanted;
}

void GpxReader::CopyInto(WString& field, std::size_t limit, const char16_t* text, std::size_t length) {
  // The write position is shared by the three fields; it never lies beyond
  // the field's own text, so no unwritten units ever become part of it.
  const std::size_t at = std::min({textLen_, field.size(), limit});
  const std::size_t n = std::min(length, limit - at);
  field.resize(at + n);
  if (n != 0) std::memcpy(field.data() + at, text, n * sizeof(char16_t));
  textLen_ = at + n;
}

void GpxReader::AppendToDescription(const char16_t* text, std::size_t length) {
  // Expat hands each line end over as a chunk of its own: a single LF
  // becomes CR LF.
  if (length == 1 && text[0] == u'\n') {
    static const char16_t kCr = u'\r';
    CopyInto(description_, kDescriptionUnits, &kCr, 1);
  }
  CopyInto(description_, kDescriptionUnits, text, length);
}

void GpxReader::ReadTime(const char16_t* text, std::size_t length) {
  // "%d-%d-%dT%d:%d:%d"; a trailing "Z" or fraction is ignored. Fields the
  // text lacks are the start of their range (month 1, day 1, 0 h 0 min 0 s).
  int fields[6] = {1980, 1, 1, 0, 0, 0};
  static constexpr char kSeparators[5] = {'-', '-', 'T', ':', ':'};
  std::size_t pos = 0;
  int read = 0;
  while (read < 6 && ScanInt(text, length, pos, fields[read])) {
    ++read;
    if (read == 6 || pos >= length || text[pos] != static_cast<char16_t>(kSeparators[read - 1])) break;
    ++pos;
  }
  if (read == 0) return;
  int year = fields[0], month = fields[1], day = fields[2];
  int hour = fields[3], minute = fields[4], second = fields[5];
  if (year < 1980) {
    year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  }
  year = std::min(year, kLastYear);
  month = std::clamp(month, 1, 12);
  day = std::clamp(day, 1, DaysInMonth(year, month));
  hour = std::clamp(hour, 0, 23);
  minute = std::clamp(minute, 0, 59);
  second = std::clamp(second, 0, 59);
  point_.time = ToSeconds1980(year, month, day, hour, minute, second);
  inTime_ = false;
}

bool GpxReader::OnChunk(const XML_Char* text, int length) {
  if (joinOnly_ && length > 0) {
    const std::size_t bytes = static_cast<std::size_t>(length);
    if (!inDesc_) {
      AppendDetail(text, bytes);
      return false;
    }
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if (bytes == 1 && first < 0x80 && first != '\n') {
      // One character (a reference such as "&lt;"): what CopyInto does.
      const std::size_t at = std::min({textLen_, description_.size(), kDescriptionUnits});
      if (at < kDescriptionUnits) {
        if (at != description_.size()) description_.resize(at);
        description_.push_back(static_cast<char16_t>(first));
        textLen_ = at + 1;
      } else {
        description_.resize(at);
        textLen_ = at;
      }
      return false;
    }
    if (bytes == 1 && text[0] == '\n') {
      static const char16_t kCr = u'\r';
      CopyInto(description_, kDescriptionUnits, &kCr, 1);
    }
    // What CopyInto does, converting into the field itself.
    const std::size_t at = std::min({textLen_, description_.size(), kDescriptionUnits});
    description_.resize(at + bytes);
    const std::size_t units = ExpatToUtf16(text, bytes, description_.data() + at);
    textLen_ = at + std::min(units, kDescriptionUnits - at);
    description_.resize(textLen_);
    return false;
  }
  // The detail takes the chunk as it is, the rest its UTF-16 pieces.
  if (detailField_ != nullptr && length > 0) AppendDetail(text, static_cast<std::size_t>(length));
  pieces_.ForEach(parser_, text, length, [this](const char16_t* units, std::size_t n) { OnText(units, n); });
  return true;
}

void GpxReader::OnText(const char16_t* text, std::size_t n) {
  if (n == 0) return;
  if (inEle_) {
    if (ScanDouble(text, n, elevation_)) inEle_ = false;
  }
  if (inSpeed_) {
    if (ScanDouble(text, n, speed_)) inSpeed_ = false;
  }
  // Chunks that begin with a control character (a line end, a TAB) are
  // layout between the tags, not part of a name or symbol.
  if (inName_ && text[0] > 19) CopyInto(name_, kNameUnits, text, n);
  if (inCode_ && text[0] > 19) {
    const std::size_t room = kCodeUnits - std::min(code_.size(), kCodeUnits);
    code_.append(text, std::min(n, room));
  }
  if (inSym_ && text[0] > 19) CopyInto(symbol_, kSymbolUnits, text, n);
  if (inDesc_) AppendToDescription(text, n);
  if (inHints_) {
    if (!hintHeaderDone_) {
      hintHeaderDone_ = true;
      textLen_ = description_.size();
      hintAt_ = textLen_;
      CopyInto(description_, kDescriptionUnits, kHintHeader, std::size(kHintHeader) - 1);
    }
    AppendToDescription(text, n);
  }
  if (inTime_) ReadTime(text, n);
  if (inSat_) {
    std::size_t pos = 0;
    int sats = 0;
    if (ScanInt(text, n, pos, sats)) {
      point_.satsUsed = static_cast<std::uint8_t>(std::clamp(sats, 0, 255));
      inSat_ = false;
    }
  }
}

void GpxReader::ResetWaypoint() {
  symbol_ = u"!";
  name_.clear();
  code_.clear();
  description_.clear();
  textLen_ = 0;
  lon_ = lat_ = elevation_ = speed_ = 0;
  elevationSeen_ = false;
  point_.satsUsed = 0;
  haveCache_ = inLog_ = inAttribute_ = false;
  details_.Clear();
  placedBy_.clear();
  detailField_ = nullptr;
}

void GpxReader::Capture(std::string* field, std::size_t limit) {
  field->clear();
  detailField_ = field;
  detailLimit_ = limit;
  detailUnits_ = SIZE_MAX;
}

void GpxReader::AppendDetail(const XML_Char* text, std::size_t length) {
  std::string& field = *detailField_;
  if (detailUnits_ == SIZE_MAX) {
    // No more units than bytes: within the limit nothing needs counting.
    if (field.size() + length <= detailLimit_) {
      field.append(text, length);
      return;
    }
    detailUnits_ = Utf16Units(field);
  }
  if (detailUnits_ >= detailLimit_) return;
  // The characters whose units fit, as the UTF-16 field took the chunk's
  // first units up to its limit.
  const std::size_t room = detailLimit_ - detailUnits_;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0, units = 0;
  while (i < length) {
    const unsigned c = s[i];
    const std::size_t size = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const std::size_t take = size == 4 ? 2 : 1;
    if (units + take > room || i + size > length) break;
    units += take;
    i += size;
  }
  field.append(text, i);
  if (units < room && length - i >= 4) {
    // Room for one unit of a four-byte character: its high surrogate
    // stays, alone.
    const std::uint32_t v = (s[i] & 0x07u) << 18 | (s[i + 1] & 0x3Fu) << 12 | (s[i + 2] & 0x3Fu) << 6 | (s[i + 3] & 0x3Fu);
    const std::uint32_t high = 0xD800 | (v - 0x10000) >> 10;
    field += static_cast<char>(0xE0 | high >> 12);
    field += static_cast<char>(0x80 | (high >> 6 & 0x3F));
    field += static_cast<char>(0x80 | (high & 0x3F));
    ++units;
  }
  detailUnits_ += units;
}

bool GpxReader::StartDetail(const ElementName& name, const XML_Char** attributes) {
  constexpr std::size_t kField = CacheDetails::kFieldUnits;
  if (name.tag == GpxTag::Log) {
    inLog_ = true;
    log_ = &details_.StartLog();
  } else if (name.tag == GpxTag::Type) {
    Capture(inLog_ ? &log_->type : &details_.type, kField);
  } else if (inLog_ && name.tag == GpxTag::Date) {
    Capture(&log_->date, kField);
  } else if (inLog_ && name.tag == GpxTag::Finder) {
    Capture(&log_->finder, kField);
  } else if (inLog_ && name.tag == GpxTag::Text) {
    Capture(&log_->text, CacheDetails::kTextUnits);
  } else if (inLog_) {
    return false;
  } else if (name.tag == GpxTag::Container) {
    Capture(&details_.container, kField);
  } else if (name.tag == GpxTag::Difficulty) {
    Capture(&details_.difficulty, kField);
  } else if (name.tag == GpxTag::Terrain) {
    Capture(&details_.terrain, kField);
  } else if (name.tag == GpxTag::Owner) {
    Capture(&details_.owner, kField);
  } else if (name.tag == GpxTag::PlacedBy) {
    Capture(&placedBy_, kField);
  } else if (name.tag == GpxTag::Attribute) {
    inAttribute_ = true;
    attribute_.id = 0;
    attribute_.has = true;
    for (const XML_Char** a = attributes; a != nullptr && a[0] != nullptr && a[1] != nullptr; a += 2) {
      constexpr std::size_t length = SIZE_MAX;  // the scan stops at the value's NUL
      std::size_t pos = 0;
      int value = 0;
      if (NameIs(a[0], "id") && ScanInt(a[1], length, pos, value)) attribute_.id = value;
      if (NameIs(a[0], "inc") && ScanInt(a[1], length, pos, value)) attribute_.has = value != 0;
    }
    Capture(&attribute_.text, kField);
  } else {
    return false;
  }
  return true;
}

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void Trim(std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  std::size_t first = 0;
  while (first < end && IsBlank(text[first])) ++first;
  text.resize(end);
  if (first != 0) text.erase(0, first);
}
}  // namespace

bool GpxReader::EndDetail(const ElementName& name) {
  if (!readDetails_) return false;
  if (name.tag == GpxTag::Log) {
    if (inLog_) {
      for (std::string* f : {&log_->date, &log_->type, &log_->finder, &log_->text}) Trim(*f);
      details_.AddLog();
    }
    inLog_ = false;
  } else if (name.tag == GpxTag::Attribute) {
    if (inAttribute_) {
      Trim(attribute_.text);
      details_.attributes.push_back(std::move(attribute_));
    }
    inAttribute_ = false;
  } else if (name.tag == GpxTag::Type || name.tag == GpxTag::Date || name.tag == GpxTag::Finder ||
             name.tag == GpxTag::Text || name.tag == GpxTag::Container ||
             name.tag == GpxTag::Difficulty || name.tag == GpxTag::Terrain ||
             name.tag == GpxTag::Owner || name.tag == GpxTag::PlacedBy) {
    if (detailField_ != nullptr && !inLog_) Trim(*detailField_);
  } else {
    return false;
  }
  detailField_ = nullptr;
  return true;
}

void GpxReader::EndHints() {
  // A hint of nothing but blanks and line ends adds no header.
  if (!hintHeaderDone_ || hintAt_ > description_.size()) return;
  const WStringView hint = WStringView(description_).substr(hintAt_);
  if (hint.find_first_not_of(u" \t\r\n", std::size(kHintHeader) - 1) != WStringView::npos) return;
  description_.resize(hintAt_);
  textLen_ = hintAt_;
}

void GpxReader::StoreWaypoint() {
  Tour* tour = document_.tour;
  if (tour == nullptr) return;
  point_.lon = TruncateInto<std::int32_t>(SnapToUnit(lon_), INT32_MIN, INT32_MAX);
  point_.lat = TruncateInto<std::int32_t>(SnapToUnit(lat_), INT32_MIN, INT32_MAX);
  // Without an ele element the height is unknown, not sea level.
  point_.altitude = elevationSeen_ ? TruncateInto<std::int32_t>(SnapToUnit(elevation_ * 100), INT32_MIN, INT32_MAX)
                                   : kUnknownAltitude;
  point_.speed = TruncateInto<std::uint16_t>(speed_ * 10, 0, UINT16_MAX);

  const std::string symbol = ToCodePage(WStringView(symbol_).substr(0, kRecordSymbolChars));
  if (haveCache_) {
    details_.code = ToUtf8(code_);
    if (details_.owner.empty()) details_.owner = placedBy_;
    Trim(details_.hint);
  }
  const GpxWaypoint waypoint{point_,       symbol, name_,
                             description_, code_,  haveCache_ && readDetails_ ? &details_ : nullptr};
  bool stored = false;
  if (listener_ == nullptr || !listener_->Divert(waypoint)) {
    // The point, its record and its POI texts go out in one write.
    const std::uint32_t offset = document_.AppendWaypoint(point_, kPointStandAlone, symbol, name_, description_);
    stored = offset != 0;
    if (stored && listener_ != nullptr) listener_->Stored(waypoint, offset);
  }
  if (description_.size() > longestDescription_) {
    longestDescription_ = description_.size();
    DebugPrint("TourGPXImport::end max len %s\r\n", ToUtf8(name_).c_str());
  }

  ResetWaypoint();
  if (stored) ++waypoints_;
  PointStored();
}

void GpxReader::StoreTrackPoint() {
  if (document_.tour == nullptr) return;
  point_.lon = TruncateInto<std::int32_t>(SnapToUnit(lon_), INT32_MIN, INT32_MAX);
  point_.lat = TruncateInto<std::int32_t>(SnapToUnit(lat_), INT32_MIN, INT32_MAX);
  point_.altitude = elevationSeen_ ? TruncateInto<std::int32_t>(SnapToUnit(elevation_ * 100), INT32_MIN, INT32_MAX)
                                   : kUnknownAltitude;
  point_.speed = TruncateInto<std::uint16_t>(speed_ * 10, 0, UINT16_MAX);
  const std::uint32_t flags = segmentStart_ ? kPointSegmentStart : 0;
  if (document_.AppendPoint(point_.lon, point_.lat, point_.altitude, 0, false, flags, &point_, false)) {
    ++trackPoints_;
    segmentStart_ = false;
  }
  if (point_.time == 0) point_.time = carriedTime_;
  PointStored();
}

void GpxReader::PointStored() {
  // The list is kept as it was when a write failed: nothing more to read.
  if (document_.WriteFailed()) limits_.Stop(parser_);
  if (progress_) {
    const XML_Index index = XML_GetCurrentByteIndex(parser_);
    if (index >= 0) progress_(static_cast<std::uint64_t>(index));
  }
}

bool GpxTracksSetting(const Settings& settings) {
  std::uint32_t tracks = 1;
  return settings.Store().GetDword(RegRoot::LocalMachine, kSettingsKey, kGpxTracksValue, &tracks) != RegStatus::Ok ||
         tracks != 0;
}

// --- TourGpxImport ------------------------------------------------------------------

TourGpxImport::TourGpxImport(ImportDriver& driver, std::unique_ptr<TourDocument> document, WString sourcePath)
    : Importer(driver, std::move(document), std::move(sourcePath)) {
  reader_ = std::make_unique<GpxReader>(Document(), [this](std::uint64_t byteIndex) { SetProgress(byteIndex); });
  // Every write of the reader goes through the document.
  Document().EnableWriteBehind();
  if (WantsDetails() && Document().tour != nullptr) {
    details_ = std::make_unique<CacheDetailsWriter>(Document().tour->path);
    recorder_ = std::make_unique<CacheDetailsRecorder>(details_.get());
    reader_->SetListener(recorder_.get());
    reader_->SetReadDetails(true);
  }
  reader_->SetReadTracks(WantsTracks());
}

void CacheDetailsRecorder::Stored(const GpxWaypoint& waypoint, std::uint32_t offset) {
  if (writer_ != nullptr && waypoint.details != nullptr)
    writer_->Add(offset, waypoint.point.lat, waypoint.point.lon, *waypoint.details);
}

TourGpxImport::~TourGpxImport() = default;

void TourGpxImport::Parse() {
  if (!reader_->ReadAll(Source())) ShowImportError(reader_->ErrorMessage());
  waypoints_ = reader_->Waypoints();
  trackPoints_ = reader_->TrackPoints();
}

}  // namespace qf
