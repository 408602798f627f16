// One position update as the main window handles a fix: the fix taken
// over, the destination guide worked out, and both live views (the info
// rows and the geocaching view) repainted into an offscreen 240x320 image,
// the handheld's portrait screen. The receiver delivers one fix a second;
// the time per update against that second is the share of the processor
// the navigator needs to keep up. Run on one core:
//
//   taskset -c 0 ./bench/PositionUpdateBench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "geo/Geo.h"
#include "gps/GpsFix.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "pois/Manager.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"
#include "views/AppFrame.h"
#include "views/GeoCachingView.h"
#include "views/InfoView.h"
#include "views/PositionUpdate.h"
#include "views/TrackingView.h"

namespace {

using namespace qf;

constexpr int kWidth = 240;
constexpr int kHeight = 320;
constexpr int kInfoHeight = 52;

// Invalidation paints at once into the screen image, as the window's
// repaint after the update would.
class ScreenHost final : public PositionUpdateHost {
 public:
  ScreenHost() : screen(kWidth, kHeight, QImage::Format_RGB32) {
    info.SetRect(ViewRect{0, 0, kWidth, kInfoHeight});
    geo.SetRect(ViewRect{0, kInfoHeight, kWidth, kHeight});
  }
  void InvalidateInfoView() override { PaintInto(info, ViewRect{0, 0, kWidth, kInfoHeight}); }
  void InvalidateGeoCachingView() override { PaintInto(geo, ViewRect{0, kInfoHeight, kWidth, kHeight}); }

  QWidget window;
  InfoView info{&window};
  GeoCachingView geo{&window};
  QImage screen;

 private:
  void PaintInto(View& view, const ViewRect& rect) {
    QPainter painter(&screen);
    view.SetDC(&painter);
    view.Paint(rect, nullptr);
    view.SetDC(nullptr);
  }
};

// The views read the registry and the program's files: a scratch device
// in a temporary folder, removed at the end.
class ScratchDevice {
 public:
  ScratchDevice() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillfer-positionbench.XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    std::filesystem::create_directories(root_ / "program");
    files_ = std::make_unique<DeviceFileSystem>(root_, kDefaultProgramFolder, root_ / "program");
    registry_ = std::make_unique<Registry>();
    PlatformServices services;
    services.files = files_.get();
    services.registry = registry_.get();
    scope_ = std::make_unique<ScopedServices>(services);
  }
  ~ScratchDevice() {
    scope_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  std::filesystem::path root_;
  std::unique_ptr<DeviceFileSystem> files_;
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<ScopedServices> scope_;
};

void BM_PositionUpdate(benchmark::State& state) {
  ScratchDevice device;
  AppFrame& frame = AppFrame::Instance();
  frame.words.Set(OptionWord::Cfg1, kCfg1InfoRowLayout | kCfg1AnyInfoRow | kCfg1UpperInfoRow | kCfg1LowerInfoRow);
  frame.words.Set(OptionWord::Cfg4, kCfg4DestinationGuide);
  frame.words.Set(OptionWord::Cfg6, kCfg6Fixed);
  frame.scale = 1;
  Manager& manager = Manager::Instance();
  manager.Reset();
  manager.destinationText[0] = manager.destinationText[1] = u"Dest: Old Mill";
  manager.destinationPoint.lon = DegreesToGeo(11.52);
  manager.destinationPoint.lat = DegreesToGeo(48.13);
  manager.destinationPoint.altitude = 52500;

  ScreenHost host;
  PositionUpdate update(host, frame.words);
  GpsFix fix;
  fix.position.satsUsed = 7;
  fix.satellites.count = 10;
  fix.smoothedAltitude = 51200;
  std::int64_t step = 0;
  for (auto _ : state) {
    // A walker closing in on the destination: every update shows new
    // numbers and turns the arrow.
    const std::int32_t lon = DegreesToGeo(11.50) + static_cast<std::int32_t>(step % 4000) * 5;
    const std::int32_t lat = DegreesToGeo(48.12) + static_cast<std::int32_t>(step % 3000) * 7;
    fix.smoothed = {lon, lat};
    fix.position.longitude = lon;
    fix.position.latitude = lat;
    fix.position.speed = fix.smoothedSpeed = static_cast<std::int32_t>(400 + step % 200);
    CurrentFix() = fix;
    update.OnPositionUpdate();
    benchmark::DoNotOptimize(host.screen.constBits());
    ++step;
  }
  // QUILLFER_BENCH_PICTURE=FILE.png keeps the last screen, to see what was timed.
  if (const char* picture = std::getenv("QUILLFER_BENCH_PICTURE")) host.screen.save(QString::fromUtf8(picture), "PNG");
  // Seconds per update: the share of the one-second fix period.
  state.counters["share_of_fix_period"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  manager.Reset();
  CurrentFix() = GpsFix{};
  CurrentGuide() = GuideState{};
}
BENCHMARK(BM_PositionUpdate)->Unit(benchmark::kMicrosecond);

// The tracking view's repaint after a fix with a visible cache list of
// state.range(0) caches, all of them within the plot (a 400 m square
// around the walker at 2 m per pixel), each drawn with its symbol.
class PlotHost final : public PositionUpdateHost {
 public:
  PlotHost() : screen(kWidth, kHeight, QImage::Format_RGB32) { view.SetRect(ViewRect{0, 0, kWidth, kHeight}); }
  void InvalidatePlotViews() override {
    QPainter painter(&screen);
    view.SetDC(&painter);
    view.Paint(ViewRect{0, 0, kWidth, kHeight}, nullptr);
    view.SetDC(nullptr);
  }
  QWidget window;
  TrackingView view{&window};
  QImage screen;
};

void BM_TrackingViewUpdate(benchmark::State& state) {
  ScratchDevice device;
  AppFrame& frame = AppFrame::Instance();
  frame.words.Set(OptionWord::Cfg4, kCfg4DestinationGuide);
  frame.scale = 1;
  Manager::Instance().Reset();
  const std::int32_t lon0 = DegreesToGeo(11.50), lat0 = DegreesToGeo(48.12);
  const std::int32_t spread = static_cast<std::int32_t>(200 / kGeoToMetres);
  TourMapList tours;
  InstallTourMapList(&tours);
  {
    TourDocument doc(nullptr, u"\\caches.TUR", -1, kTourMapCacheList, false);
    if (doc.Open() < 0) std::abort();
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (std::int64_t i = 0; i < state.range(0); ++i) {
      const std::int32_t lon = lon0 - spread + static_cast<std::int32_t>(next() % (2u * spread));
      const std::int32_t lat = lat0 - spread + static_cast<std::int32_t>(next() % (2u * spread));
      if (!doc.AppendPoint(lon, lat, 0, 0, true, kPointStandAlone, nullptr, false) ||
          !doc.AppendRecord("GeoCache", 0, 0, 0))
        std::abort();
    }
    doc.Close();
    Tour* tour = doc.tour;
    if (doc.OwnsTour()) tours.Add(doc.ReleaseTour(), false);
    tour->SetVisible(1, false);
  }
  PlotHost host;
  PositionUpdate update(host, frame.words);
  GpsFix fix;
  fix.position.satsUsed = 7;
  std::int64_t step = 0;
  for (auto _ : state) {
    const std::int32_t lon = lon0 + static_cast<std::int32_t>(step % 400) * 3;
    fix.smoothed = {lon, lat0};
    fix.position.longitude = lon;
    fix.position.latitude = lat0;
    CurrentFix() = fix;
    update.OnPositionUpdate();
    benchmark::DoNotOptimize(host.screen.constBits());
    ++step;
  }
  if (host.view.DrawnPoints().size() * 10 < static_cast<std::size_t>(state.range(0)) * 9)
    state.SkipWithError("most caches were not drawn");
  if (const char* picture = std::getenv("QUILLFER_BENCH_PICTURE")) host.screen.save(QString::fromUtf8(picture), "PNG");
  state.counters["drawn"] = static_cast<double>(host.view.DrawnPoints().size());
  state.counters["share_of_fix_period"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  InstallTourMapList(nullptr);
  Manager::Instance().Reset();
  CurrentFix() = GpsFix{};
}
BENCHMARK(BM_TrackingViewUpdate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // No display needed: the views paint into an image.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
