// Appending to a tour file: points per second and the writes (and forced
// flushes to storage) per 1000 points, counted by the document itself.
//
//   TrackPoints  an import's track: buffered points, a block per tile
//   Waypoints    an import's waypoints: point, record, forced to storage
//   Recording    a recording: the file opened and closed for every point
//
// The files go below $QUILLFER_BENCH_DIR (default: the system's temporary
// folder), so that a real disk can be measured against a memory one. Times
// are wall-clock: forcing the file to storage is most of the cost.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "tours/TourDocument.h"

namespace {

using qf::TourDocument;

class BenchFolder {
 public:
  BenchFolder() {
    const char* base = std::getenv("QUILLFER_BENCH_DIR");
    std::filesystem::path root = base ? base : std::filesystem::temp_directory_path();
    std::string pattern = (root / "quillfer-append-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
    fs_ = std::make_unique<qf::DeviceFileSystem>(path_, qf::kDefaultProgramFolder, path_ / "program");
    qf::PlatformServices services;
    services.files = fs_.get();
    scope_ = std::make_unique<qf::ScopedServices>(services);
  }
  ~BenchFolder() {
    scope_.reset();
    fs_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::filesystem::path path_;
  std::unique_ptr<qf::DeviceFileSystem> fs_;
  std::unique_ptr<qf::ScopedServices> scope_;
};

class StillFix : public qf::FixSource {
 public:
  qf::GpsFix Fix() const override { return fix; }
  qf::GpsFix fix;
};

// A walk eastwards at about 2 m per point: a new tile every 3900 points.
std::int32_t Lon(std::uint64_t i) { return static_cast<std::int32_t>(20000000 + (i % 10000000) * 30); }
constexpr std::int32_t kLat = 84000000;

void Report(benchmark::State& state, const TourDocument& doc, std::uint64_t points) {
  state.SetItemsProcessed(static_cast<std::int64_t>(points));
  if (points == 0) return;
  state.counters["writes/1000pts"] = 1000.0 * static_cast<double>(doc.stats().writes) / static_cast<double>(points);
  state.counters["syncs/1000pts"] =
      1000.0 * static_cast<double>(doc.stats().storageFlushes) / static_cast<double>(points);
}

void BM_AppendTrackPoints(benchmark::State& state) {
  BenchFolder folder;
  TourDocument doc(nullptr, u"\\bench\\track.TUR", 0, qf::kTourMapTour, false);
  std::uint64_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(doc.AppendPoint(Lon(i), kLat, 50000, 120, false, 0, nullptr, false));
    ++i;
  }
  doc.Flush();
  Report(state, doc, i);
}
BENCHMARK(BM_AppendTrackPoints)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_AppendWaypoints(benchmark::State& state) {
  BenchFolder folder;
  TourDocument doc(nullptr, u"\\bench\\waypoints.TUR", 0, qf::kTourMapCacheList, false);
  std::uint64_t i = 0;
  for (auto _ : state) {
    doc.AppendPoint(Lon(i), kLat, 50000, 0, true, qf::kPointStandAlone, nullptr, true);
    doc.AppendRecord("Traditional Cache", 0, 0, 0);
    ++i;
  }
  Report(state, doc, i);
}
BENCHMARK(BM_AppendWaypoints)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RecordingAppend(benchmark::State& state) {
  BenchFolder folder;
  StillFix gps;
  gps.fix.position.satsUsed = 7;
  gps.fix.position.fixMode = 3;
  TourDocument doc(&gps, u"\\bench\\recording.TUR", 0, qf::kTourMapCacheList, false);
  std::uint64_t i = 0;
  for (auto _ : state) {
    doc.Open();
    doc.AppendPoint(Lon(i), kLat, 50000, 120, false, 0, nullptr, true);
    doc.Close();
    ++i;
  }
  Report(state, doc, i);
}
BENCHMARK(BM_RecordingAppend)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
