// GPDn: ports read gpsd: first against a stand-in server on a loopback port
// that checks the watch request and sends JSON between the sentences, then
// against a real gpsd fed by gpsfake and by the virtual receiver.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gps/GpsPort.h"
#include "platform/GpsdSource.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "tests/gps/PortPeers.h"

namespace qf {
namespace {

using qf::testing::WaitUntil;

const std::string kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230309,003.1,W*6A";

// A listening socket on 127.0.0.1 with a port the system picked.
class LoopbackServer {
 public:
  LoopbackServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Port 0 in the zeroed address lets the system choose, so the number is known only after bind,
    // through getsockname.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackServer() {
    if (client_ >= 0) close(client_);
    if (listener_ >= 0) close(listener_);
  }

  std::uint16_t port() const { return port_; }

  // The listen queue completes a connection before it is accepted, so a test can connect first and
  // call this afterwards from the same thread.
  bool Accept(int timeoutMs = 5000) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
  }

  // Reads up to and including the first LF.
  std::string ReadLine(int timeoutMs = 5000) {
    std::string line;
    char c;
    // Reading single bytes leaves whatever follows the LF in the socket. A timeout or a closed
    // connection ends the loop with the bytes so far, possibly none.
    while (line.empty() || line.back() != '\n') {
      pollfd p{client_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0 || read(client_, &c, 1) != 1) break;
      line.push_back(c);
    }
    return line;
  }

  void Send(const std::string& s) { [[maybe_unused]] ssize_t n = write(client_, s.data(), s.size()); }

 private:
  int listener_ = -1;
  int client_ = -1;
  std::uint16_t port_ = 0;
};

class GpsdPortTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetNmeaGlobals(); }
  // The endpoint is shared by all ports, so a test's loopback address must not remain set for
  // later tests.
  void TearDown() override { SetGpsdEndpoint({}); }

  qf::testing::FakePlatform platform;
  ScopedNmeaSettings settings{NmeaSettings{}};
  char16_t log[kNmeaLogChars] = {};
};

TEST_F(GpsdPortTest, SourceSendsTheWatchRequestAndDropsJsonReports) {
  LoopbackServer server;
  ASSERT_NE(server.port(), 0);
  WakeEvent wake;
  auto source = GpsdSource::Connect({"127.0.0.1", server.port()}, wake);
  ASSERT_TRUE(source);
  ASSERT_TRUE(server.Accept());
  EXPECT_EQ(server.ReadLine(), "?WATCH={\"enable\":true,\"nmea\":true}\n");

  // A report split across writes, one that quotes a sentence, and sentences
  // between them.
  server.Send("{\"class\":\"VERSION\",\"rel");
  server.Send("ease\":\"3.22\"}\n" + kGga + "\r\n");
  server.Send("{\"class\":\"ERROR\",\"message\":\"$GPGGA,bad*00\"}\n" + kRmc + "\r\n");
  const std::string expected = kGga + "\r\n" + kRmc + "\r\n";
  std::string got;
  ASSERT_TRUE(WaitUntil([&] {
    // The first sentence with its line end is 67 bytes, more than this buffer holds, so it takes
    // several reads. A read that yields nothing is simply tried again until WaitUntil gives up.
    std::uint8_t buffer[64];
    long n = source->Read(buffer, sizeof buffer, 50);
    if (n > 0) got.append(buffer, buffer + n);
    return got.size() >= expected.size();
  }));
  EXPECT_EQ(got, expected);

  // Receiver commands are not sent to gpsd: the server reads the end of
  // the connection and nothing before it.
  const std::uint8_t command[] = {'$', 'P', 'S', 'R', 'F', '\n'};
  // The write reports success although nothing goes out, so callers that send receiver commands
  // see no error.
  EXPECT_TRUE(source->Write(command, sizeof command));
  // Closing first makes ReadLine return at once on the end of the stream instead of waiting for
  // its timeout.
  source.reset();
  EXPECT_EQ(server.ReadLine(), "");
}

TEST_F(GpsdPortTest, UnreachableGpsdDoesNotOpen) {
  std::uint16_t port;
  {
    LoopbackServer released;  // bound and closed again: nothing listens there
    port = released.port();
  }
  SetGpsdEndpoint({"127.0.0.1", port});
  EXPECT_EQ(GpsPort::OpenAndWait(u"GPD0:", 4800, log), nullptr);
}

TEST_F(GpsdPortTest, PortReadsFixesThroughTheStandIn) {
  LoopbackServer server;
  SetGpsdEndpoint({"127.0.0.1", server.port()});
  auto port = GpsPort::OpenAndWait(u"GPD1:", 4800, log);
  ASSERT_TRUE(port);
  EXPECT_FALSE(port->UsesCommEvents());
  EXPECT_EQ(port->Priority(), ReaderPriority::BelowNormal);
  ASSERT_TRUE(server.Accept());
  // Takes the watch request off the connection before the reports are sent.
  server.ReadLine();
  server.Send("{\"class\":\"DEVICES\"}\n" + kGga + "\r\n");
  // The fix is announced by a posted message, so the copy is taken only after that message has
  // been counted.
  ASSERT_TRUE(WaitUntil([&] { return platform.poster.Count(WM_GPS_FIX) == 1; }));
  GpsFix fix;
  port->CopyFix(fix);
  // 48 degrees gives 83775804 and 7.038 minutes gives 204727, each truncated; together 83980531.
  EXPECT_EQ(fix.position.latitude, 83980531);
}

// Looks for an executable in each PATH entry. The sbin directories can be added because daemons
// such as gpsd often live there, outside an ordinary user's PATH.
bool OnPath(const std::string& program, bool sbinToo) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  if (sbinToo) path += ":/usr/sbin:/sbin";
  std::size_t start = 0;
  // The comparison includes the end of the string, so an empty last entry is tried as well; like
  // any empty entry, it means the current directory. The final step moves start past the end and
  // stops the loop.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::filesystem::path candidate = std::filesystem::path(path.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

TEST_F(GpsdPortTest, RealGpsdFedByGpsfake) {
  // Both programs are needed, and a machine without them skips the test rather than failing it.
  if (!OnPath("gpsfake", false) || !OnPath("gpsd", true))
    GTEST_SKIP() << "gpsd or gpsfake not installed (Debian packages gpsd and gpsd-tools)";
  qf::testing::TempDir dir;
  const std::filesystem::path file = dir / "walk.nmea";
  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 5; ++i) out << kGga << "\r\n" << kRmc << "\r\n";
  }
  std::uint16_t port;
  {
    LoopbackServer probe;  // a free port number
    port = probe.port();
  }
  // gpsd is told to listen on the probed port, the same number that the endpoint below uses.
  qf::testing::ChildProcess gpsfake({"gpsfake", "-q", "-P", std::to_string(port), "-c", "0.1", file.string()});
  ASSERT_TRUE(gpsfake.running());
  SetGpsdEndpoint({"127.0.0.1", port});

  // gpsd needs a moment before it listens.
  std::unique_ptr<GpsPort> gps;
  // Each failed attempt returns null and is repeated for up to 15 seconds; the assignment inside
  // the condition keeps the port that finally opened.
  ASSERT_TRUE(WaitUntil([&] { return (gps = GpsPort::OpenAndWait(u"GPD0:", 4800, log)) != nullptr; }, 15000));
  ASSERT_TRUE(WaitUntil([&] { return platform.poster.Count(WM_GPS_FIX) >= 1; }, 15000));
  GpsFix fix;
  gps->CopyFix(fix);
  EXPECT_EQ(fix.position.latitude, 83980531);
  // 11 degrees gives 19198621 and 31 minutes gives 901753, together 20100374.
  EXPECT_EQ(fix.position.longitude, 20100374);
  // The port is closed while gpsd still runs, so its connection ends from this side.
  gps.reset();
  gpsfake.Stop();
}

// gpsd takes the virtual receiver for a SiRF (it answers $PSRF100) and
// switches it to binary; the receiver then sends each fix as SiRF messages
// 4 and 2, which gpsd turns back into sentences: every fix and the
// satellites in view reach the port, not only the few before the switch.
TEST_F(GpsdPortTest, RealGpsdServingTheVirtualSirfReceiverPassesEveryFix) {
  if (!OnPath("gpsd", true)) GTEST_SKIP() << "gpsd not installed (Debian package gpsd)";
  const std::string gpsd = access("/usr/sbin/gpsd", X_OK) == 0 ? "/usr/sbin/gpsd" : "gpsd";
  qf::testing::TempDir dir;
  const std::string link = (dir / "gps").string();
  qf::testing::ChildProcess sim({QUILLFER_GPSSIM_PATH, "--link", link, "--start", "48.1173,11.5167", "--to",
                                 "48.1208,11.52", "--speed", "5", "--rate", "16", "--duration", "600"});
  ASSERT_TRUE(sim.running());
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(link); }, 5000));
  std::uint16_t port;
  {
    LoopbackServer probe;  // a free port number
    port = probe.port();
  }
  // -n: open the receiver at once (and probe it), without waiting for a client.
  qf::testing::ChildProcess daemon({gpsd, "-N", "-n", "-S", std::to_string(port), link});
  ASSERT_TRUE(daemon.running());
  SetGpsdEndpoint({"127.0.0.1", port});
  std::unique_ptr<GpsPort> gps;
  ASSERT_TRUE(WaitUntil([&] { return (gps = GpsPort::OpenAndWait(u"GPD0:", 4800, log)) != nullptr; }, 15000));
  ASSERT_TRUE(WaitUntil([&] { return platform.poster.Count(WM_GPS_FIX) >= 1; }, 15000));
  GpsFix first;
  gps->CopyFix(first);
  // Fifteen more fixes (a GGA and an RMC each) in about a second of the
  // receiver's sixteen-fold time.
  const int start = platform.poster.Count(WM_GPS_FIX);
  EXPECT_TRUE(WaitUntil([&] { return platform.poster.Count(WM_GPS_FIX) >= start + 30; }, 20000))
      << platform.poster.Count(WM_GPS_FIX) - start << " position updates";
  GpsFix last;
  gps->CopyFix(last);
  EXPECT_GT(last.position.latitude, first.position.latitude) << "the walk goes on north";
  EXPECT_EQ(last.position.satsUsed, 8);
  // The sky view too (message 4, which gpsd sends on as GSV): the
  // receiver's twelve satellites, the first at 67 degrees elevation.
  EXPECT_EQ(last.satellites.count, 12);
  EXPECT_EQ(last.satellites.sats[0].prn, 2);
  EXPECT_NEAR(last.satellites.sats[0].elevation, 67 * 15708 / 90, 20);
  EXPECT_EQ(last.satellites.hdop, 10);
  gps.reset();
  daemon.Stop();
  sim.Stop();
}

}  // namespace
}  // namespace qf
