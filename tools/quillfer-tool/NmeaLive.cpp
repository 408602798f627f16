// quillfer-tool nmea --port: a live receiver read through the navigator's
// own GpsPort (reader thread, ring, cutter, parsers), printing a fix line
// for every accepted GGA as the file mode does.

#include <cerrno>
#include <chrono>
#include <condition_variable>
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
  std::condition_variable published;
  std::unique_ptr<GpsPort> port;
  GpsPort* reading = nullptr;  // set once the port opened; read under mutex
  bool abandoned = false;      // the port did not open: nothing to wait for
  // The observer runs on the reader thread right after each sentence, so the
  // working fix is exactly the one this GGA completed. The reader may meet
  // its first sentences before the constructor has even returned the port:
  // it waits for the port rather than dropping their fix lines.
  environment.sentenceObserver = [&](const char*, const NmeaParseResult& result) {
    std::unique_lock lock(mutex);
    tally.Count(result);
    if (result.type != NmeaType::Gga || result.outcome != NmeaOutcome::Accepted) return;
    published.wait(lock, [&] { return reading != nullptr || abandoned; });
    if (!reading) return;
    GpsFix fix;
    reading->CopyFix(fix);
    printer.PrintFix(fix, reading->SmoothedCourse());
    std::fflush(stdout);
    ++tally.fixes;
  };

  WString name = FromUtf8(options.port);
  port = std::make_unique<GpsPort>(name, options.baud, NmeaLogBuffer(), nullptr, environment);
  if (!port->WaitOpenAttempted() || !port->IsOpen()) {
    {
      std::lock_guard lock(mutex);
      abandoned = true;
    }
    published.notify_all();
    const int error = port->OpenError() != 0 ? port->OpenError() : EIO;
    std::fprintf(stderr, "quillfer-tool nmea: cannot open port %s: %s\n", options.port.c_str(),
                 ToUtf8(PortOpenFailureText(name, error)).c_str());
    return 1;
  }
  {
    std::lock_guard lock(mutex);
    reading = port.get();
  }
  published.notify_all();
  std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
  port.reset();  // joins the reader: the tally is complete
  return 0;
}

const bool kRegistered = SetNmeaLiveRunner(RunLive);

}  // namespace

}  // namespace qf::tool
