// The tracking and profile views in the real main window: the visible
// lists' caches plotted north up around the position, zoom by the corner
// buttons and the keys, a tap on a cache making it the destination, a
// hidden list gone from the plot; the profile of a track with its figures.
#include <gtest/gtest.h>

#include <semaphore.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <fstream>

#include "PoiWindowFixture.h"
#include "geo/Formats.h"
#include "geo/Geo.h"
#include "gps/GpsFix.h"
#include "gps/Nmea.h"
#include "io/ImportDriver.h"
#include "platform/NamedEvent.h"
#include "settings/FreshDevice.h"
#include "ui/ViewPictures.h"
#include "views/ProfileView.h"
#include "views/TrackingView.h"

namespace qf {
namespace {

using testing::CacheSpec;

constexpr std::int32_t kLon = 19198622;  // 11 degrees east
constexpr std::int32_t kLat = 0;         // on the equator a metre east is a metre of longitude

std::int32_t Metres(double m) { return static_cast<std::int32_t>(std::lround(m / kGeoToMetres)); }

const QColor kBackground(224, 224, 224);

class TrackingViewTest : public testing::PoiWindowFixture {
 protected:
  TrackingViewTest() { SetFormatSettings(FormatSettings{}); }

  void FixAt(std::int32_t lon, std::int32_t lat) {
    CurrentFix().smoothed = GeoPoint{lon, lat};
    CurrentFix().position.longitude = lon;
    CurrentFix().position.latitude = lat;
    window->OnMessage(WM_GPS_FIX, 0, 0);
    QCoreApplication::processEvents();
  }
  QImage Area() {
    QCoreApplication::processEvents();
    return window->ViewArea()->grab().toImage();
  }
  QPoint Middle() const { return QPoint(window->ViewArea()->width() / 2, window->ViewArea()->height() / 2); }
  // Anything but the plot's grey within r pixels of p.
  static bool DrawnNear(const QImage& image, QPoint p, int r) {
    for (int y = p.y() - r; y <= p.y() + r; ++y)
      for (int x = p.x() - r; x <= p.x() + r; ++x)
        if (image.rect().contains(x, y) && QColor(image.pixel(x, y)) != kBackground) return true;
    return false;
  }
  static bool RedNear(const QImage& image, QPoint p, int r) {
    for (int y = p.y() - r; y <= p.y() + r; ++y)
      for (int x = p.x() - r; x <= p.x() + r; ++x) {
        if (!image.rect().contains(x, y)) continue;
        const QColor c(image.pixel(x, y));
        if (c.red() > 150 && c.green() < 80 && c.blue() < 80) return true;
      }
    return false;
  }
  TrackingView& Tracking() { return *static_cast<TrackingView*>(frame->trackingView); }
  void Tap(QPoint p) { QTest::mouseClick(window->ViewArea(), Qt::LeftButton, Qt::NoModifier, p); }
  void TapMiddleOf(const ScreenRect& r) { Tap(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2)); }
};

TEST_F(TrackingViewTest, CtrlOnePlotsTheVisibleCachesAndTheButtonsAndKeysZoom) {
  Tour* tour = WriteCacheList(u"\\My Documents\\Caches\\near.TUR", {CacheSpec{kLon, kLat + Metres(100), u"North"},
                                                                    CacheSpec{kLon + Metres(60), kLat, u"East"}});
  tour->SetVisible(1, false);
  MainWindow& w = Open(96, 240, 320);
  FixAt(kLon, kLat);
  QTest::keyClick(&w, Qt::Key_1, Qt::ControlModifier);
  ASSERT_EQ(frame->currentView, kCmdTracking);
  ASSERT_TRUE(frame->IsViewShown(frame->trackingView));
  EXPECT_EQ(words.LastView(), 0u);

  // 2 m per pixel: the caches 50 px above and 30 px right of the position.
  const QPoint here = Middle();
  QImage image = Area();
  testing::SavePicture(image, dir, "tracking-2m");
  EXPECT_TRUE(DrawnNear(image, here + QPoint(0, -50), 2));
  EXPECT_TRUE(DrawnNear(image, here + QPoint(30, 0), 2));
  EXPECT_FALSE(DrawnNear(image, here + QPoint(-40, -40), 6)) << "nothing drawn where nothing lies";
  EXPECT_TRUE(DrawnNear(image, here, 1)) << "the position's arrow";

  // "+" shows 1 m per pixel: the north cache moves to 100 px up.
  TapMiddleOf(Tracking().ZoomInButton());
  image = Area();
  EXPECT_EQ(Tracking().Plot().MetresPerPixel(), 1);
  EXPECT_TRUE(DrawnNear(image, here + QPoint(0, -100), 2));
  EXPECT_FALSE(DrawnNear(image, here + QPoint(0, -50), 4));
  EXPECT_TRUE(frame->menuBarShown) << "zoom taps do not hide the menu bar";

  // Minus twice (key and button): 5 m per pixel, 20 px up.
  QTest::keyClick(&w, Qt::Key_Minus);
  TapMiddleOf(Tracking().ZoomOutButton());
  image = Area();
  EXPECT_EQ(Tracking().Plot().MetresPerPixel(), 5);
  EXPECT_TRUE(DrawnNear(image, here + QPoint(0, -20), 2));
  EXPECT_FALSE(DrawnNear(image, here + QPoint(0, -100), 4));

  // A hidden list is no longer drawn.
  tour->SetVisible(0, false);
  frame->InvalidateShownViews(true);
  image = Area();
  EXPECT_FALSE(DrawnNear(image, here + QPoint(0, -20), 3));
}

TEST_F(TrackingViewTest, TappingACacheOffersItAndSetDestinationGuidesThere) {
  Tour* tour = WriteCacheList(u"\\My Documents\\Caches\\near.TUR", {CacheSpec{kLon, kLat + Metres(100), u"North"},
                                                                    CacheSpec{kLon + Metres(60), kLat, u"East"}});
  tour->SetVisible(1, false);
  words.SetLastView(kCmdTracking - kCmdTracking);
  words.SetDestinationGuide(false);
  Open(96, 240, 320);
  ASSERT_TRUE(frame->IsViewShown(frame->trackingView)) << "the remembered view";
  FixAt(kLon, kLat);
  const QPoint east = Middle() + QPoint(30, 0);
  ASSERT_FALSE(RedNear(Area(), east + QPoint(12, 0), 2));

  QStringList offered;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions()) offered << a->text();
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  Tap(east + QPoint(3, 2));
  EXPECT_EQ(offered, (QStringList{"East", "Description", "Set Destination"}));

  const Manager& manager = Manager::Instance();
  EXPECT_EQ(manager.destinationTour, tour);
  EXPECT_EQ(manager.destinationPoint.lon, kLon + Metres(60));
  EXPECT_EQ(manager.destinationPoint.lat, kLat);
  EXPECT_EQ(manager.destinationText[0], u"East");
  EXPECT_TRUE(words.DestinationGuide());
  // The guide keeps the chosen cache at the next fix instead of the list's nearest.
  FixAt(kLon, kLat + Metres(90));
  EXPECT_EQ(manager.destinationPoint.lon, kLon + Metres(60));
  const QImage image = Area();
  testing::SavePicture(image, dir, "tracking-destination");
  // The ring around the destination (the plot follows the position, now 90 m north).
  EXPECT_TRUE(RedNear(image, Middle() + QPoint(30 + 12, 45), 2));
}

// A device that was never used guides (its defaults switch the guide on)
// but has no destination: the info row shows no distance and no arrow to
// a place nobody chose; once the user sets one, both are there.
TEST_F(TrackingViewTest, AFreshDeviceShowsNoDistanceUntilADestinationIsSet) {
  WriteInstallerSettings(registry, kDefaultProgramFolder, u"");
  Settings fresh(registry, files, words);  // the defaults of a device never used
  ASSERT_TRUE(words.DestinationGuide());
  ASSERT_TRUE(words.LowerInfoRow());
  WriteCacheList(u"\\My Documents\\Caches\\near.TUR", {CacheSpec{kLon + Metres(60), kLat, u"East"}});
  words.SetLastView(kCmdTracking - kCmdTracking);
  MainWindow& w = Open(96, 240, 320);
  FixAt(kLon, kLat);
  auto green = [&](const char* name) {
    QCoreApplication::processEvents();
    const QImage info = w.InfoWindow()->grab().toImage();
    testing::SavePicture(info, dir, name);
    return testing::CountPixels(info, 0, 0, info.width(), info.height(), testing::IsGreen);
  };
  EXPECT_EQ(green("info-fresh-device"), 0);

  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
    QWidget* menu = QApplication::activePopupWidget();
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  Tap(Middle() + QPoint(30 + 3, 2));
  ASSERT_EQ(Manager::Instance().destinationText[0], u"East");
  FixAt(kLon, kLat + Metres(1));
  EXPECT_GT(green("info-destination-set"), 100) << "the distance on green and the arrow";
}

// Before the receiver has a position the plot shows the lists around their
// first point; no position arrow stands on that point as if the user were
// there, and no line runs from it to the destination. The first fix brings both.
TEST_F(TrackingViewTest, NoPositionArrowBeforeAFix) {
  Tour* tour = WriteCacheList(u"\\My Documents\\Caches\\near.TUR", {CacheSpec{kLon, kLat + Metres(100), u"North"},
                                                                    CacheSpec{kLon + Metres(60), kLat, u"East"}});
  Manager& manager = Manager::Instance();
  TourPoint east{TourPoint::NoTime{}};
  east.lon = kLon + Metres(60);
  east.lat = kLat;
  manager.SetDestination(east, tour, false);
  words.SetLastView(kCmdTracking - kCmdTracking);
  Open(96, 240, 320);
  FixAt(0, 0);
  auto arrowPixels = [](const QImage& image) {
    return testing::CountPixels(image, 0, 0, image.width(), image.height(),
                                [](QColor c) { return c == QColor(0, 110, 0); });
  };
  auto dashPixels = [](const QImage& image, QPoint from, QPoint to) {
    int red = 0;
    for (int i = 4; i < 28; ++i) {
      const QPoint p = from + (to - from) * i / 32;
      const QColor c(image.pixel(p));
      if (c.red() > 150 && c.green() < 80 && c.blue() < 80) ++red;
    }
    return red;
  };
  QImage image = Area();
  testing::SavePicture(image, dir, "tracking-no-position");
  EXPECT_EQ(arrowPixels(image), 0) << "no position arrow";
  // The plot's middle is the destination itself before a fix: no line at all.
  FixAt(kLon, kLat + Metres(40));
  image = Area();
  testing::SavePicture(image, dir, "tracking-first-fix");
  EXPECT_GT(arrowPixels(image), 20);
  EXPECT_GT(dashPixels(image, Middle(), Middle() + QPoint(30, 20)), 3) << "the line to East";
}

// A long name in the menu's title is cut at its end with an ellipsis so
// that the menu stays within the window (the handheld's whole screen) and
// the name's start stays readable; names with room stay whole.
TEST_F(TrackingViewTest, TapMenuTitleOfALongNameIsElidedWithinTheScreen) {
  const std::u16string longName =
      u"GC7Q2XK Die lange Wanderung zum alten Steinbruch am Waldrand hinter der M\u00fchle von Oberweiler";
  struct Case {
    int dpi, width, height;
    std::u16string name;
    bool elided;
  };
  const Case cases[] = {
      {96, 240, 320, longName, true},
      {96, 240, 320, u"East", false},
      {96, 800, 600, longName, false},
  };
  Tour* earlier = nullptr;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " px, " + QString::fromStdU16String(c.name).toStdString());
    window.reset();
    if (earlier != nullptr) earlier->SetVisible(0, false);
    const WString path = u"\\My Documents\\Caches\\near" + WString(1, static_cast<char16_t>(u'0' + n++)) + u".TUR";
    Tour* tour = WriteCacheList(path, {CacheSpec{kLon + Metres(60), kLat, c.name}});
    tour->SetVisible(1, false);
    earlier = tour;
    words.SetLastView(kCmdTracking - kCmdTracking);
    MainWindow& w = Open(c.dpi, c.width, c.height);
    FixAt(kLon, kLat);
    QString title;
    QRect menuRect, titleRect;
    QImage picture;
    QTimer::singleShot(0, [&] {
      ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      title = menu->actions().front()->text();
      EXPECT_EQ(menu->actions().front()->toolTip().toStdU16String(), c.name);
      QTest::qWait(0);
      menuRect = menu->geometry();
      titleRect = menu->actionGeometry(menu->actions().front());
      picture = menu->grab().toImage();
      menu->close();
    });
    Tap(Middle() + QPoint(30, 0) + QPoint(3, 2));
    ASSERT_FALSE(title.isEmpty()) << "the tap opened the menu";
    testing::SavePicture(picture, dir, ("tap-menu-" + std::to_string(c.width) + "-" + std::to_string(c.dpi)).c_str());
    // The title's letters end clear of the menu's edge, not cut by it.
    int lastDark = -1;
    for (int x = titleRect.left(); x <= titleRect.right(); ++x)
      for (int y = titleRect.top(); y <= titleRect.bottom(); ++y)
        if (QColor(picture.pixel(x, y)).lightness() < 100) lastDark = std::max(lastDark, x);
    EXPECT_GT(lastDark, titleRect.left() + (c.name.size() > 10 ? titleRect.width() / 3 : 0)) << "the title is drawn";
    EXPECT_LT(lastDark, titleRect.right() - 2);
    const QString name = QString::fromStdU16String(c.name);
    if (c.elided) {
      ASSERT_TRUE(title.endsWith(QChar(0x2026))) << title.toStdString();
      EXPECT_TRUE(name.startsWith(title.chopped(1))) << title.toStdString();
      EXPECT_GE(title.size(), 10);
    } else {
      EXPECT_EQ(title, name);
    }
    EXPECT_LE(menuRect.width(), w.width());
    EXPECT_TRUE(w.screen()->availableGeometry().contains(menuRect));
  }
}

TEST_F(TrackingViewTest, CtrlTwoShowsTheTracksHeightProfileAndItsFigures) {
  CreateFolders(u"\\My Documents\\Tracks");
  auto doc = std::make_unique<TourDocument>(nullptr, u"\\My Documents\\Tracks\\hill.TUR", -1, kTourMapTour, false);
  ASSERT_GE(doc->Open(), 0);
  const std::int32_t heights[] = {10000, 12000, 15000, 13000, 11000};  // cm
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(doc->AppendPoint(kLon, kLat + Metres(100.0 * i), heights[i], 0, false, 0, nullptr, true));
  doc->Close();
  Tour* track = doc->tour;
  tours.Add(doc->ReleaseTour(), false);
  doc.reset();
  Manager::Instance().SelectTour(track);

  MainWindow& w = Open(96, 240, 320);
  FixAt(kLon, kLat + Metres(205));  // nearest to the third point, the summit
  QTest::keyClick(&w, Qt::Key_2, Qt::ControlModifier);
  ASSERT_EQ(frame->currentView, kCmdProfile);
  ASSERT_TRUE(frame->IsViewShown(frame->profileView));
  const QImage image = Area();
  testing::SavePicture(image, dir, "profile");
  auto& profile = *static_cast<ProfileView*>(frame->profileView);
  EXPECT_EQ(profile.FiguresText(), u"min 100m   max 150m   ascent 50m");
  // The line runs through the samples: the summit above both ends.
  const int x0 = profile.XOfDistance(0), x2 = profile.XOfDistance(200), x4 = profile.XOfDistance(400);
  const int y0 = profile.YOfAltitude(10000), y2 = profile.YOfAltitude(15000);
  EXPECT_LT(y2, y0);
  EXPECT_LT(x0, x2);
  EXPECT_LT(x2, x4);
  auto blue = [&](int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const QColor c(image.pixel(x + dx, y + dy));
        if (c.blue() > 120 && c.red() < 60 && c.green() < 60) return true;
      }
    return false;
  };
  EXPECT_TRUE(blue(x0, y0));
  EXPECT_TRUE(blue(x4, profile.YOfAltitude(11000)));
  // The position's marker at the summit.
  EXPECT_TRUE(testing::IsGreen(QColor(image.pixel(x2, y2))));
  // Metres to feet with the units.
  words.SetBits(OptionWord::Cfg1, kCfg1UnitsMask, false);
  words.SetBits(OptionWord::Cfg1, kCfg1Imperial, true);
  SetFormatSettings(FormatSettings{words.cfg1(), words.cfg4(), u'E'});
  frame->InvalidateShownViews(true);
  Area();
  EXPECT_EQ(profile.FiguresText(), u"min 333ft   max 500ft   ascent 166ft");
}

// A track recorded by another device (a shared sample), imported as the
// navigator imports it: the tracking view draws its line through the
// points' places, the profile shows the heights the file holds.
TEST_F(TrackingViewTest, ARealTrackFileInBothViews) {
  const std::filesystem::path sample = testing::SharedTestData() / "real/gpx/gpx11/garminconnect.gpx";
  if (!std::filesystem::exists(sample)) GTEST_SKIP() << "shared test data not found";
  std::ifstream in(sample, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file's own points and heights, read here without the program's reader.
  std::vector<std::pair<double, double>> points;
  std::vector<double> heights;
  auto attribute = [&](std::size_t from, const char* name) {
    const std::size_t at = text.find(std::string(name) + "=\"", from) + std::strlen(name) + 2;
    return std::stod(text.substr(at, text.find('"', at) - at));
  };
  for (std::size_t at = text.find("<trkpt "); at != std::string::npos; at = text.find("<trkpt ", at + 1)) {
    const std::size_t ele = text.find("<ele>", at) + 5;
    points.emplace_back(attribute(at, "lat"), attribute(at, "lon"));
    heights.push_back(std::stod(text.substr(ele, text.find("</ele>", ele) - ele)));
  }
  ASSERT_GE(points.size(), 50u);

  CreateFolders(u"\\My Documents\\Tracks");
  std::filesystem::copy_file(sample, dir / "device" / "My Documents" / "Tracks" / "walk.gpx");
  const std::string eventName = "QuillferTrackingViewTest-" + std::to_string(getpid());
  {
    ImportDriver::Options importOptions;
    importOptions.useSettings = false;
    importOptions.eventName = eventName;
    ImportDriver driver(importOptions);
    ASSERT_EQ(driver.ImportFile(u"\\My Documents\\Tracks\\walk.gpx", false).status, ImportStatus::Started);
    driver.WaitForImports();
  }
  sem_unlink(NamedEvent::SystemNameFor(eventName).c_str());
  auto* tour = static_cast<Tour*>(tours.FindByPath(kTourMapCacheList, u"\\My Documents\\Tracks\\walk.TUR"));
  ASSERT_NE(tour, nullptr);
  Manager::Instance().SelectTour(tour);

  MainWindow& w = Open(96, 240, 320);
  FixAt(DegreesToGeo(points[0].second), DegreesToGeo(points[0].first));
  QTest::keyClick(&w, Qt::Key_1, Qt::ControlModifier);
  ASSERT_TRUE(frame->IsViewShown(frame->trackingView));
  QImage image = Area();
  testing::SavePicture(image, dir, "tracking-real-track");
  // Where the points lie at 2 m per pixel, north up around the first one.
  const double metresPerDegree = 6378137.0 * 3.14159265358979 / 180;
  const double cosLat = std::cos(points[0].first * 3.14159265358979 / 180);
  auto blueNear = [&](QPoint p) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        if (!image.rect().contains(p + QPoint(dx, dy))) continue;
        const QColor c(image.pixel(p + QPoint(dx, dy)));
        if (c.blue() > 120 && c.red() < 60 && c.green() < 60) return true;
      }
    return false;
  };
  int inside = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double east = (points[i].second - points[0].second) * cosLat * metresPerDegree;
    const double north = (points[i].first - points[0].first) * metresPerDegree;
    const QPoint at =
        Middle() + QPoint(static_cast<int>(std::lround(east / 2)), -static_cast<int>(std::lround(north / 2)));
    if (!image.rect().adjusted(3, 3, -3, -3).contains(at) ||
        std::hypot(at.x() - Middle().x(), at.y() - Middle().y()) < 14)
      continue;  // off the plot, or under the position's arrow
    ++inside;
    EXPECT_TRUE(blueNear(at)) << "point " << i << " at " << at.x() << "," << at.y();
  }
  EXPECT_GE(inside, 3);

  QTest::keyClick(&w, Qt::Key_2, Qt::ControlModifier);
  ASSERT_TRUE(frame->IsViewShown(frame->profileView));
  image = Area();
  testing::SavePicture(image, dir, "profile-real-track");
  const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
  auto metres = [](double h) { return std::lround(std::trunc(h * 100) / 100.0); };
  const std::string figures = ToUtf8(static_cast<ProfileView*>(frame->profileView)->FiguresText());
  EXPECT_EQ(figures.rfind("min " + std::to_string(metres(*low)) + "m   max " + std::to_string(metres(*high)) + "m", 0),
            0u)
      << figures;
  EXPECT_EQ(figures.find("ascent 0m"), std::string::npos) << "the walk climbs " << *high - *low << " m";
}

}  // namespace
}  // namespace qf
