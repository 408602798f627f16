// The whole program as a user runs it: the virtual receiver walks past two
// caches faster than real time, the navigator (a child process, drawing
// offscreen) imports them with --demo-caches, guides from one to the other
// and ends by itself; its log tells what the guide and the alarm did.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/Registry.h"
#include "settings/RegistryText.h"
#include "support/TempDir.h"

namespace qf {
namespace {

#if defined(QUILLFER_GPSSIM_PATH) && defined(QUILLFER_PROGRAM_PATH)

constexpr double kMetresPerDegreeLat = 111195.0;
constexpr double kMetresPerDegreeLon = 74212.0;  // at 48.12 degrees north

struct Place {
  double lat, lon;
  Place Moved(double north, double east) const {
    return {lat + north / kMetresPerDegreeLat, lon + east / kMetresPerDegreeLon};
  }
  QString Text() const { return QString::number(lat, 'f', 6) + ',' + QString::number(lon, 'f', 6); }
};

// Both caches far enough apart that every alarm stage of the first has
// gone quiet (its rounds keep real time: at most 10 s) before the walk
// reaches the bands of the second.
const Place kAlpha{48.1189, 11.5170};
const Place kBravo = kAlpha.Moved(0, 520);
const Place kStart = kAlpha.Moved(-400, 0);

void WriteCaches(const std::filesystem::path& file) {
  std::ofstream out(file);
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<gpx version=\"1.0\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/0\">\n";
  const struct {
    Place at;
    const char* code;
    const char* name;
  } caches[] = {{kAlpha, "GCTEST1", "Alpha Meadow"}, {kBravo, "GCTEST2", "Bravo Bridge"}};
  for (const auto& c : caches) {
    out << "  <wpt lat=\"" << c.at.lat << "\" lon=\"" << c.at.lon << "\"><name>" << c.code
        << "</name><sym>Geocache</sym>\n"
           "    <groundspeak:cache xmlns:groundspeak=\"http://www.groundspeak.com/cache/1/0\">"
           "<groundspeak:name>"
        << c.name << "</groundspeak:name></groundspeak:cache>\n  </wpt>\n";
  }
  out << "</gpx>\n";
}

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Has(const std::string& line, const char* part) { return line.find(part) != std::string::npos; }

// The alarm stages armed (in log order) while `name` was the destination,
// between line `from` and the next destination change.
std::vector<int> StagesArmedFor(const std::vector<std::string>& lines, std::size_t from, const char* name) {
  std::vector<int> stages;
  for (std::size_t i = from + 1; i < lines.size(); ++i) {
    if (Has(lines[i], "guide: destination")) break;
    int stage = -1;
    if (std::sscanf(lines[i].c_str(), "alarm: stage %d", &stage) == 1 && Has(lines[i], " armed at ") &&
        Has(lines[i], name))
      stages.push_back(stage);
  }
  return stages;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::ostringstream all;
  for (const std::string& l : lines) all << l << '\n';
  return all.str();
}

class EndToEndDemoTest : public ::testing::Test {
 protected:
  ~EndToEndDemoTest() override {
    for (QProcess* p : {&program, &sim}) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }

  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUILLFER_DEVICE_ROOT", QString::fromStdString((dir / "device").string()));
    env.insert("QUILLFER_INSTANCE_NAME", QStringLiteral("quillfer-e2e-%1").arg(QCoreApplication::applicationPid()));
    // No audio driver: every sound fails at once and the log shows the
    // attempt, without the user-interface thread waiting for playback.
    env.insert("SDL_AUDIODRIVER", "quillfer-test-none");
    // A new device takes the system's language: English texts in the log.
    env.insert("LC_ALL", "C.UTF-8");
    return env;
  }

  testing::TempDir dir;
  QProcess sim;
  QProcess program;
};

TEST_F(EndToEndDemoTest, GuidesPastTwoCachesWithTheAlarmStagesInOrder) {
  const std::filesystem::path caches = dir / "walk-caches.gpx";
  const std::filesystem::path link = dir / "gps";
  const std::filesystem::path log = dir / "quillfer.log";
  WriteCaches(caches);

  // The walk passes each cache 4 m to its side.
  sim.start(QUILLFER_GPSSIM_PATH, {"--link", QString::fromStdString(link.string()), "--start", kStart.Text(), "--to",
                                   kAlpha.Moved(0, 4).Text(), "--to", kBravo.Moved(4, 0).Text(), "--speed", "18",
                                   "--rate", "8", "--duration", "400"});
  ASSERT_TRUE(sim.waitForStarted(10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(link); }, 10000)) << "no receiver link";

  program.setProcessEnvironment(Environment());
  program.start(QUILLFER_PROGRAM_PATH, {"--demo-caches", QString::fromStdString(caches.string()), "--port",
                                        QString::fromStdString(link.string()), "--baud", "4800", "--log",
                                        QString::fromStdString(log.string())});
  ASSERT_TRUE(program.waitForStarted(10000));
  // The walk takes about 23 s; the program ends by itself once both caches
  // have been reached.
  const bool ended = program.waitForFinished(120000);
  const std::vector<std::string> lines = ReadLines(log);
  ASSERT_TRUE(ended) << Joined(lines);
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);

  std::vector<std::size_t> changes;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (Has(lines[i], "guide: destination")) changes.push_back(i);
  ASSERT_EQ(changes.size(), 2u) << Joined(lines);
  EXPECT_TRUE(Has(lines[changes[0]], "\"Dest: Alpha Meadow\"")) << lines[changes[0]];
  EXPECT_TRUE(Has(lines[changes[1]], "\"Dest: Bravo Bridge\"")) << lines[changes[1]];

  EXPECT_EQ(StagesArmedFor(lines, changes[0], "Alpha Meadow"), (std::vector<int>{0, 1, 2})) << Joined(lines);
  EXPECT_EQ(StagesArmedFor(lines, changes[1], "Bravo Bridge"), (std::vector<int>{0, 1, 2})) << Joined(lines);

  bool reached = false;
  bool soundTried = false;
  for (const std::string& l : lines) {
    reached = reached || Has(l, "demo: all 2 caches reached");
    soundTried = soundTried || (Has(l, "sound: ") && Has(l, "not played"));
  }
  EXPECT_TRUE(reached) << Joined(lines);
  EXPECT_TRUE(soundTried) << "the failed sounds are not in the log";
}

// A receiver port that cannot be opened leaves the program running without
// one; the timed run still ends normally.
TEST_F(EndToEndDemoTest, PortThatCannotBeOpenedKeepsTheProgramRunning) {
  const std::filesystem::path log = dir / "quillfer.log";
  program.setProcessEnvironment(Environment());
  program.start(QUILLFER_PROGRAM_PATH, {"--port", QString::fromStdString((dir / "no-such-tty").string()),
                                        "--demo-seconds", "1", "--log", QString::fromStdString(log.string())});
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  const std::string all = Joined(ReadLines(log));
  EXPECT_TRUE(Has(all, "running without a receiver")) << all;
  EXPECT_TRUE(Has(all, "quillfer: exit 0")) << all;
}

// A device the program never ran on: the first start is one (the install
// marker), and the settings it leaves are the defaults the second start
// finds too (recording step, backlight levels, dim delay), not zeros. The
// unattended run opens its receiver port on the first start as well.
TEST_F(EndToEndDemoTest, NewDeviceStartsAsInstalledAndKeepsItsDefaults) {
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const std::filesystem::path log = dir / ("quillfer-" + std::to_string(run) + ".log");
    QProcess start;
    start.setProcessEnvironment(Environment());
    start.start(QUILLFER_PROGRAM_PATH, {"--port", QString::fromStdString((dir / "no-such-tty").string()),
                                        "--demo-seconds", "1", "--log", QString::fromStdString(log.string())});
    ASSERT_TRUE(start.waitForStarted(10000));
    ASSERT_TRUE(start.waitForFinished(60000));
    EXPECT_EQ(start.exitCode(), 0);
    const std::string all = Joined(ReadLines(log));
    EXPECT_EQ(Has(all, "first start after installation"), run == 1) << all;
    EXPECT_TRUE(Has(all, "opening GPS port")) << all;

    Registry registry(RegistryFileIn(dir / "device"));
    std::uint32_t cfg7 = 0, cfg8 = 0;
    ASSERT_EQ(registry.GetDword(RegRoot::LocalMachine, kSettingsKey, u"cfg7", &cfg7), RegStatus::Ok);
    ASSERT_EQ(registry.GetDword(RegRoot::LocalMachine, kSettingsKey, u"cfg8", &cfg8), RegStatus::Ok);
    EXPECT_EQ(cfg7 >> 9, 100u);          // recording step
    EXPECT_EQ(cfg8 >> 24 & 0xF, 6u);     // normal level
    EXPECT_EQ(cfg8 >> 28, 5u);           // dimmed level
    EXPECT_EQ(cfg8 >> 8 & 0xFFFF, 30u);  // dim delay, seconds
    EXPECT_FALSE(registry.HasValue(RegRoot::LocalMachine, kSettingsKey, u"Install"));
    WString folders;
    EXPECT_EQ(registry.GetString(RegRoot::LocalMachine, kSettingsKey, u"Folders", &folders), RegStatus::Ok);
    EXPECT_EQ(folders, u"\\My Documents\\Tessory;\\SD-Card");
  }
}

// A fresh device names the handheld's port, which this host has not: the
// first start only says so; a later start without --port looks for the
// receiver on the host's ports while the window runs, and tells the user
// in the window.
TEST_F(EndToEndDemoTest, LaterStartLooksForTheReceiverWhenTheConfiguredPortIsMissing) {
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const std::filesystem::path log = dir / ("quillfer-" + std::to_string(run) + ".log");
    QProcess start;
    start.setProcessEnvironment(Environment());
    start.start(QUILLFER_PROGRAM_PATH, {"--demo-seconds", "1", "--log", QString::fromStdString(log.string())});
    ASSERT_TRUE(start.waitForStarted(10000));
    ASSERT_TRUE(start.waitForFinished(60000));
    EXPECT_EQ(start.exitCode(), 0);
    const std::string all = Joined(ReadLines(log));
    ASSERT_TRUE(Has(all, "opening GPS port COM5:")) << all;
    EXPECT_EQ(Has(all, "notice: GPS port COM5: not found: connect the receiver"), run == 1) << all;
    EXPECT_EQ(Has(all, "notice: GPS port COM5: not found: looking for the receiver on the USB and Bluetooth ports"),
              run == 2)
        << all;
    EXPECT_EQ(Has(all, "receiver search: "), run == 2) << all;
    EXPECT_TRUE(Has(all, "quillfer: exit 0")) << all;
  }
}

#else
TEST(EndToEndDemoTest, NeedsTheProgramAndTheReceiver) { GTEST_SKIP() << "quillfer or quillfer-gpssim not built"; }
#endif

}  // namespace
}  // namespace qf
