#include "io/TxtExporter.h"

#include <cstring>

#include "geo/Geo.h"
#include "io/TextRuns.h"
#include "io/TxtImport.h"
#include "platform/DeviceClock.h"

namespace qf {

namespace {

constexpr Seconds1980 kNoTime = 0xFFFFFFFF;

// What a code page byte becomes in a TXT text (EscapeTxtText), padded to
// three bytes, with its length in the fourth.
struct TxtOut {
  char bytes[3];
  std::uint8_t length;
};

constexpr auto kTxtOut = [] {
  struct Table {
    TxtOut v[256];
  } t{};
  for (int b = 0; b < 256; ++b) {
    TxtOut& out = t.v[b];
    const char c = static_cast<char>(b);
    if (c == '\n' || c == '\r') {
      out = {{'\\', c == '\n' ? 'n' : 'r', 0}, 2};
    } else if (c == '\\' || c == ',' || c == ';' || c == ':' || c == '/') {
      out = {{'\\', c, 0}, 2};
    } else {
      out = {{c, 0, 0}, 1};
    }
  }
  return t;
}();

// The TXT rule for the loop of TextRuns.h (the leading blank is the
// caller's).
struct TxtRule {
#if defined(__SSE2__)
  // Flagged: everything below 0x20 and from 0x80 on (negative bytes), the
  // separators , / : ; (0x2C, 0x2F, 0x3A, 0x3B) and the backslash.
  static __m128i Flagged(__m128i packed) {
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i clearBit0 = _mm_set1_epi8(static_cast<char>(0xFE));
    return _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi8(space, packed),
                                     _mm_cmpeq_epi8(_mm_and_si128(packed, clearBit0), _mm_set1_epi8(0x3A))),
                        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(packed, _mm_set1_epi8(0x2C)),
                                                  _mm_cmpeq_epi8(packed, _mm_set1_epi8(0x2F))),
                                     _mm_cmpeq_epi8(packed, _mm_set1_epi8(0x5C))));
  }
#endif

  template <bool stopAtZero, typename Units>
  static std::size_t Put(char*& p, std::size_t i, std::size_t, Units units) {
    const char32_t c = units(i);
    if (stopAtZero && c == 0) return 0;
    const unsigned char b = c < 0x80 ? static_cast<unsigned char>(c) : ToCodePageByte(static_cast<char16_t>(c));
    const TxtOut& out = kTxtOut.v[b];
    std::memcpy(p, &out, sizeof out);
    p += out.length;
    return 1;
  }
};

}  // namespace

void AppendTxtTextFromBlock(StagingBuffer& out, const std::uint8_t* data, std::size_t bytes) {
  const std::size_t n = bytes / 2;
  const text_runs::BlockUnits units{data};
  // A unit becomes at most two bytes; 16 more for the loop's stores.
  char* p = out.Room(2 * n + 16);
  std::size_t i = 0;
  if (n > 0 && units(0) == u' ') {
    // A leading blank would be taken for part of the separator.
    p[0] = '\\', p[1] = ' ';
    p += 2;
    i = 1;
  }
  out.End(text_runs::Convert<TxtRule, true>(p, i, n, units));
}

TxtExporter::TxtExporter(Tour* exportedTour, WStringView folder, bool quiet)
    : TourExporter(exportedTour, folder, quiet, u".TXT") {
  if (Inert()) return;
  WriteLine("# Exported Tour\r\n# Name: %s\r\n# Date: %s\r\n\r\n", ToCodePage(TourName()).c_str(),
            ToCodePage(tour->date).c_str());
  staging_.clear();
  Export();
  Put("\r\n");
  WriteStaged();
}

TxtExporter::~TxtExporter() { Close(); }

void TxtExporter::OnPoint(const TourPoint& point) {
  const std::uint32_t speed = SpeedTenths(point);
  // "\r\n%.7f, %.7f, %d.%2.2d, %d.%1.1d"
  Put("\r\n");
  PutFixed(GeoToDegrees(point.lat), 7);
  Put(", ");
  PutFixed(GeoToDegrees(point.lon), 7);
  Put(", ");
  Put(FormatElevation(AltitudeCm(point)));
  Put(", ");
  PutNumber(speed / 10);
  Put(".");
  PutNumber(speed % 10);
  // Points of files below version 7 carry no time at all.
  if (!UsesMetricUnits(version) && point.time != kNoTime) {
    const CalendarTime t = FromSeconds1980(point.time);
    // ", %4.4d/%2.2d/%2.2d, %2.2d:%2.2d:%2.2d"
    const auto field = [this](const char* separator, int value, int width) {
      Put(separator);
      PutNumber(static_cast<std::uint32_t>(value), width);
    };
    field(", ", t.year, 4), field("/", t.month, 2), field("/", t.day, 2);
    field(", ", t.hour, 2), field(":", t.minute, 2), field(":", t.second, 2);
  } else if ((point.flags & kPointAnnotated) != 0) {
    // The record's texts come after the date and time: a point without a
    // time takes the placeholder the reader reads back as none.
    Put(", 0000/00/00, 00:00:00");
  }
  if (staging_.size() >= kFlushAt) WriteStaged();
  ++exported;
}

std::uint32_t TxtExporter::OnRecord(const TourRecord& record) {
  const std::uint32_t length = TourWalker::OnRecord(record);
  if (Inert()) return length;
  const std::optional<std::string> symbol = RecordSymbol(record);
  const auto name = RecordNameBytes(record, nameScratch_);
  const auto description = RecordDescriptionBytes(record, descriptionScratch_);
  // ", symbol, name, description", each escaped so that it reads back as
  // one text; a text before one that is written is written even when empty,
  // so that the reader finds each in its place. A record with none of them
  // (a time stamp) leaves the line a track point's.
  if (!symbol && !name && !description) return length;
  Put(", ");
  Put(EscapeTxtText(symbol.value_or(std::string())));
  if (name || description) {
    Put(", ");
    if (name) AppendTxtTextFromBlock(staging_, name->data(), name->size());
  }
  if (description) {
    Put(", ");
    AppendTxtTextFromBlock(staging_, description->data(), description->size());
  }
  return length;
}

}  // namespace qf
