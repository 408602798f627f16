// The "GPS Settings" dialog with real widgets over real ports: the port and
// rate lists from discovery, OK storing and opening the chosen port (also
// one typed that discovery does not list), a port that does not open,
// the static-navigation filter, "Close Port", the Bluetooth/external
// option, the help text, and the automatic search finding the virtual
// receiver at 9600 baud when the configured rate is 4800.
#include "gps/GpsSettingsDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/HelpTextDialog.h"
#include "app/QtShellDialog.h"
#include "gps/GpsPort.h"
#include "gps/Nmea.h"
#include "gps/Sirf.h"
#include "platform/ActiveDrivers.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "platform/SerialDevice.h"
#include "platform/StringTable.h"
#include "settings/Settings.h"
#include "support/Fakes.h"
#include "support/TempDir.h"
#include "tests/gps/PortPeers.h"

namespace qf {
namespace {

using testing::PtyPeer;

constexpr RegRoot kLM = RegRoot::LocalMachine;

class GpsSettingsTest : public ::testing::Test {
 protected:
  GpsSettingsTest() {
    files.EnsureDeviceRoot();
    platform.Install(&files, &registry);
    ResetNmeaGlobals();
    ReceptionWatchdog().count = 0;
    ReceptionWatchdog().armed = false;
    SetStaticNavigation(false);
    GpsEnvironment environment;
    environment.sleep = [](unsigned) {};
    SetGpsEnvironment(environment);
    settings = std::make_unique<Settings>(registry, files, words);
    // Ports that do not exist on any machine, whatever it has plugged in.
    missing = (dir / "gone").string();
    for (const char16_t* name : {u"COM3:", u"COM6:", u"COM7:"}) SerialDevices().Set(name, missing);
    std::filesystem::create_directories(dir / "tty");
    settings->portName = u"COM3:";
    settings->baudRate = 4800;
  }
  ~GpsSettingsTest() override {
    JoinReopenThreads();
    CloseCurrentGpsPort();
    SetGpsEnvironment({});
    SerialDevices().Clear();
  }

  std::unique_ptr<GpsSettingsDialog> Open(std::function<std::unique_ptr<ProbePorts>()> probe = {}) {
    GpsSettingsParts parts;
    parts.settings = settings.get();
    parts.drivers = &drivers;
    parts.probe = std::move(probe);
    auto dialog = std::make_unique<GpsSettingsDialog>(std::move(parts));
    dialog->show();
    return dialog;
  }
  // Moves a drop-down list's selection with the arrow keys to text.
  static void Choose(QComboBox* list, const QString& text) {
    const int target = list->findText(text);
    ASSERT_GE(target, 0) << text.toStdString();
    list->setFocus();
    while (list->currentIndex() != target)
      QTest::keyClick(list, list->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
  }
  static void Type(QComboBox* list, const std::string& text) {
    QLineEdit* edit = list->lineEdit();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QString::fromStdString(text));
  }
  static void Press(GpsSettingsDialog& dialog, QDialogButtonBox::StandardButton which) {
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
  }
  std::optional<WString> SavedPort() const {
    WString text;
    if (registry.GetString(kLM, kSettingsKey, u"COM Port", &text) != RegStatus::Ok) return std::nullopt;
    return text;
  }
  std::optional<std::uint32_t> Saved(const char16_t* name) const {
    std::uint32_t v = 0;
    if (registry.GetDword(kLM, kSettingsKey, name, &v) != RegStatus::Ok) return std::nullopt;
    return v;
  }

  testing::TempDir dir;
  DeviceFileSystem files{dir / "device", kDefaultProgramFolder, dir / "program", dir / "host"};
  testing::FakePlatform platform;
  Registry registry;
  OptionWords words;
  std::unique_ptr<Settings> settings;
  std::string missing;
  ActiveDrivers drivers{{dir / "tty", dir / "dev", true}, SerialDevices()};
};

TEST_F(GpsSettingsTest, ChosenPortIsStoredOpenedAndShownNextTime) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  SerialDevices().Set(u"COM20:", peer.path());
  auto dialog = Open();
  // Discovery's ports, sorted; the configured one selected with its key.
  QStringList items;
  for (int i = 0; i < dialog->Ports()->count(); ++i) items << dialog->Ports()->itemText(i);
  EXPECT_EQ(items, (QStringList{"COM20:", "COM3:", "COM6:", "COM7:", "GPD0:"}));
  EXPECT_EQ(dialog->Ports()->currentText(), "COM3:");
  EXPECT_EQ(dialog->DriverKey()->text(), "Drivers\\Configured\\gone");
  EXPECT_EQ(dialog->Rates()->currentText(), "4800 baud");
  EXPECT_EQ(dialog->Rates()->count(), 9);
  // No current port: the static-navigation box starts checked.
  EXPECT_TRUE(dialog->StaticNavigationBox()->isChecked());

  Choose(dialog->Ports(), "COM20:");
  EXPECT_EQ(dialog->DriverKey()->text().toStdString(),
            "Drivers\\Configured\\" + std::filesystem::path(peer.path()).filename().string());
  Choose(dialog->Ports(), "GPD0:");
  EXPECT_EQ(dialog->DriverKey()->text().toStdString(), "Drivers\\BuiltIn\\GPS Intermediate Driver");
  Choose(dialog->Ports(), "COM20:");
  Choose(dialog->Rates(), "9600 baud");
  // The filter as the receiver has it: OK sends no SiRF command.
  SetStaticNavigation(true);
  Press(*dialog, QDialogButtonBox::Ok);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);

  EXPECT_EQ(settings->portName, u"COM20:");
  EXPECT_EQ(settings->baudRate, 9600);
  EXPECT_EQ(SavedPort(), WString(u"COM20:"));
  EXPECT_EQ(Saved(u"Baudrate"), 9600u);
  ASSERT_NE(CurrentGpsPort(), nullptr);
  EXPECT_TRUE(CurrentGpsPort()->IsOpen());
  EXPECT_EQ(CurrentGpsPort()->PortName(), u"COM20:");
  EXPECT_EQ(CurrentGpsPort()->BaudRate(), 9600u);
  EXPECT_EQ(peer.Drain(), "");
  EXPECT_TRUE(platform.messageBoxes.shown().empty());

  auto again = Open();
  EXPECT_EQ(again->Ports()->currentText(), "COM20:");
  EXPECT_EQ(again->Rates()->currentText(), "9600 baud");
  EXPECT_TRUE(again->StaticNavigationBox()->isChecked());  // the receiver's state
  Press(*again, QDialogButtonBox::Cancel);
  EXPECT_EQ(CurrentGpsPort()->PortName(), u"COM20:");  // Cancel leaves the port as it was
}

TEST_F(GpsSettingsTest, TypedPortThatDiscoveryDoesNotListIsTaken) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  auto dialog = Open();
  // The handheld's own USB receiver has no rate to choose.
  Type(dialog->Ports(), "GARMIN USB");
  EXPECT_FALSE(dialog->Rates()->isEnabled());
  Type(dialog->Ports(), peer.path());
  EXPECT_TRUE(dialog->Rates()->isEnabled());
  EXPECT_EQ(dialog->DriverKey()->text(), "");
  Press(*dialog, QDialogButtonBox::Ok);
  EXPECT_EQ(SavedPort(), FromUtf8(peer.path()));
  ASSERT_NE(CurrentGpsPort(), nullptr);
  EXPECT_TRUE(CurrentGpsPort()->IsOpen());
  auto again = Open();
  EXPECT_EQ(again->Ports()->currentText().toStdString(), peer.path());
}

TEST_F(GpsSettingsTest, PortThatDoesNotOpenLeavesNoPortAndSaysSo) {
  auto dialog = Open();
  Type(dialog->Ports(), missing);
  Press(*dialog, QDialogButtonBox::Ok);
  EXPECT_EQ(CurrentGpsPort(), nullptr);
  const std::vector<MessageBoxRequest> shown = platform.messageBoxes.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, FromUtf8(missing));
  EXPECT_EQ(ToUtf8(shown[0].text).rfind("Failed to open COM GPS driver.\r\n\r\n", 0), 0u) << ToUtf8(shown[0].text);
  EXPECT_NE(ToUtf8(shown[0].text).find("not found"), std::string::npos);
  // The settings keep the port that was configured.
  EXPECT_EQ(SavedPort(), WString(u"COM3:"));
}

TEST_F(GpsSettingsTest, ChangedStaticNavigationIsSentAndStored) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  SerialDevices().Set(u"COM20:", peer.path());
  settings->portName = u"COM20:";
  auto dialog = Open();
  ASSERT_TRUE(dialog->StaticNavigationBox()->isChecked());
  QTest::mouseClick(dialog->StaticNavigationBox(), Qt::LeftButton, {}, QPoint(4, 4));
  SetStaticNavigation(true);
  Press(*dialog, QDialogButtonBox::Ok);
  const std::string sent = peer.Drain();
  EXPECT_EQ(sent.rfind("$PSRF100,0,", 0), 0u) << sent;
  const std::vector<std::uint8_t> off = SirfFrame(kSirfSetStaticNavigation, std::vector<std::uint8_t>{0});
  EXPECT_NE(sent.find(std::string(off.begin(), off.end())), std::string::npos);
  EXPECT_FALSE(StaticNavigation());
  EXPECT_FALSE(words.StaticNavigation());
  EXPECT_EQ(Saved(u"cfg1").value_or(1) & kCfg1StaticNavigation, 0u);
}

TEST_F(GpsSettingsTest, ClosePortLeavesTheProgramWithoutGps) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  SetCurrentGpsPort(GpsPort::OpenAndWait(FromUtf8(peer.path()), 4800));
  ASSERT_NE(CurrentGpsPort(), nullptr);
  ReceptionWatchdog().armed = true;
  auto dialog = Open();
  // The option follows its box at once; Close Port does not undo it.
  QTest::mouseClick(dialog->BluetoothBox(), Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_TRUE(words.BluetoothExternal());
  QTest::mouseClick(dialog->Button(kClosePortButton), Qt::LeftButton);
  EXPECT_EQ(dialog->result(), kClosePortResult);
  EXPECT_EQ(CurrentGpsPort(), nullptr);
  EXPECT_TRUE(words.BluetoothExternal());
  // Neither watch reopens anything now.
  for (int tick = 0; tick < 40; ++tick) {
    EXPECT_FALSE(WatchdogTick(true));
    EXPECT_FALSE(DeviceReturnTick(0, false, true));
  }
  EXPECT_EQ(SavedPort(), WString(u"COM3:"));
}

TEST_F(GpsSettingsTest, HelpShowsTheFiveTextsUnderItsCaption) {
  auto dialog = Open();
  QString caption, text;
  QTimer::singleShot(0, [&] {
    auto* help = dynamic_cast<HelpTextDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(help, nullptr);
    caption = help->windowTitle();
    text = help->TextEdit()->toPlainText();
    QTest::mouseClick(help->OkButton(), Qt::LeftButton);
  });
  QTest::mouseClick(dialog->Button(kGpsHelpButton), Qt::LeftButton);
  EXPECT_EQ(caption, "GPS Help");
  WString expected;
  for (unsigned id = 40325; id <= 40329; ++id) expected += LoadString(id);
  EXPECT_EQ(text, ToEditText(expected));
  EXPECT_TRUE(text.contains("Static navigation"));
  EXPECT_TRUE(dialog->isVisible());  // the settings stay open behind it
}

// The current port with the search's pauses made into waits for the
// reader: a pause ends when the port has read once more (at most
// two seconds), so the search sees what the receiver sent meanwhile.
class ReaderPacedProbe final : public ProbePorts {
 public:
  void CloseCurrent() override { real_.CloseCurrent(); }
  bool OpenCurrent(WStringView name, std::uint32_t rate) override { return real_.OpenCurrent(name, rate); }
  void SetBaudRate(std::uint32_t rate) override { real_.SetBaudRate(rate); }
  bool HasData() const override { return real_.HasData(); }
  explicit ReaderPacedProbe(int* silentPauses) : silentPauses_(silentPauses) {}
  void Sleep(unsigned) override {
    GpsPort* port = CurrentGpsPort();
    if (port != nullptr && !port->WaitForRounds(port->Rounds() + 1, 2000)) ++*silentPauses_;
  }

 private:
  CurrentPortProbe real_;
  int* silentPauses_;  // pauses in which the open port received nothing at all
};

TEST_F(GpsSettingsTest, AutoConfigFindsTheReceiverAt9600WhenConfiguredAt4800) {
#ifndef QUILLFER_GPSSIM_PATH
  GTEST_SKIP() << "quillfer-gpssim is not built";
#else
  testing::ChildProcess sim({QUILLFER_GPSSIM_PATH, "--baud", "9600", "--rate", "20"});
  ASSERT_TRUE(sim.running());
  const std::string pty = sim.ReadLine();
  ASSERT_FALSE(pty.empty());
  SerialDevices().Set(u"COM20:", pty);
  settings->portName = u"COM20:";
  int silentPauses = 0;
  auto dialog = Open([&silentPauses] { return std::make_unique<ReaderPacedProbe>(&silentPauses); });
  QTest::mouseClick(dialog->Button(kAutoConfigButton), Qt::LeftButton);
  // At 4800 baud the receiver was heard all the time, as line noise.
  EXPECT_EQ(silentPauses, 0);

  const std::vector<MessageBoxRequest> shown = platform.messageBoxes.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, u"Auto Config GPS");
  EXPECT_EQ(shown[0].text, u"Found GPS at Port COM20:\r\nBaudrate is 9600");
  EXPECT_EQ(dialog->Ports()->currentText(), "COM20:");
  EXPECT_EQ(dialog->Rates()->currentText(), "9600 baud");
  ASSERT_NE(CurrentGpsPort(), nullptr);
  EXPECT_TRUE(CurrentGpsPort()->HasData());
  EXPECT_EQ(CurrentGpsPort()->BaudRate(), 9600u);
  EXPECT_EQ(SavedPort(), WString(u"COM20:"));
  EXPECT_EQ(Saved(u"Baudrate"), 9600u);
  Press(*dialog, QDialogButtonBox::Ok);
  EXPECT_EQ(CurrentGpsPort()->BaudRate(), 9600u);
#endif
}

// A port typed into the box (here the simulator's pseudo-terminal, which no
// discovery lists) is searched first, not the stored one.
TEST_F(GpsSettingsTest, AutoConfigTriesTheTypedPortFirst) {
#ifndef QUILLFER_GPSSIM_PATH
  GTEST_SKIP() << "quillfer-gpssim is not built";
#else
  testing::ChildProcess sim({QUILLFER_GPSSIM_PATH, "--rate", "20"});
  ASSERT_TRUE(sim.running());
  const std::string pty = sim.ReadLine();
  ASSERT_FALSE(pty.empty());
  settings->portName = u"COM5:";  // stored, with no receiver behind it
  int silentPauses = 0;
  auto dialog = Open([&silentPauses] { return std::make_unique<ReaderPacedProbe>(&silentPauses); });
  dialog->Ports()->setFocus();
  dialog->Ports()->lineEdit()->selectAll();
  QTest::keyClicks(dialog->Ports()->lineEdit(), QString::fromStdString(pty));
  QTest::mouseClick(dialog->Button(kAutoConfigButton), Qt::LeftButton);

  const std::vector<MessageBoxRequest> shown = platform.messageBoxes.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, u"Found GPS at Port " + FromUtf8(pty) + u"\r\nBaudrate is 4800");
  EXPECT_EQ(dialog->Ports()->currentText().toStdString(), pty);
  ASSERT_NE(CurrentGpsPort(), nullptr);
  EXPECT_TRUE(CurrentGpsPort()->HasData());
  EXPECT_EQ(SavedPort(), FromUtf8(pty));
#endif
}

// A search that finds nothing leaves the box as the user had it: the port
// (stored or typed) and the rate, not the last candidate tried, so that OK
// afterwards does not switch to a port nobody chose.
TEST_F(GpsSettingsTest, FailedAutoConfigShowsThePortAndRateAsBefore) {
  // No receiver anywhere: every candidate fails to open.
  class NoReceiver final : public ProbePorts {
   public:
    void CloseCurrent() override {}
    bool OpenCurrent(WStringView, std::uint32_t) override { return false; }
    void SetBaudRate(std::uint32_t) override {}
    bool HasData() const override { return false; }
    void Sleep(unsigned) override {}
  };
  for (const char* typed : {"", "/dev/ttyUSB7"}) {
    SCOPED_TRACE(typed);
    const std::size_t boxes = platform.messageBoxes.shown().size();
    auto dialog = Open([] { return std::make_unique<NoReceiver>(); });
    if (*typed != 0) Type(dialog->Ports(), typed);
    const QString before = dialog->Ports()->currentText();
    QTest::mouseClick(dialog->Button(kAutoConfigButton), Qt::LeftButton);
    ASSERT_EQ(platform.messageBoxes.shown().size(), boxes + 1);
    EXPECT_EQ(platform.messageBoxes.shown().back().text, u"No GPS found\r\nPlease check the device and try maunally");
    EXPECT_EQ(dialog->Ports()->currentText(), *typed == 0 ? QStringLiteral("COM3:") : before);
    EXPECT_EQ(dialog->Rates()->currentText(), "4800 baud");
    EXPECT_EQ(SavedPort(), std::nullopt);  // nothing found, nothing stored
  }
}

}  // namespace
}  // namespace qf
