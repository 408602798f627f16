// The satellite and NMEA views fed by a real receiver capture: the
// sentences go through a pseudo-terminal into a real GPS port, whose
// parser and raw log the views read, as in the program.
#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "gps/GpsPort.h"
#include "gps/Nmea.h"
#include "gps/NmeaTestSupport.h"
#include "gps/PortPeers.h"
#include "ui/ViewPictures.h"
#include "views/NmeaView.h"
#include "views/QtViewPaint.h"
#include "views/SatelliteView.h"

namespace qf {
namespace {

using testing::CentroidOf;
using testing::CountPixels;
using testing::IsDark;

std::filesystem::path Capture(const char* name) {
  const std::filesystem::path shared = testing::SharedTestData();
  return shared.empty() ? shared : shared / "real" / "nmea" / "gpsd" / name;
}

// The sentences of a capture (comment lines left out), at most count.
std::vector<std::string> Sentences(const std::filesystem::path& file, std::size_t count) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; lines.size() < count && std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '$') lines.push_back(line);
  }
  return lines;
}

WString W(const std::string& s) { return WString(s.begin(), s.end()); }

bool IsUsedGreen(QColor c) { return c.green() >= 180 && c.red() < 60 && c.blue() < 60; }
bool IsRed(QColor c) {
  return c.red() >= 240 && c.green() > 150 && c.green() < 230 && c.blue() < 230 && c.blue() > 150;
}
bool IsMeterBlue(QColor c) { return c.blue() >= 140 && c.red() < 40 && c.green() < 40; }

// A receiver on a pseudo-terminal, made the current port; Send hands it
// sentences and waits until the reader has logged them, then does what
// the main window does with the posted messages.
class CaptureReceiver {
 public:
  CaptureReceiver() {
    ResetNmeaGlobals();
    if (!peer_.ok()) return;
    SetCurrentGpsPort(GpsPort::OpenAndWait(W(peer_.path()), 4800));
    if (CurrentGpsPort() != nullptr) CurrentGpsPort()->SetNmeaLogOn(true);
  }
  ~CaptureReceiver() {
    CloseCurrentGpsPort();
    CurrentFix() = GpsFix{};
  }
  bool ok() const { return CurrentGpsPort() != nullptr; }

  // All at once; back when the parser has had the last one.
  bool SendAll(const std::vector<std::string>& sentences) {
    std::string bytes;
    for (const std::string& s : sentences) bytes += s + "\r\n";
    peer_.Send(bytes);
    const WString last = W(sentences.back());
    const bool logged = testing::WaitUntil([&] {
      for (const WString& line : CurrentGpsPort()->NmeaLogLines())
        if (line == last) return true;
      return false;
    });
    CurrentGpsPort()->CopyFix(CurrentFix());
    return logged;
  }

  // Each sentence in a round of its own; after each, onRound (the
  // message handlers).
  bool Send(const std::vector<std::string>& sentences, const std::function<void()>& onRound = {}) {
    for (const std::string& s : sentences) {
      peer_.Send(s + "\r\n");
      const WString wide = W(s);
      const bool logged = testing::WaitUntil([&] {
        for (const WString& line : CurrentGpsPort()->NmeaLogLines())
          if (line == wide) return true;
        return false;
      });
      if (!logged) return false;
      CurrentGpsPort()->CopyFix(CurrentFix());
      if (onRound) onRound();
    }
    return true;
  }

 private:
  testing::PtyPeer peer_;
};

// The first sentences of a capture with GPS and GLONASS satellites: both
// systems' satellite messages complete, both systems' GSA before them.
constexpr std::size_t kGlonassSentences = 31;

// Where a satellite must be drawn, from the plot's geometry and the angles
// in degrees.
struct Expected {
  double x, y;
};
Expected Place(int w, int h, double elevation, double azimuth) {
  const int d = std::min(w, h);
  const double cx = w - d / 2, cy = h / 2, r0 = d * 15 / 36;
  const double r = r0 * (1.0 - elevation / 90.0);
  const double a = azimuth * M_PI / 180.0;
  return {cx + r * std::sin(a), cy - r * std::cos(a)};
}

class SatelliteViewTest : public ::testing::Test {
 protected:
  SatelliteViewTest() {
    platform.Install();
    AppFrame::Instance().scale = 1;
  }
  ~SatelliteViewTest() override { CurrentFix() = GpsFix{}; }

  QImage Paint(const char* name, int w, int h) {
    QImage image = testing::PaintView(view, w, h);
    EXPECT_TRUE(testing::SavePicture(image, dir, name));
    return image;
  }

  testing::FakePlatform platform;
  testing::TempDir dir;
  QWidget window;
  SatelliteView view{&window};
};

TEST_F(SatelliteViewTest, CaptureShowsBothSystemsAtTheirPlaces) {
  const std::filesystem::path file = Capture("bu353-glonass.log");
  if (file.empty() || !std::filesystem::exists(file)) GTEST_SKIP() << "shared test data not present";
  CaptureReceiver receiver;
  ASSERT_TRUE(receiver.ok());
  ASSERT_TRUE(receiver.SendAll(Sentences(file, kGlonassSentences)));
  ASSERT_EQ(CurrentFix().satellites.count, 8) << "5 GPS and 3 GLONASS satellites with a signal";

  const int w = 240, h = 268;
  const QImage image = Paint("sky-glonass", w, h);
  const int rs = std::min(w, h) / 20;
  const struct {
    const char* what;
    double elevation, azimuth;
    bool used, square;
  } satellites[] = {
      {"GPS 13", 15, 129, true, false},    {"GLONASS 87", 19, 15, true, true}, {"GPS 07", 59, 81, false, false},
      {"GLONASS 81", 3, 117, false, true}, {"GPS 27", 19, 40, true, false},
  };
  for (const auto& s : satellites) {
    SCOPED_TRACE(s.what);
    const Expected e = Place(w, h, s.elevation, s.azimuth);
    const int x = static_cast<int>(std::lround(e.x)), y = static_cast<int>(std::lround(e.y));
    const testing::Centroid green = CentroidOf(image, x - rs, y - rs, x + rs + 1, y + rs + 1, IsUsedGreen);
    if (s.used) {
      ASSERT_GT(green.count, rs * rs);
      EXPECT_NEAR(green.x, e.x, 3.0);
      EXPECT_NEAR(green.y, e.y, 3.0);
    } else {
      EXPECT_EQ(CountPixels(image, x - rs / 2, y - rs / 2, x + rs / 2, y + rs / 2, IsUsedGreen), 0);
      // The outline: dark at the disc's top and bottom edges.
      EXPECT_GT(CountPixels(image, x - rs, y - rs - 4, x + rs, y - rs + 4, IsDark), rs);
      EXPECT_GT(CountPixels(image, x - rs, y + rs - 5, x + rs, y + rs + 4, IsDark), rs);
    }
    // GLONASS satellites are squares: towards the corner a square is still
    // filled where a circle has its outline.
    if (s.used) {
      const QColor corner = image.pixelColor(static_cast<int>(std::lround(green.x)) + rs * 2 / 3,
                                             static_cast<int>(std::lround(green.y)) - rs * 2 / 3);
      EXPECT_EQ(IsUsedGreen(corner), s.square);
    }
  }
  // The DOP lines at the left: the capture's GSA had them.
  EXPECT_GT(CountPixels(image, 2, 2, 100, 60, IsDark), 100);
}

TEST_F(SatelliteViewTest, ElevationAndAzimuthPlaceTheDisc) {
  const int w = 240, h = 268;
  const struct {
    std::int16_t elevation, azimuth;
    double elevationDeg, azimuthDeg;
  } cases[] = {
      {15708, 0, 90, 0},  // overhead: the centre
      {0, 0, 0, 0},       // north on the horizon: the outer ring, straight up
      {0, 15708, 0, 90},  // east: right
      {0, -15708, 0, 270}, {0, 31416, 0, 180}, {7854, 7854, 45, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.azimuthDeg);
    GpsFix fix;
    fix.satellites.count = 1;
    fix.satellites.sats[0] = SatInfo{12, c.azimuth, c.elevation, kSatGps, 40};
    fix.usage.systems[0].system = kSatGps;
    fix.usage.systems[0].slots[0] = GpsSatSlot{kSatSlotUsed, 12};
    CurrentFix() = fix;
    const QImage image = Paint("sky-edge", w, h);
    const Expected e = Place(w, h, c.elevationDeg, c.azimuthDeg);
    const testing::Centroid green = CentroidOf(image, 0, 0, w, h, IsUsedGreen);
    ASSERT_GT(green.count, 100);
    EXPECT_NEAR(green.x, e.x, 3.0);
    EXPECT_NEAR(green.y, e.y, 3.0);
  }
}

TEST_F(SatelliteViewTest, FixTypeLineAndSignalBars) {
  CaptureReceiver receiver;
  ASSERT_TRUE(receiver.ok());
  auto lineExtent = [](const QImage& image, int top, int bottom) {
    int right = -1;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < 100; ++x)
        if (IsDark(image.pixelColor(x, y))) right = std::max(right, x);
    return right;
  };
  const int w = 320, h = 188;
  const int line = QFontMetrics(ViewFont(12, false)).height();
  // Satellites 5 (signal 40) and 9 (signal 20), 5 used.
  const std::vector<std::string> sky = {testing::WithChecksum("$GPGSV,1,1,02,05,40,083,40,09,17,308,20")};
  ASSERT_TRUE(receiver.Send({testing::WithChecksum("$GPGSA,A,1,,,,,,,,,,,,,,,")}));
  ASSERT_TRUE(receiver.Send(sky));
  const int noFix = lineExtent(Paint("sky-nofix", w, h), 2 + 3 * line, 2 + 4 * line);
  ASSERT_TRUE(receiver.Send({testing::WithChecksum("$GPGSA,A,3,05,,,,,,,,,,,,2.0,1.5,1.2")}));
  const QImage image = Paint("sky-3d", w, h);
  const int threeD = lineExtent(image, 2 + 3 * line, 2 + 4 * line);
  EXPECT_GT(noFix, 30) << "\"No Fix\"";
  EXPECT_GT(threeD, 5);
  EXPECT_LT(threeD, 25) << "\"3D\"";

  // The panel left of the plot: one bar per satellite, as high as its signal.
  const SkyPlotLayout g = view.CurrentLayout();
  ASSERT_GT(g.bars.Width(), 0);
  auto barArea = [&](bool used) {
    const testing::Centroid c = CentroidOf(image, g.bars.left, g.bars.top, g.bars.right, g.bars.bottom, [&](QColor p) {
      return used ? IsUsedGreen(p) : (p.red() == p.green() && p.green() == p.blue() && p.red() > 120 && p.red() < 180);
    });
    return c.count;
  };
  const int usedArea = barArea(true), unusedArea = barArea(false);
  ASSERT_GT(unusedArea, 0);
  EXPECT_NEAR(static_cast<double>(usedArea) / unusedArea, 2.0, 0.25) << "signals 40 and 20";

  // Without room for a panel each disc carries its own bar.
  const QImage narrow = Paint("sky-meters", 240, 268);
  EXPECT_LE(view.CurrentLayout().bars.Width(), 0);
  const Expected e = Place(240, 268, 40, 83);
  const int rs = 12;
  const int x = static_cast<int>(e.x) + rs, y = static_cast<int>(e.y);
  const testing::Centroid meter = CentroidOf(narrow, x, y - rs - 2, x + 8, y + rs + 2, IsMeterBlue);
  EXPECT_NEAR(meter.count, 3 * (2 * rs * 40 / 50), 8);
}

// A window that paints the view and records what it was asked to repaint.
class RecordingWindow : public QWidget {
 public:
  View* view = nullptr;
  std::vector<QRect> painted;

 protected:
  void paintEvent(QPaintEvent* e) override {
    painted.push_back(e->rect());
    QPainter p(this);
    view->SetDC(&p);
    const QRect r = e->rect();
    view->Paint(ViewRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}, this);
    view->SetDC(nullptr);
  }
};

TEST(SkyAndNmeaRepaintTest, OnlyWhatChangedIsRepainted) {
  testing::FakePlatform platform;
  platform.Install();
  AppFrame::Instance().scale = 1;
  CaptureReceiver receiver;
  ASSERT_TRUE(receiver.ok());
  RecordingWindow window;
  SatelliteView sky(&window);
  window.view = &sky;
  window.resize(320, 188);
  window.show();
  sky.SetRect(ViewRect{0, 0, 320, 188});
  ASSERT_TRUE(receiver.Send({testing::WithChecksum("$GPGSA,A,3,05,,,,,,,,,,,,2.0,1.5,1.2"),
                             testing::WithChecksum("$GPGSV,1,1,02,05,40,083,40,09,17,308,20")}));
  sky.Invalidate(true);
  QCoreApplication::processEvents();
  ASSERT_FALSE(window.painted.empty());
  const SkyPlotLayout g = sky.CurrentLayout();
  auto repaintAfter = [&](const std::string& sentence) {
    window.painted.clear();
    EXPECT_TRUE(receiver.Send({testing::WithChecksum(sentence)}));
    sky.Invalidate(false);
    QCoreApplication::processEvents();
    QRect all;
    for (const QRect& r : window.painted) all |= r;
    return all;
  };
  EXPECT_TRUE(repaintAfter("$GPGSV,1,1,02,05,40,083,40,09,17,308,20").isEmpty()) << "nothing changed";
  EXPECT_EQ(repaintAfter("$GPGSA,A,3,05,,,,,,,,,,,,2.2,1.5,1.2"), ToQRect(g.text)) << "a DOP value";
  EXPECT_EQ(repaintAfter("$GPGSV,1,1,02,05,40,083,41,09,17,308,20"), ToQRect(g.bars)) << "a signal";
  EXPECT_TRUE(repaintAfter("$GPGSV,1,1,02,05,41,083,41,09,17,308,20").contains(ToQRect(g.plot))) << "a satellite moved";

  // The NMEA view repaints the strip of the row that changed.
  NmeaView nmea(&window);
  window.view = &nmea;
  nmea.SetRect(ViewRect{0, 0, 320, 188});
  nmea.Invalidate(true);
  QCoreApplication::processEvents();
  // Every sentence since the log was switched on (the sky's GSA and GSV).
  ASSERT_EQ(nmea.Rows().Count(), 2);
  window.painted.clear();
  ASSERT_TRUE(
      receiver.Send({testing::WithChecksum("$GPGGA,081412.000,5541.1956,N,03737.2877,E,1,5,4.87,66.2,M,,M,,")}));
  nmea.Invalidate(false);
  QCoreApplication::processEvents();
  ASSERT_EQ(nmea.Rows().Count(), 3);
  ASSERT_EQ(window.painted.size(), 1u);
  EXPECT_EQ(window.painted[0], QRect(0, 32, 320, 16));
}

// The NMEA view in the real main window, driven through its button, the
// Tab key and the scroll bar.
class NmeaViewTest : public testing::MainWindowFixture {
 protected:
  NmeaView& Show() {
    Open(96, 240, 320);
    window->OnMessage(WM_GPS_FIX, 0, 0);  // the start-up is over
    window->OnCommand(kCmdNmea);
    QCoreApplication::processEvents();
    return *static_cast<NmeaView*>(frame->nmeaView);
  }
  // What the main window does with the reader's message.
  std::function<void()> Deliver() {
    return [this] { window->OnMessage(WM_GPS_NMEA, 0, 0); };
  }
  QImage Grab() {
    QCoreApplication::processEvents();
    return window->ViewArea()->grab().toImage();
  }
  static int DarkInRow(const QImage& image, int row, int left = 0, int right = 150) {
    return CountPixels(image, left, row * 16, right, row * 16 + 16, IsDark);
  }
};

TEST_F(NmeaViewTest, CaptureGivesOneRowPerTypeAndSatelliteMessagePart) {
  const std::filesystem::path file = Capture("bu353-glonass.log");
  if (file.empty() || !std::filesystem::exists(file)) GTEST_SKIP() << "shared test data not present";
  CaptureReceiver receiver;
  ASSERT_TRUE(receiver.ok());
  NmeaView& view = Show();
  const std::vector<std::string> sentences = Sentences(file, kGlonassSentences);
  ASSERT_TRUE(receiver.Send(sentences, Deliver()));
  const char* const keys[] = {"$GNGSA",     "$GNRMC",     "$GPZDA",     "$GPGGA",     "$GPGSV,3,1",
                              "$GPGSV,3,2", "$GPGSV,3,3", "$GLGSV,3,1", "$GLGSV,3,2", "$GLGSV,3,3"};
  ASSERT_EQ(view.Rows().Count(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(view.Rows().Row(i).key, W(keys[i])) << i;
  // Each row holds its type's latest sentence.
  EXPECT_EQ(view.Rows().Row(0).text, W(sentences[21]));
  EXPECT_EQ(view.Rows().Row(7).text, W(sentences[27]));
  const QImage image = Grab();
  EXPECT_TRUE(testing::SavePicture(image, testing::TempDir(), "nmea-rows"));
  for (int i = 0; i < 10; ++i) EXPECT_GT(DarkInRow(image, i), 40) << i;
  EXPECT_EQ(DarkInRow(image, 10), 0);
}

TEST_F(NmeaViewTest, StopButtonAndTabFreezeTheRows) {
  CaptureReceiver receiver;
  ASSERT_TRUE(receiver.ok());
  NmeaView& view = Show();
  const std::string first = testing::WithChecksum("$GPGGA,081412.000,5541.1956,N,03737.2877,E,1,5,4.87,66.2,M,,M,,");
  const std::string later = testing::WithChecksum("$GPGGA,081419.000,5541.1956,N,03737.2877,E,1,5,4.87,66.2,M,,M,,");
  ASSERT_TRUE(receiver.Send({first}, Deliver()));
  ASSERT_NE(view.Button(), nullptr);
  EXPECT_EQ(view.Button()->text(), "Stop");
  const QImage before = Grab();

  QTest::mouseClick(view.Button(), Qt::LeftButton);
  EXPECT_TRUE(view.Frozen());
  EXPECT_EQ(view.Button()->text(), "Continue");
  ASSERT_TRUE(receiver.Send({later}, Deliver()));
  EXPECT_EQ(view.Rows().Row(0).text, W(first));
  EXPECT_EQ(Grab().copy(0, 0, 240, 16), before.copy(0, 0, 240, 16)) << "frozen: the row stays";

  QTest::mouseClick(view.Button(), Qt::LeftButton);
  EXPECT_FALSE(view.Frozen());
  EXPECT_EQ(view.Button()->text(), "Stop");
  EXPECT_EQ(view.Rows().Row(0).text, W(later)) << "continuing shows the latest";
  EXPECT_NE(Grab().copy(0, 0, 240, 16), before.copy(0, 0, 240, 16));

  // Tab held down freezes, letting it go continues.
  QTest::keyPress(window->ViewArea(), Qt::Key_Tab);
  EXPECT_TRUE(view.Frozen());
  QTest::keyRelease(window->ViewArea(), Qt::Key_Tab);
  EXPECT_FALSE(view.Frozen());
}

TEST_F(NmeaViewTest, ScrollBarMovesRowsSidewaysAndBadChecksumsShowRed) {
  CaptureReceiver receiver;
  ASSERT_TRUE(receiver.ok());
  NmeaView& view = Show();
  const std::string gsa = "$GNGSA,A,3,03,19,27,13,,,,,,,,,2.75,2.56,1.00*10";
  ASSERT_TRUE(receiver.Send({gsa, "$GPGLL,5541.1956,N,03737.2877,E,081412.000,A*00"}, Deliver()));
  QImage image = Grab();
  EXPECT_GT(DarkInRow(image, 0, 150, 240), 20) << "the sentence runs past the middle";
  EXPECT_GT(CountPixels(image, 200, 16, 240, 32, IsRed), 100) << "the damaged sentence's row";
  EXPECT_EQ(CountPixels(image, 200, 0, 240, 16, IsRed), 0);

  // A click into the bar right of its handle: a page to the right, held
  // at the end of the range.
  QScrollBar* bar = view.ScrollBar();
  ASSERT_NE(bar, nullptr);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - bar->height() - 4, bar->height() / 2));
  EXPECT_EQ(view.ScrollPosition(), NmeaView::kScrollMaximum);
  image = Grab();
  EXPECT_GT(DarkInRow(image, 0, 0, 100), 10) << "the sentence's end";
  EXPECT_EQ(DarkInRow(image, 0, 150, 240), 0);
  // Another view and back: the rows start at the left again.
  window->OnCommand(kCmdSatellites);
  window->OnCommand(kCmdNmea);
  EXPECT_EQ(view.ScrollPosition(), 0);
  EXPECT_GT(DarkInRow(Grab(), 0, 150, 240), 20);
}

}  // namespace
}  // namespace qf
