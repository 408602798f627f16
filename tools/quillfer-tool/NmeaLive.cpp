// quillfer-tool nmea --port: a live receiver read through the navigator's
// own GpsPort (reader thread, ring, cutter, parsers), printing a fix line
// for every accepted GGA as the file mode does.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "gps/GpsPort.h"
#include "tools/quillfer-tool/LiveFixLines.h"
#include "tools/quillfer-tool/NmeaCommand.h"

namespace qf::tool {

namespace {

int RunLive(const NmeaLiveOptions& options, NmeaFixPrinter& printer, NmeaTally& tally) {
  GpsEnvironment environment = CurrentGpsEnvironment();
  // Both run on the reader thread only; the tally is read after it ended.
  LiveFixLines lines([&](const GpsFix& fix, std::int32_t smoothedCourse) {
    printer.PrintFix(fix, smoothedCourse);
    std::fflush(stdout);
    ++tally.fixes;
  });
  environment.sentenceObserver = [&](const char*, const NmeaParseResult& result) {
    tally.Count(result);
    lines.OnSentence(result);
  };

  WString name = FromUtf8(options.port);
  auto port = std::make_unique<GpsPort>(name, options.baud, NmeaLogBuffer(), nullptr, environment);
  if (!port->WaitOpenAttempted() || !port->IsOpen()) {
    lines.Abandon();
    const int error = port->OpenError() != 0 ? port->OpenError() : EIO;
    std::fprintf(stderr, "quillfer-tool nmea: cannot open port %s: %s\n", options.port.c_str(),
                 ToUtf8(PortOpenFailureText(name, error)).c_str());
    return 1;
  }
  lines.Start(*port);
  std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
  port.reset();  // joins the reader: the tally is complete
  return 0;
}

const bool kRegistered = SetNmeaLiveRunner(RunLive);

}  // namespace

}  // namespace qf::tool
