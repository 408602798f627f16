// The fix lines of quillfer-tool nmea --port when the receiver talks before
// the port has been handed to the printer.

#include "tools/quillfer-tool/LiveFixLines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "support/Fakes.h"
#include "tests/gps/PortPeers.h"

namespace qf::tool {
namespace {

using qf::testing::PtyPeer;
using qf::testing::WaitUntil;

const char kGga[] = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";

// The sentences wait in the pseudo-terminal before the port opens, so the
// reader parses the GGA at once, before Start. Its fix must still get its
// line: the reader waits for the port instead of dropping it.
TEST(LiveFixLinesTest, AFixCompletedBeforeStartWaitsForThePort) {
  qf::testing::FakePlatform platform;
  ResetNmeaGlobals();
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  peer.Send(kGga);

  std::vector<std::int32_t> latitudes;  // the reader's until the port is gone
  LiveFixLines lines([&](const GpsFix& fix, std::int32_t) { latitudes.push_back(fix.position.latitude); });
  std::atomic<int> ggaHandled{0};
  GpsEnvironment environment;
  environment.sentenceObserver = [&](const char*, const NmeaParseResult& result) {
    lines.OnSentence(result);
    if (result.type == NmeaType::Gga) ggaHandled.fetch_add(1);
  };
  char16_t log[kNmeaLogChars] = {};
  auto port = std::make_unique<GpsPort>(FromUtf8(peer.path()), 4800, log, nullptr, environment);
  ASSERT_TRUE(port->WaitOpenAttempted(5000));
  ASSERT_TRUE(port->IsOpen());

  // Either the reader now waits with the fix, or it is already past the GGA
  // and the line is lost.
  ASSERT_TRUE(WaitUntil([&] { return lines.Waiting() == 1 || ggaHandled.load() > 0; }));
  EXPECT_EQ(lines.Waiting(), 1);
  EXPECT_EQ(ggaHandled.load(), 0);
  lines.Start(*port);
  ASSERT_TRUE(WaitUntil([&] { return ggaHandled.load() == 1; }));
  port.reset();  // joins the reader
  EXPECT_EQ(latitudes, std::vector<std::int32_t>{83980531});
  EXPECT_EQ(lines.Waiting(), 0);
}

// Only an accepted GGA completes a fix: nothing else waits for the port.
// A port that did not open: a waiting fix is dropped and its reader freed.
TEST(LiveFixLinesTest, AbandonDropsTheWaitingFix) {
  int printed = 0;
  LiveFixLines lines([&](const GpsFix&, std::int32_t) { ++printed; });
  lines.OnSentence({NmeaType::Rmc, NmeaOutcome::Accepted});
  lines.OnSentence({NmeaType::Gga, NmeaOutcome::BadChecksum});
  EXPECT_EQ(lines.Waiting(), 0);
  std::thread reader([&] { lines.OnSentence({NmeaType::Gga, NmeaOutcome::Accepted}); });
  ASSERT_TRUE(WaitUntil([&] { return lines.Waiting() == 1; }));
  lines.Abandon();
  reader.join();
  EXPECT_EQ(printed, 0);
  EXPECT_EQ(lines.Waiting(), 0);
  // Later fixes neither wait nor print.
  lines.OnSentence({NmeaType::Gga, NmeaOutcome::Accepted});
  EXPECT_EQ(printed, 0);
}

}  // namespace
}  // namespace qf::tool
