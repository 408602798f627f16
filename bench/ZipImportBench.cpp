// Importing a zipped pocket query against importing the same caches and
// additional waypoints from the two plain GPX files (side by side, as the
// tool does), through the navigator's import driver. Reports the heap
// allocations per import and per stored point: the zipped import must not
// allocate more per point than the plain one (its waiting waypoints live in
// a scratch file, not on the heap). Peak memory of whole runs:
// bench/zip-vs-plain-import.sh. The imports run on the driver's threads,
// so the times are wall times.

#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "bench/BenchDevice.h"
#include "bench/CountingAllocator.h"
#include "bench/PocketQuery.h"
#include "io/ImportDriver.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"

namespace {

using namespace qf;

struct Environment {
  qf::bench::BenchDevice device{"quillfer-zipbench"};
  std::map<int, bool> made;

  std::filesystem::path Host(const std::string& name) const { return device.root / name; }

  // pq<N>.gpx, pq<N>-wpts.gpx and pqzip<N>.zip, written once.
  void Make(int caches) {
    if (made[caches]) return;
    const std::string n = std::to_string(caches);
    {
      std::ofstream out(Host("pq" + n + ".gpx"), std::ios::binary | std::ios::trunc);
      std::ofstream wpts(Host("pq" + n + "-wpts.gpx"), std::ios::binary | std::ios::trunc);
      qf::bench::PocketQueryWriter writer(1);
      qf::bench::PocketQueryWaypointsWriter waypoints(1);
      writer.Header(out);
      writer.Header(wpts);
      for (int i = 0; i < caches; ++i) waypoints.Cache(wpts, writer.Cache(out));
      writer.Footer(out);
      writer.Footer(wpts);
    }
    int error = 0;
    zip_t* archive = zip_open(Host("pqzip" + n + ".zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) std::abort();
    for (const auto& [file, member] : {std::pair{"pq" + n + ".gpx", std::string("1234567.gpx")},
                                       std::pair{"pq" + n + "-wpts.gpx", std::string("1234567-wpts.gpx")}}) {
      zip_source_t* source = zip_source_file(archive, Host(file).c_str(), 0, -1);
      if (source == nullptr || zip_file_add(archive, member.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) std::abort();
    }
    if (zip_close(archive) != 0) std::abort();
    made[caches] = true;
  }
};

Environment& Env() {
  static Environment env;
  return env;
}

// Counts what the imports stored.
class CountingListener : public ImportListener {
 public:
  void TourImported(const ImportedTour& imported) override {
    points += imported.waypoints;
    failed = failed || imported.writeFailed || !imported.replaced;
  }
  std::int64_t points = 0;
  bool failed = false;
};

void Import(benchmark::State& state, bool zipped) {
  const int caches = static_cast<int>(state.range(0));
  Env().Make(caches);
  const std::string n = std::to_string(caches);
  std::uint64_t allocations = 0;
  std::int64_t points = 0;
  for (auto _ : state) {
    CountingListener listener;
    const std::uint64_t before = ::bench::Allocations();
    {
      ImportDriver::Options options;
      options.useSettings = false;
      ImportDriver driver(options);
      driver.SetListener(&listener);
      if (zipped) {
        driver.ImportFile(FromUtf8("\\pqzip" + n + ".zip"), false);
      } else {
        driver.ImportFile(FromUtf8("\\pq" + n + ".gpx"), false);
        driver.ImportFile(FromUtf8("\\pq" + n + "-wpts.gpx"), false);
      }
      driver.WaitForImports();
      driver.SetListener(nullptr);
    }
    allocations = ::bench::Allocations() - before;
    points = listener.points;
    if (listener.failed || points == 0) {
      state.SkipWithError("import failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * points);
  state.counters["points"] = static_cast<double>(points);
  state.counters["allocs"] = static_cast<double>(allocations);
  state.counters["allocs_per_point"] = static_cast<double>(allocations) / static_cast<double>(points);
}

void BM_ZipImport(benchmark::State& state) { Import(state, true); }
void BM_PlainPairImport(benchmark::State& state) { Import(state, false); }

}  // namespace

BENCHMARK(BM_ZipImport)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPairImport)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
