// Appends points to a tour file until it is killed, for the crash test of
// the tour writer.
//
//   tour_appender <device root> <tour path> import|record <first> [count [pause]]
//
// Point j lies at (TourAppenderLon(j), TourAppenderLat(j)) with altitude j;
// every seventh point (j % 7 == 3) is a waypoint with the symbol "S<j>" and
// the name "P<j>". A missing file is created; an existing tour is repaired
// and continued. "import" keeps the file open and buffers points,
// "record" opens and closes it for every point, as a recording does. After
// every point that leaves nothing buffered it writes "D <points on disk>\n"
// to standard output; at the end (count points) "E <points>\n". With pause
// "point" or "record" it stops at the first waypoint, after its point or
// after its record, writes "W <point>\n" and waits to be killed.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "tours/TourDocument.h"

namespace {

std::int32_t TourAppenderLon(std::uint32_t j) { return static_cast<std::int32_t>(10000 + j * 9000); }
std::int32_t TourAppenderLat(std::uint32_t j) { return static_cast<std::int32_t>(20000 + (j % 50) * 100); }

// Time moves on by 130 s every fifth point, so that time marks appear.
class StepClock : public qf::DeviceClock {
 public:
  qf::CalendarTime LocalTime() const override { return qf::FromSeconds1980(now); }
  bool SetLocalTime(const qf::CalendarTime& time) override {
    now = qf::ToSeconds1980(time);
    return true;
  }
  std::uint64_t TickCountMs() const override { return 1000ull * now; }
  qf::Seconds1980 now = qf::ToSeconds1980(2009, 3, 23, 12, 0, 0);
};

class PointSource : public qf::FixSource {
 public:
  qf::GpsFix Fix() const override { return fix; }
  qf::GpsFix fix;
};

void Report(char kind, std::uint32_t points) {
  char line[32];
  const int n = std::snprintf(line, sizeof line, "%c %u\n", kind, points);
  if (n > 0 && ::write(STDOUT_FILENO, line, static_cast<std::size_t>(n)) < 0) std::_Exit(4);
}

// Reports where it stopped and waits for the signal that ends it.
[[noreturn]] void Stop(std::uint32_t point) {
  Report('W', point);
  while (true) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: tour_appender <device root> <tour path> import|record <first> [count]\n");
    return 2;
  }
  const bool recording = std::string(argv[3]) == "record";
  const std::uint32_t first = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
  const long count = argc > 5 ? std::strtol(argv[5], nullptr, 10) : -1;
  const std::string pause = argc > 6 ? argv[6] : "";

  qf::DeviceFileSystem fs(argv[1], qf::kDefaultProgramFolder, std::filesystem::path(argv[1]) / "program");
  qf::Registry registry;
  StepClock clock;
  qf::PlatformServices services;
  services.files = &fs;
  services.registry = &registry;
  services.clock = &clock;
  qf::InstallServices(services);

  const qf::WString path = qf::FromUtf8(argv[2]);
  PointSource gps;
  qf::FixSource* source = recording ? &gps : nullptr;
  qf::Tour continued(u"continued", path);
  continued.type = qf::kTourMapCacheList;
  std::unique_ptr<qf::TourDocument> doc;
  if (!fs.Exists(path)) {
    doc = std::make_unique<qf::TourDocument>(source, path, 0, qf::kTourMapCacheList, false);
  } else {
    const std::uint32_t lastHeader = qf::RepairBlocks(continued);
    doc = std::make_unique<qf::TourDocument>(source, &continued);
    doc->SetBlockStart(lastHeader);
  }
  if (doc->tour->name == qf::kErrorTourName) return 3;
  Report('D', first);

  for (std::uint32_t j = first; count < 0 || j < first + static_cast<std::uint32_t>(count); ++j) {
    const bool waypoint = j % 7 == 3;
    const std::int32_t lon = TourAppenderLon(j), lat = TourAppenderLat(j);
    gps.fix.position.longitude = lon;
    gps.fix.position.latitude = lat;
    gps.fix.position.satsUsed = 5;
    if (recording && doc->Open() < 0) return 5;
    if (!doc->AppendPoint(lon, lat, static_cast<std::int32_t>(j), j & 0xFFFF, waypoint, 0, nullptr, waypoint)) return 6;
    if (waypoint) {
      const std::uint32_t at = static_cast<std::uint32_t>(doc->tour->fileHandle.Size().value_or(36) - 36);
      if (pause == "point") Stop(j);
      doc->AppendRecord("S" + std::to_string(j), 0, 0, 0);
      if (pause == "record") Stop(j);
      const qf::WString name = qf::WFormat("P%u", j);
      qf::WritePointTexts(*doc->tour, at, &name, nullptr);
    }
    if (recording) doc->Close();
    if (j % 5 == 4) clock.now += 130;
    if (doc->BufferedWords() == 0) Report('D', j + 1);
  }
  doc.reset();
  Report('E', first + static_cast<std::uint32_t>(count));
  return 0;
}
