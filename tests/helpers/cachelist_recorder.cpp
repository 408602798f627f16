// Records into a new active cache list until it is killed, for the crash
// test of the active cache list.
//
//   cachelist_recorder <device root> <registry file> <list path> <marks>
//
// Makes <list path> the active cache list (the save dialog answers it),
// then marks <marks> positions: mark j lies at (RecorderLon(j),
// RecorderLat(j)); every third (j % 3 == 2) is a time stamp, the others
// carry the symbol "S<j>". After each mark it writes "M <j>\n" to standard
// output, after the last "W\n", and waits to be killed.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "pois/CacheList.h"
#include "tours/TourMapList.h"

namespace {

std::int32_t RecorderLon(std::uint32_t j) { return static_cast<std::int32_t>(20000000 + j * 150000); }
std::int32_t RecorderLat(std::uint32_t j) { return static_cast<std::int32_t>(84000000 + j * 1000); }

// Ten seconds pass between two marks.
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

class Source : public qf::FixSource {
 public:
  qf::GpsFix Fix() const override { return fix; }
  qf::GpsFix fix;
};

class AnswerDialog : public qf::FileDialogs {
 public:
  std::optional<qf::FileDialogResult> Show(const qf::FileDialogRequest&) override {
    qf::FileDialogResult r;
    r.path = path;
    return r;
  }
  qf::WString path;
};

void Report(const std::string& line) {
  if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) std::_Exit(4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: cachelist_recorder <device root> <registry file> <list path> <marks>\n");
    return 2;
  }
  const std::uint32_t marks = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
  qf::DeviceFileSystem fs(argv[1], qf::kDefaultProgramFolder, std::filesystem::path(argv[1]) / "program");
  qf::Registry registry{std::filesystem::path(argv[2])};
  StepClock clock;
  AnswerDialog dialog;
  dialog.path = qf::FromUtf8(argv[3]);
  qf::PlatformServices services;
  services.files = &fs;
  services.registry = &registry;
  services.clock = &clock;
  services.fileDialogs = &dialog;
  qf::InstallServices(services);

  qf::TourMapList list;
  qf::InstallTourMapList(&list);
  Source gps;
  gps.fix.position.satsUsed = 5;
  gps.fix.position.fixMode = 3;
  qf::CacheListEnvironment environment;
  environment.source = &gps;
  qf::ConfigureCacheList(environment);

  gps.fix.position.longitude = RecorderLon(0);
  gps.fix.position.latitude = RecorderLat(0);
  qf::NewCacheList(nullptr);
  if (!qf::ActiveCacheList()) return 3;
  for (std::uint32_t j = 0; j < marks; ++j) {
    gps.fix.position.longitude = RecorderLon(j);
    gps.fix.position.latitude = RecorderLat(j);
    gps.fix.position.altitude = static_cast<std::int32_t>(j * 100);
    if (j % 3 == 2) {
      qf::MarkTimeStamp();
    } else {
      qf::MarkPosition("S" + std::to_string(j));
    }
    clock.now += 10;
    Report("M " + std::to_string(j) + "\n");
  }
  Report("W\n");
  while (true) ::pause();
}
