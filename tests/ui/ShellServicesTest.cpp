// The shell's platform services on the real main window: storage cards
// from an injected mount table, power records, the window's orientation,
// the menu-bar clock; and the window's tick and pictures at both scales in
// portrait and landscape.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <filesystem>
#include <fstream>

#include "MainWindowFixture.h"
#include "app/QtShellServices.h"
#include "app/StorageCards.h"
#include "gps/GpsPort.h"
#include "gps/Nmea.h"
#include "gps/PortPeers.h"
#include "ui/ViewPictures.h"
#include "views/GeoCachingView.h"
#include "views/InfoView.h"

namespace qf {
namespace {

class ShellServicesTest : public testing::MainWindowFixture {
 protected:
  ShellServicesTest() : storage(StorageCards::Actions{{}, [this] { ++rescans; }, [this] { ++symbolScans; }, {}, {}}) {
    WriteMounts("/dev/sda1 / ext4 rw 0 0\n");
  }
  ~ShellServicesTest() override {
    services.reset();
    window.reset();
  }

  void WriteMounts(const std::string& text) { std::ofstream(dir / "mounts", std::ios::binary) << text; }

  void BeforeShow() override {
    QtShellServices::Options serviceOptions;
    serviceOptions.mountTable = dir / "mounts";
    serviceOptions.logind = false;
    serviceOptions.storage = &storage;
    serviceOptions.power.closePort = [this] { ++closes; };
    serviceOptions.power.reopenPort = [this] { ++reopens; };
    serviceOptions.power.wait = [](unsigned) {};
    services = std::make_unique<QtShellServices>(*window, *frame, serviceOptions);
  }

  int rescans = 0, symbolScans = 0, closes = 0, reopens = 0;
  StorageCards storage;
  std::unique_ptr<QtShellServices> services;
};

TEST_F(ShellServicesTest, MountedAndUnmountedCardsRescan) {
  Open(96, 240, 320);
  services->PollMounts();
  EXPECT_EQ(rescans, 0);
  WriteMounts("/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/anna/SD\\040Card vfat rw 0 0\n");
  services->PollMounts();
  EXPECT_EQ(rescans, 1);
  EXPECT_EQ(symbolScans, 1);
  WriteMounts("/dev/sda1 / ext4 rw 0 0\n");
  services->PollMounts();
  EXPECT_EQ(rescans, 2);
  EXPECT_EQ(symbolScans, 1);  // a removal rescans only the tours
}

TEST_F(ShellServicesTest, ResumeRecordRestartsThePortAndMutesTwoCardChanges) {
  Open(96, 240, 320);
  ASSERT_TRUE(services->Queue().Write(PowerRecord(kPowerTransition, kPowerResuming)));
  services->StopPower();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(reopens, 1);
  for (const char* table : {"/dev/sdb1 /media/a vfat rw 0 0\n", "", "/dev/sdb1 /media/a vfat rw 0 0\n"}) {
    WriteMounts(table);
    services->PollMounts();
  }
  EXPECT_EQ(rescans, 1);
}

TEST_F(ShellServicesTest, ClosingTheWindowEndsThePowerThreadFirst) {
  MainWindow& w = Open(96, 240, 320);
  w.close();
  ASSERT_TRUE(services->Queue().Write(PowerRecord(kPowerTransition, kPowerResuming)));
  services->StopPower();  // already ended: the record stays unread
  EXPECT_EQ(services->Queue().Pending(), 1u);
  EXPECT_EQ(reopens, 0);
}

TEST_F(ShellServicesTest, RotationTurnsTheWindowAndActivationRestoresTheSavedOne) {
  MainWindow& w = Open(96, 240, 320);
  EXPECT_TRUE(CanRotate());
  // The menu bar's buttons may widen the window a little beyond 240.
  const QSize portrait = w.size(), landscape = portrait.transposed();
  ASSERT_LT(portrait.width(), portrait.height());
  for (auto [code, size] :
       {std::pair{1u, landscape}, std::pair{2u, portrait}, std::pair{4u, landscape}, std::pair{0u, portrait}}) {
    EXPECT_EQ(RotateOnce(words), code);
    EXPECT_EQ(words.Orientation(), code);
    EXPECT_EQ(w.size(), size) << code;
  }
  // The layout follows the turned window.
  QCoreApplication::processEvents();
  EXPECT_EQ(w.ViewArea()->width(), portrait.width());

  words.SetOrientation(kOrientation90);
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(&w, &activate);
  EXPECT_EQ(w.size(), portrait);  // still starting up: nothing restored
  w.OnMessage(WM_GPS_FIX, 0, 0);
  QApplication::sendEvent(&w, &activate);
  EXPECT_EQ(w.size(), landscape);
  EXPECT_EQ(CurrentOrientation(), kOrientation90);
}

// A turn of the display becomes the orientation to come back to; the hide
// command restores the one current at start-up or after the last turn.
TEST_F(ShellServicesTest, DisplayTurnRecordsTheStartOrientationThatHideRestores) {
  MainWindow& w = Open(96, 240, 320);
  const QSize portrait = w.size();
  EXPECT_EQ(w.StartOrientation(), kOrientationNormal);
  EXPECT_TRUE(SetOrientation(words, kOrientation90, false));  // not remembered by the call ...
  EXPECT_EQ(w.StartOrientation(), kOrientation90);            // ... but by the display reset
  EXPECT_EQ(words.Orientation(), kOrientation90);
  // Turned back without a reset notice: the start orientation stays.
  services->Display().onReset = nullptr;
  EXPECT_TRUE(SetOrientation(words, kOrientationNormal, false));
  EXPECT_EQ(w.StartOrientation(), kOrientation90);
  w.OnCommand(kCmdHide);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(CurrentOrientation(), kOrientation90);
  EXPECT_EQ(w.size(), portrait.transposed());
}

TEST_F(ShellServicesTest, MenuBarClockShowsTheDeviceTime) {
  EXPECT_EQ(QtShellServices::ClockText(), "12:00");
  platform.clock.AdvanceMs((7 * 60 + 5) * 1000);
  EXPECT_EQ(QtShellServices::ClockText(), "12:07");
}

// What the info rows show: the satellites text and the large speed.
struct ShownFix {
  bool satellitesNone = false;  // "S -/-"
  WString satellites;
  WString speed;
};

ShownFix Shown(InfoView& info) {
  ShownFix shown;
  const InfoLayout layout = info.Layout(info.CollectInputs());
  for (const InfoItem& item : layout.items)
    if (item.text.rfind(u"S ", 0) == 0) shown.satellites = item.text;
  shown.satellitesNone = shown.satellites == u"S -/-";
  shown.speed = layout.largeText;
  return shown;
}

// A tick without a receiver puts "S -/-" and a speed of 0 into the info
// rows at once.
TEST_F(ShellServicesTest, NoReceiverShowsNoSatellitesAndNoSpeedWithinOneTick) {
  words.SetInfoRows(true, true);
  Open(96, 240, 320);
  CurrentFix().position.satsUsed = 5;
  CurrentFix().satellites.count = 8;
  CurrentFix().smoothedSpeed = 1000;  // 36 km/h
  auto* info = static_cast<InfoView*>(frame->infoView);
  EXPECT_EQ(Shown(*info).speed, u"36");
  platform.timers.Advance(kTickMs);
  const ShownFix shown = Shown(*info);
  EXPECT_TRUE(shown.satellitesNone) << ToUtf8(shown.satellites);
  EXPECT_EQ(shown.speed, u"0.0");
}

// A receiver that falls silent: after 32 ticks (16 s) without a sentence
// the rows no longer show its last satellites and speed.
TEST_F(ShellServicesTest, SilentReceiverShowsNoDataAfterSixteenSeconds) {
  words.SetInfoRows(true, true);
  Open(96, 240, 320);
  testing::PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  std::unique_ptr<GpsPort> port = GpsPort::OpenAndWait(FromUtf8(peer.path()), 4800);
  ASSERT_TRUE(port);
  GpsPort* p = port.get();
  SetCurrentGpsPort(std::move(port));
  peer.Send(
      "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230309,003.1,W*6E\r\n"
      "$GPGSV,1,1,02,04,22,270,45,09,90,180,30*71\r\n"
      "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
  ASSERT_TRUE(testing::WaitUntil([&] {
    GpsFix f;
    p->CopyFix(f);
    return f.satellites.count == 2 && f.smoothedSpeed > 0;
  }));
  window->OnMessage(WM_GPS_FIX, 0, 0);
  auto* info = static_cast<InfoView*>(frame->infoView);
  EXPECT_EQ(Shown(*info).satellites, u"S 8/2");
  EXPECT_EQ(Shown(*info).speed, u"40");

  platform.timers.Advance(31 * kTickMs);
  EXPECT_EQ(Shown(*info).satellites, u"S 8/2");
  platform.timers.Advance(kTickMs);
  const ShownFix shown = Shown(*info);
  EXPECT_TRUE(shown.satellitesNone) << ToUtf8(shown.satellites);
  EXPECT_EQ(shown.speed, u"0.0");
  EXPECT_TRUE(p->HasData()) << "auto-configuration still sees that the port had data";
  // Still nothing on the next fix message while the receiver is silent.
  window->OnMessage(WM_GPS_FIX, 0, 0);
  EXPECT_TRUE(Shown(*info).satellitesNone);
  CloseCurrentGpsPort();
}

TEST_F(ShellServicesTest, PicturesAtBothScalesInPortraitAndLandscape) {
  struct Case {
    int dpi, width, height;
    const char* name;
  };
  for (const Case& c : {Case{96, 240, 320, "main-s1-portrait"}, Case{96, 320, 240, "main-s1-landscape"},
                        Case{192, 480, 640, "main-s2-portrait"}, Case{192, 640, 480, "main-s2-landscape"}}) {
    SCOPED_TRACE(c.name);
    services.reset();
    window.reset();
    words.SetInfoRows(true, true);
    words.SetDestinationGuide(true);
    words.SetLastView(kCmdGeoCaching - kCmdTracking);
    words.Set(OptionWord::Cfg8, kCfg8BacklightControl | (5u << kCfg8NormalLevelShift) | (1u << kCfg8DimmedLevelShift));
    MainWindow& w = Open(c.dpi, c.width, c.height);
    frame->SetBacklightLevel(frame->NormalLevel());
    w.OnMessage(WM_GPS_FIX, 0, 0);
    QCoreApplication::processEvents();
    // What is on the screen, as the services left it (the clock included).
    const QImage image = w.windowHandle()->screen()->grabWindow(w.winId()).toImage();
    ASSERT_TRUE(testing::SavePicture(image, dir, c.name));
    const int scale = c.dpi > 120 ? 2 : 1;
    EXPECT_EQ(w.InfoWindow()->height(), 36 * scale);
    EXPECT_EQ(w.MenuBarWidget()->height(), 26 * scale);
    ASSERT_TRUE(frame->IsViewShown(frame->geoCachingView));
    // The bar's buttons show their own pictures, not the clock: the
    // full-screen icon's white corner line, the Dim button's yellow sun.
    const QPoint bar = w.MenuBarWidget()->pos();
    auto* full = w.MenuBarWidget()->findChild<QToolButton*>(QStringLiteral("ImageButton4"));
    auto* dim = w.MenuBarWidget()->findChild<QToolButton*>(QStringLiteral("DimButton"));
    ASSERT_TRUE(full != nullptr && dim != nullptr);
    EXPECT_EQ(image.pixelColor(bar + full->pos() + QPoint(3 * scale, 4 * scale)), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(bar + dim->pos() + QPoint(5 * scale, dim->height() / 2)), QColor(255, 210, 0));
    // The view's toggle button with its cross, on the view area's grey.
    const QRect area = w.ViewArea()->geometry();
    auto* gc = static_cast<GeoCachingView*>(frame->geoCachingView);
    const ScreenRect b = gc->ButtonRect();
    EXPECT_TRUE(
        testing::IsDark(image.pixelColor(area.topLeft() + QPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2))));
    EXPECT_EQ(image.pixelColor(area.left() + 2, area.bottom() - 2), QColor(224, 224, 224));
  }
}

}  // namespace
}  // namespace qf
