// One instance per user: a second start of the real program hands its
// command line to the first and exits with 0.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/QtSingleInstance.h"
#include "support/TempDir.h"

namespace qf {
namespace {

TEST(HandOverRecord, LayoutAndDecoding) {
  const QByteArray empty = HandOverRecord(u"");
  ASSERT_EQ(empty.size(), 8);
  EXPECT_EQ(empty.mid(0, 4), QByteArray("\x24\x32\x00\x00", 4));  // 12836
  EXPECT_EQ(empty.mid(4, 4), QByteArray(4, '\0'));
  const QByteArray ab = HandOverRecord(u"a\u00e9");
  ASSERT_EQ(ab.size(), 8 + 6);
  EXPECT_EQ(ab.mid(4, 4), QByteArray("\x06\x00\x00\x00", 4));
  EXPECT_EQ(ab.mid(8), QByteArray("a\0\xe9\0\0\0", 6));

  struct Case {
    std::vector<std::uint8_t> data;
    WString text;
  };
  const Case cases[] = {
      {{}, u""},
      {{'a', 0, 0, 0}, u"a"},
      {{'a', 0, 'b', 0}, u""},  // no terminator
      {{'a', 0, 0}, u""},       // odd count
      {{'x', 0, 0, 0, 'y', 0}, u"x"},
  };
  for (const Case& c : cases) EXPECT_EQ(HandOverText(c.data), c.text);
}

// Runs the loop until the process ends (or the guard fires).
int WaitFor(QProcess& process) {
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  if (process.state() != QProcess::NotRunning) loop.exec();
  return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit ? process.exitCode()
                                                                                                 : -1;
}

class SecondStart : public ::testing::Test {
 protected:
  SecondStart() : name(QStringLiteral("quillfer-test-%1").arg(QCoreApplication::applicationPid())) {}

  int Start(const QStringList& args, QString* errors = nullptr) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILLFER_INSTANCE_NAME", name);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Should the hand-over fail, the program must not touch a real device.
    env.insert("QUILLFER_DEVICE_ROOT", QString::fromStdString((dir / "device").string()));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    process.start(QUILLFER_PROGRAM_PATH, args);
    if (!process.waitForStarted(10000)) return -2;
    const int code = WaitFor(process);
    if (errors != nullptr) *errors = QString::fromUtf8(process.readAllStandardError());
    return code;
  }

  testing::TempDir dir;
  QString name;
};

TEST_F(SecondStart, HandsItsFileToTheFirstAndExitsWithZero) {
  SingleInstance first(name);
  std::vector<std::pair<std::uint32_t, WString>> received;
  int records = 0;
  ASSERT_TRUE(first.Listen([&](std::uint32_t id, const std::vector<std::uint8_t>& data) {
    ++records;
    received.emplace_back(id, HandOverText(data));
  }));
  std::ofstream(dir / "cache.gpx") << "<gpx/>";

  // A relative path goes over as the absolute one.
  EXPECT_EQ(Start({"cache.gpx"}), 0);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].first, kCopyDataImport);
  EXPECT_EQ(received[0].second, FromUtf8((dir / "cache.gpx").string()));

  // Without arguments: a record with no data (the window comes to the front).
  EXPECT_EQ(Start({}), 0);
  ASSERT_EQ(records, 2);
  EXPECT_EQ(received[1].second, u"");
}

// A demonstration or a timed run started while the navigator runs does not
// hand over (it would end at once, having shown nothing, with success): it
// says why it cannot run and fails.
TEST_F(SecondStart, DemonstrationWhileTheNavigatorRunsFailsAndSaysWhy) {
  SingleInstance first(name);
  int records = 0;
  ASSERT_TRUE(first.Listen([&](std::uint32_t, const std::vector<std::uint8_t>&) { ++records; }));
  for (const QStringList& args : {QStringList{"--demo"}, QStringList{"--demo-seconds", "1"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    QString errors;
    EXPECT_EQ(Start(args, &errors), 1);
    EXPECT_TRUE(errors.contains("another Quillfer is running")) << errors.toStdString();
  }
  EXPECT_EQ(records, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "device")) << "the run touched the device";
}

TEST_F(SecondStart, NameIsTakenOnlyOnce) {
  SingleInstance first(name);
  ASSERT_TRUE(first.Listen({}));
  SingleInstance second(name);
  EXPECT_FALSE(second.Listen({}));
  SingleInstance nobody(name + "-other");
  EXPECT_FALSE(nobody.HandOver(u"x", 500));
}

}  // namespace
}  // namespace qf
