#include "io/TxtExporter.h"

#include "geo/Geo.h"
#include "io/TxtImport.h"
#include "platform/DeviceClock.h"

namespace qf {

namespace {

constexpr Seconds1980 kNoTime = 0xFFFFFFFF;

}  // namespace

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
  const std::optional<WString> name = RecordName(record);
  const std::optional<WString> description = RecordDescription(record);
  // ", symbol, name, description", each escaped so that it reads back as
  // one text; a text before one that is written is written even when empty,
  // so that the reader finds each in its place. A record with none of them
  // (a time stamp) leaves the line a track point's.
  if (!symbol && !name && !description) return length;
  Put(", ");
  Put(EscapeTxtText(symbol.value_or(std::string())));
  if (name || description) {
    Put(", ");
    Put(EscapeTxtText(ToCodePage(name.value_or(WString()))));
  }
  if (description) {
    Put(", ");
    Put(EscapeTxtText(ToCodePage(*description)));
  }
  return length;
}

}  // namespace qf
