// quillfer-tool nmea --port: a live receiver read through the navigator's
// own GpsPort (reader thread, ring, cutter, parsers), printing a fix line
// for every accepted GGA as the file mode does.

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "gps/GpsPort.h"
#include "tools/quillfer-tool/NmeaCommand.h"

namespace qf::tool {

namespace {

int RunLive(const NmeaLiveOptions& options, NmeaFixPrinter& printer, NmeaTally& tally) {
  GpsEnvironment environment = CurrentGpsEnvironment();
  std::mutex mutex;
  std::unique_ptr<GpsPort> port;
  GpsPort* reading = nullptr;  // set once the port opened; read under mutex
  // The observer runs on the reader thread right after each sentence, so the
  // working fix is exactly the one this GGA completed.
  environment.sentenceObserver = [&](const char*, const NmeaParseResult& result) {
    std::lock_guard lock(mutex);
    tally.Count(result);
    if (reading && result.type == NmeaType::Gga && result.outcome == NmeaOutcome::Accepted) {
      GpsFix fix;
      reading->CopyFix(fix);
      printer.PrintFix(fix, reading->SmoothedCourse());
      std::fflush(stdout);
      ++tally.fixes;
    }
  };

  WString name = FromUtf8(options.port);
  port = std::make_unique<GpsPort>(name, options.baud, NmeaLogBuffer(), nullptr, environment);
  if (!port->WaitOpenAttempted() || !port->IsOpen()) {
    std::fprintf(stderr, "quillfer-tool nmea: cannot open port %s\n", options.port.c_str());
    return 1;
  }
  {
    std::lock_guard lock(mutex);
    reading = port.get();
  }
  std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
  port.reset();  // joins the reader: the tally is complete
  return 0;
}

const bool kRegistered = SetNmeaLiveRunner(RunLive);

}  // namespace

}  // namespace qf::tool
