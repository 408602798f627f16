// The roadbook's detail columns over a list of 10 000 caches imported from
// a generated pocket query: reading the list's details and field notes
// (once when the list is shown), the cells of one screen of rows (what a
// repaint asks for) and a header tap's sort by a detail column. Reports
// the heap allocations of each.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "bench/BenchDevice.h"
#include "bench/CountingAllocator.h"
#include "bench/PocketQuery.h"
#include "geo/Geo.h"
#include "io/CacheStatus.h"
#include "io/ImportDriver.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "pois/WaypointList.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"
#include "views/RoadbookColumns.h"

namespace {

using namespace qf;

constexpr int kRowsOnScreen = 15;
constexpr int kDetailColumns[] = {kRoadbookCode,  kRoadbookCacheType, kRoadbookContainer, kRoadbookDifficultyTerrain,
                                  kRoadbookOwner, kRoadbookFound};

struct Environment {
  // Declared first, so that what the lists hold goes before the device.
  qf::bench::BenchDevice device{"quillfer-roadbookbench"};
  std::map<int, std::unique_ptr<Tour>> tours;

  static WString Notes() { return u"\\geocache_visits.txt"; }

  // pq<N>.TUR with its details, imported once; every tenth cache logged
  // as found.
  Tour& List(int caches) {
    auto& tour = tours[caches];
    if (tour) return *tour;
    const std::string n = std::to_string(caches);
    std::vector<std::string> codes;
    {
      std::ofstream out(device.root / ("pq" + n + ".gpx"), std::ios::binary | std::ios::trunc);
      qf::bench::PocketQueryWriter writer(1);
      writer.Header(out);
      for (int i = 0; i < caches; ++i) codes.push_back(writer.Cache(out).code);
      writer.Footer(out);
    }
    {
      ImportDriver::Options options;
      options.useSettings = false;
      ImportDriver driver(options);
      driver.ImportFile(FromUtf8("\\pq" + n + ".gpx"), false);
      driver.WaitForImports();
    }
    FieldNotes notes(Notes());
    for (std::size_t i = 0; i < codes.size(); i += 10) {
      Visit v;
      v.code = FromUtf8(codes[i]);
      v.utcSeconds = 1797588300 + static_cast<std::int64_t>(i);
      if (!notes.Append(v)) std::abort();
    }
    tour = std::make_unique<Tour>(FromUtf8("pq" + n), FromUtf8("\\pq" + n + ".TUR"));
    return *tour;
  }
};

Environment& Env() {
  static Environment env;
  return env;
}

// Showing the list: its details (the short fields, as the roadbook reads
// them; with texts for comparison) and the field notes read once.
void BM_RoadbookStatusLoad(benchmark::State& state) {
  Tour& tour = Env().List(static_cast<int>(state.range(0)));
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = ::bench::Allocations();
    CacheStatus status(tour.path, Environment::Notes(), state.range(1) != 0);
    benchmark::DoNotOptimize(status.Details(0, 0, 0));
    allocations = ::bench::Allocations() - before;
  }
  state.counters["allocs"] = static_cast<double>(allocations);
}

// One screen of rows in every detail column, as a repaint asks for them.
void BM_RoadbookScreenOfCells(benchmark::State& state) {
  Tour& tour = Env().List(static_cast<int>(state.range(0)));
  WaypointList list;
  BuildWaypointList(list, &tour);
  const CacheStatus status(tour.path, Environment::Notes(), false);
  const GeoPoint here{DegreesToGeo(11.5), DegreesToGeo(47.5)};
  const FormatSettings settings;
  std::size_t first = 0, filled = 0;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = ::bench::Allocations();
    for (int r = 0; r < kRowsOnScreen; ++r) {
      const WaypointEntry* entry = WaypointAt(list, (first + static_cast<std::size_t>(r)) % list.Count());
      for (int type : kDetailColumns) filled += !RoadbookCell(type, *entry, here, settings, &status).empty();
    }
    allocations = ::bench::Allocations() - before;
    first = (first + 997) % list.Count();  // scrolled somewhere else
  }
  benchmark::DoNotOptimize(filled);
  state.SetItemsProcessed(state.iterations() * kRowsOnScreen * static_cast<std::int64_t>(std::size(kDetailColumns)));
  state.counters["allocs_per_screen"] = static_cast<double>(allocations);
}

// A header tap on a detail column: the whole list sorted by it.
void BM_RoadbookSortByDetail(benchmark::State& state) {
  Tour& tour = Env().List(static_cast<int>(state.range(0)));
  WaypointList list;
  BuildWaypointList(list, &tour);
  const CacheStatus status(tour.path, Environment::Notes(), false);
  const GeoPoint here{DegreesToGeo(11.5), DegreesToGeo(47.5)};
  const int type = static_cast<int>(state.range(1));
  int mode = 0;
  for (auto _ : state) {
    mode = NextRoadbookSort(type, mode);
    SortRoadbook(list, mode, here, &status);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.Count()));
}

}  // namespace

BENCHMARK(BM_RoadbookStatusLoad)->Args({1000, 0})->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoadbookScreenOfCells)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoadbookSortByDetail)
    ->Args({10000, kRoadbookCode})
    ->Args({10000, kRoadbookDifficultyTerrain})
    ->Args({10000, kRoadbookFound})
    ->Unit(benchmark::kMillisecond);
