// Walking a large generated tour: one million points in tile blocks, time
// marks, and every 250 points an annotated waypoint with a named-symbol
// record and its name and description blocks (every fourth description a
// long one). Reports points per second, bytes per second, heap allocations
// per walk (must not depend on the file's size) and the peak resident
// memory; the walk without the statistics and the walk that gathers them
// for display (quillfer-tool info); beside it the plain read of the same file by `cat`, for the
// ratio of walk speed to read speed.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/CountingAllocator.h"
#include "bench/GeneratedTour.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "tours/Tour.h"
#include "tours/TourWalker.h"

namespace {

using namespace qf;

struct Environment {
  std::filesystem::path root;
  std::unique_ptr<DeviceFileSystem> fs;
  std::map<std::uint32_t, std::uint64_t> sizes;

  Environment() {
    char pattern[] = "/tmp/quillfer-tourbench.XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    root = pattern;
    fs = std::make_unique<DeviceFileSystem>(root, kDefaultProgramFolder, root / "program");
    PlatformServices services;
    services.files = fs.get();
    InstallServices(services);
  }
  ~Environment() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  static WString DevicePath(std::uint32_t points) { return WFormat("\\tour%u.TUR", points); }
  std::filesystem::path HostPath(std::uint32_t points) const {
    return root / ("tour" + std::to_string(points) + ".TUR");
  }

  // Writes the tour once, streaming, so that generating it does not raise
  // the peak memory the walk is measured by.
  void Make(std::uint32_t points) {
    if (sizes.count(points)) return;
    std::ofstream out(HostPath(points), std::ios::binary | std::ios::trunc);
    sizes[points] = qf::WriteGeneratedTour(out, points);
  }
};

Environment& Env() {
  static Environment env;  // removes the files at exit
  return env;
}

long MaxRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A walker that reads every waypoint's name, as the waypoint list does.
class NamesWalker : public TourWalker {
 public:
  using TourWalker::TourWalker;
  std::uint32_t names = 0;

 protected:
  std::uint32_t OnRecord(const TourRecord& record) override {
    if (record.nameOffset) {
      ReadText(record.nameOffset, name_);
      names += !name_.empty();
    }
    return TourWalker::OnRecord(record);
  }

 private:
  WString name_;
};

// The walk alone: points counted without the statistics (whose distance
// sum costs a cosine per point), to tell the reading from the arithmetic.
class CountingWalker : public TourWalker {
 public:
  using TourWalker::TourWalker;

 protected:
  void OnPoint(const TourPoint&) override { ++pointCount; }
};

// The statistics gathered for display, as quillfer-tool info gathers them.
class DisplayWalker : public TourWalker {
 public:
  explicit DisplayWalker(Tour* walked) : TourWalker(walked) { GatherForDisplay(); }
};

template <class Walker>
void Walk(benchmark::State& state) {
  const auto points = static_cast<std::uint32_t>(state.range(0));
  Env().Make(points);
  Tour tour(u"bench", Environment::DevicePath(points));
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = bench::Allocations();
    Walker walker(&tour);
    if (!walker.Walk() || walker.pointCount != points) {
      state.SkipWithError("walk failed");
      return;
    }
    benchmark::DoNotOptimize(walker.distance);
    allocations = bench::Allocations() - before;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * points);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Env().sizes[points]));
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * points, benchmark::Counter::kIsRate);
  state.counters["allocs_per_walk"] = static_cast<double>(allocations);
  state.counters["max_rss_kb"] = static_cast<double>(MaxRssKb());
  state.counters["file_mb"] = static_cast<double>(Env().sizes[points]) / 1e6;
}

void BM_Walk(benchmark::State& state) { Walk<TourWalker>(state); }
void BM_WalkForDisplay(benchmark::State& state) { Walk<DisplayWalker>(state); }
void BM_WalkReadingNames(benchmark::State& state) { Walk<NamesWalker>(state); }
void BM_WalkWithoutStatistics(benchmark::State& state) { Walk<CountingWalker>(state); }

// `cat FILE > /dev/null` on the same file, timed around the whole process.
void BM_Cat(benchmark::State& state) {
  const auto points = static_cast<std::uint32_t>(state.range(0));
  Env().Make(points);
  const std::string command = "cat '" + Env().HostPath(points).string() + "' > /dev/null";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("cat failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Env().sizes[points]));
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * points, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Walk)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkForDisplay)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkReadingNames)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkWithoutStatistics)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cat)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
