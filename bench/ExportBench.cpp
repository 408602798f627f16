// The tour writers on a generated cache list: every second point a named
// geocache with a name and a description (every hundredth description a
// long one of 1500 characters with umlauts and escapes), the rest track
// points. Reports waypoints per second, output bytes per second, write
// calls per export and the peak resident memory, for the GPX, KML, LOC and
// TXT writers.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "io/GpxExporter.h"
#include "io/KmlExporter.h"
#include "io/LocExporter.h"
#include "io/TxtExporter.h"
#include "io/XmlText.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "tours/Tour.h"
#include "tours/TourFormat.h"

namespace {

using namespace qf;

// Summaries go nowhere: the writers run quietly anyway.
class Environment {
 public:
  // Builds the scratch device that the benchmarks share. InstallServices gets a raw pointer to the
  // file system that fs_ owns, so this object has to outlive every tour and writer that uses it.
  Environment() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillfer-exportbench.XXXXXX").string();
    // mkdtemp replaces the X characters in place, which is why the path is first copied into a
    // writable string.
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    // Export passes "\\out\\" as the writers' target folder, so the two names have to stay in
    // step.
    std::filesystem::create_directories(root_ / "out");
    fs_ = std::make_unique<DeviceFileSystem>(root_, kDefaultProgramFolder, root_ / "program");
    PlatformServices services;
    services.files = fs_.get();
    InstallServices(services);
  }
  ~Environment() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Names the file that Make writes directly under root_; both spell it as "caches", the count and
  // ".TUR".
  static WString DevicePath(std::uint32_t waypoints) { return WFormat("\\caches%u.TUR", waypoints); }

  // Streams the tour out once per size.
  void Make(std::uint32_t waypoints) {
    // The library may call a benchmark function several times while it settles on an iteration
    // count, and several writers use the same size.
    if (made_.count(waypoints)) return;
    made_[waypoints] = true;
    std::ofstream out(root_ / ("caches" + std::to_string(waypoints) + ".TUR"), std::ios::binary | std::ios::trunc);
    std::vector<std::uint8_t> chunk;
    std::uint64_t offset = 0;
    auto flush = [&] {
      out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
      offset += chunk.size();
      chunk.clear();
    };
    // The position in the file of the next byte to be appended: what has been flushed plus what
    // still waits in chunk.
    auto at = [&] { return static_cast<std::uint32_t>(offset + chunk.size()); };
    auto put = [&](std::uint32_t w) { AppendWord(chunk, w); };
    for (std::int32_t w : {kTagStart, 1000, kTagVersion, static_cast<std::int32_t>(kTourVersion)}) put(Word(w));

    const WString longText = WString(1500, u'\u00FC') + u" & <b>it's</b>";
    TourBox tile;
    bool haveTile = false;
    // Only the odd half of the points is annotated, so twice the count gives exactly the number of
    // waypoints asked for.
    for (std::uint32_t i = 0; i < 2 * waypoints; ++i) {
      const std::int32_t lon = 19634954 + static_cast<std::int32_t>(i) * 300;
      const std::int32_t lat = 82903139 + static_cast<std::int32_t>(i % 7000) * 40;
      // A block header goes out before the first point and again whenever a point falls outside
      // the current tile, so each point follows the header of a tile that contains it.
      if (!haveTile || !tile.Contains(lon, lat)) {
        tile = TileOf(lon, lat);
        haveTile = true;
        for (std::int32_t w : {kTagBlock, tile.west, tile.north, tile.east, tile.south, 0}) put(Word(w));
      }
      TourPoint point{TourPoint::NoTime{}};
      point.flags = i;
      point.lon = lon;
      point.lat = lat;
      point.altitude = 50000 + static_cast<std::int32_t>(i % 1000) * 10;
      point.speed = static_cast<std::uint16_t>(i % 300);
      point.time = 930000000 + i;
      const bool annotated = i % 2 == 1;
      if (annotated) point.flags |= kPointAnnotated;
      // Taken before the point is appended, because the text offsets below are counted from the
      // start of the point.
      const std::uint32_t pointAt = at();
      std::uint8_t words[kTourPointBytes];
      point.Encode(words);
      chunk.insert(chunk.end(), words, words + sizeof words);
      if (annotated) {
        const WString name = WFormat("GC%05u Old Mill", i);
        // Annotated points have odd numbers, so i = 1, 201, 401 picks every hundredth description.
        // The expression yields a temporary string in both cases, and the const reference keeps it
        // alive to the end of the block.
        const WString& description = i % 200 == 1 ? longText : WString(u"Under the stone, beside the old oak tree");
        // at() is already kTourPointBytes past pointAt here. The 48 leaves room for the record,
        // which is appended between the point and the name block, so it has to match the record's
        // encoded size.
        const std::uint32_t nameOffset = at() + 48 - pointAt;
        // The description block follows the name block, whose length is three header words (12
        // bytes) plus the text. The text length is worked out per name, since numbers from 100000
        // on take a sixth digit.
        const std::uint32_t descriptionOffset = nameOffset + 12 + TextBlockLength(name.size());
        const std::vector<std::uint8_t> record =
            TourRecord::NamedSymbol("Traditional Cache", nameOffset, descriptionOffset).Encoded();
        chunk.insert(chunk.end(), record.begin(), record.end());
        const std::vector<std::uint8_t> n = EncodeTextBlock(kTagName, nameOffset, name);
        const std::vector<std::uint8_t> d = EncodeTextBlock(kTagDescription, descriptionOffset, description);
        chunk.insert(chunk.end(), n.begin(), n.end());
        chunk.insert(chunk.end(), d.begin(), d.end());
      }
      // Checked once per point, so a point is never split from its record and texts. Writing in
      // pieces of about a megabyte keeps the generator from raising the peak memory reported
      // later.
      if (chunk.size() > (1 << 20)) flush();
    }
    flush();
  }

  std::uint64_t OutputSize(const WString& devicePath) const { return fs_->FileSize(devicePath).value_or(0); }

 private:
  std::filesystem::path root_;
  std::unique_ptr<DeviceFileSystem> fs_;
  // Only the presence of a key counts; the stored value is true for each size made.
  std::map<std::uint32_t, bool> made_;
};

// Created on first use and destroyed at normal program exit, which is when the scratch folder goes
// away.
Environment& Env() {
  static Environment env;
  return env;
}

// On Linux ru_maxrss is in kilobytes. It is the high-water mark of the whole process and never
// falls, so a later benchmark also reports the peak of those run before it.
long MaxRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Writer needs a constructor taking tour, folder and quiet flag, as well as Close, Succeeded,
// Writes and OutputPath. Generating the tour file and constructing the Tour happen before the
// timed loop.
template <class Writer>
void Export(benchmark::State& state) {
  const auto waypoints = static_cast<std::uint32_t>(state.range(0));
  Env().Make(waypoints);
  Tour tour(u"bench", Environment::DevicePath(waypoints));
  std::uint64_t bytes = 0, writes = 0;
  for (auto _ : state) {
    Writer writer(&tour, u"\\out\\", true);
    // Closing is part of the timed work and comes before the result and the file size are read.
    writer.Close();
    if (!writer.Succeeded()) {
      state.SkipWithError("export failed");
      return;
    }
    // Both values are overwritten, not summed, so they describe a single export. The byte rate
    // below multiplies by the iterations and so relies on each export having the same size.
    writes = writer.Writes();
    bytes = Env().OutputSize(writer.OutputPath());
  }
  // Counts named waypoints only, although the tour holds as many plain track points again.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * waypoints);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["writes"] = static_cast<double>(writes);
  state.counters["out_mb"] = static_cast<double>(bytes) / 1e6;
  state.counters["max_rss_kb"] = static_cast<double>(MaxRssKb());
}

// Fixes the fourth constructor argument, so that Export can build this writer with the same three
// arguments as the others.
class Gpx11 : public GpxExporter {
 public:
  Gpx11(Tour* t, WStringView folder, bool quiet) : GpxExporter(t, folder, quiet, '1') {}
};

void BM_ExportGpx(benchmark::State& state) { Export<Gpx11>(state); }
void BM_ExportKml(benchmark::State& state) { Export<KmlExporter>(state); }
void BM_ExportLoc(benchmark::State& state) { Export<LocExporter>(state); }
void BM_ExportTxt(benchmark::State& state) { Export<TxtExporter>(state); }

// The escape loop alone on descriptions like a pocket query's: HTML
// paragraphs of words with umlauts and ampersands (an entity or a letter
// beyond ASCII every 30 characters or so), as text blocks (little-endian
// UTF-16 with a zero at the end).
void BM_XmlTextOfHtmlDescriptions(benchmark::State& state) {
  // Five of the 49 entries need special treatment: the ampersand and four words with a letter
  // beyond ASCII.
  static constexpr const char16_t* kWords[] = {
      u"mill",      u"stone",  u"forest", u"bridge", u"river",      u"church",      u"tower",      u"view",  u"path",
      u"old",       u"hidden", u"green",  u"Bach",   u"M\u00FChle", u"Br\u00FCcke", u"H\u00F6hle", u"Wald",  u"Kapelle",
      u"caf\u00E9", u"lake",   u"small",  u"great",  u"north",      u"south",       u"trail",      u"cache", u"look",
      u"behind",    u"under",  u"tree",   u"root",   u"fence",      u"sign",        u"post",       u"wall",  u"gate",
      u"hill",      u"valley", u"spring", u"rock",   u"&",          u"night",       u"walk",       u"dog",   u"muggle",
      u"log",       u"pencil", u"swag",   u"thanks"};
  // A fixed seed, with plain remainders in place of library distributions, gives the same text on
  // every run and with every standard library.
  std::mt19937 random(1);
  std::vector<std::vector<std::uint8_t>> blocks(200);
  for (auto& block : blocks) {
    WString text;
    const int paragraphs = 3 + static_cast<int>(random() % 5);
    for (int p = 0; p < paragraphs; ++p) {
      text += u"<p>";
      // Each paragraph has 40 to 99 words, and a full stop goes before every twelfth.
      for (int w = 0, words = 40 + static_cast<int>(random() % 60); w < words; ++w) {
        if (w > 0) text += w % 12 == 0 ? u". " : u" ";
        text += kWords[random() % std::size(kWords)];
      }
      text += u".</p>\n";
    }
    // Appended as a character, because a string literal holding only a zero would add nothing.
    text += u'\0';
    for (const char16_t c : text) {
      block.push_back(static_cast<std::uint8_t>(c));
      block.push_back(static_cast<std::uint8_t>(c >> 8));
    }
  }
  StagingBuffer out;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    for (const auto& block : blocks) AppendXmlTextFromBlock(out, block.data(), block.size());
    benchmark::DoNotOptimize(out.data());
    bytes += out.size();
  }
  // Measures the escaped output, summed over all iterations, not the size of the input blocks.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK(BM_XmlTextOfHtmlDescriptions);
BENCHMARK(BM_ExportGpx)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportKml)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportLoc)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportTxt)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
