#include "io/TxtExporter.h"

#include "geo/Geo.h"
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
  }
  if (staging_.size() >= kFlushAt) WriteStaged();
  ++exported;
}

std::uint32_t TxtExporter::OnRecord(const TourRecord& record) {
  const std::uint32_t length = TourWalker::OnRecord(record);
  if (Inert()) return length;
  if (const std::optional<std::string> symbol = RecordSymbol(record)) {
    Put(", ");
    Put(*symbol);
  }
  if (const std::optional<WString> name = RecordName(record)) {
    Put(", ");
    Put(ToCodePage(*name));
  }
  if (const std::optional<WString> description = RecordDescription(record)) {
    Put(", ");
    Put(ToCodePage(*description));
  }
  return length;
}

}  // namespace qf
