/*
 * Sets up a device inside a temporary folder and writes the tours that the export tests read back.
 * An ExportEnv has to exist first, because it installs the file system behind the device paths,
 * and the written files live in its temporary folder. WriteTour goes through TourDocument and
 * appends a point, then its record, then its texts, while WriteOldTour assembles a whole file
 * image in memory and hands it to ExportEnv::Write. Both return the device path, which LoadTour
 * turns into a Tour ready for a writer.
 */
#include "ExportTestSupport.h"

#include <fstream>
#include <sstream>

#include "tours/TourDocument.h"

namespace qf::testing {

// The mapping is built from dir, so dir has to stay declared before fs in the class; the host
// folders themselves are made only in the body.
ExportEnv::ExportEnv() : fs(dir / "device", kDefaultProgramFolder, dir / "program") {
  std::filesystem::create_directories(dir / "device");
  std::filesystem::create_directories(dir / "program");
  platform.Install(&fs);
  CalendarTime start;
  start.year = 2009, start.month = 11, start.day = 16, start.hour = 7, start.minute = 5;
  platform.clock.SetLocalTime(start);
  // Takes no file system argument, so it comes after Install.
  CreateFolders(u"\\Out");
  // The options are one shared instance. Resetting them here and in the destructor keeps the
  // choices of one test out of the next.
  ExportOptions::Instance() = ExportOptions{};
}

ExportEnv::~ExportEnv() { ExportOptions::Instance() = ExportOptions{}; }

// A device path without a host counterpart gives an empty path.
std::filesystem::path ExportEnv::Host(WStringView devicePath) const { return fs.ToHostPath(devicePath).value_or(""); }

// An empty file also reads as "", so a test that must tell it from a missing one needs Exists.
std::string ExportEnv::Read(WStringView devicePath) const {
  std::ifstream in(Host(devicePath), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ExportEnv::Exists(WStringView devicePath) const { return fs.IsFile(devicePath); }

WString ExportEnv::Write(WStringView devicePath, const std::vector<std::uint8_t>& bytes) {
  const std::filesystem::path host = Host(devicePath);
  std::filesystem::create_directories(host.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
  // before the path is returned.
  std::ofstream(host, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return WString(devicePath);
}

WString WriteTour(ExportEnv& env, WStringView path, const std::vector<SamplePoint>& points, WStringView description) {
  (void)env;
  WString written;
  {
    // The inner block ends doc before SetDescription works on the same path through a second Tour.
    TourDocument doc(nullptr, path, -1, kTourMapCacheList, false);
    for (const SamplePoint& p : points) {
      TourPoint point{TourPoint::NoTime{}};
      point.lon = p.lon;
      point.lat = p.lat;
      point.altitude = p.altitude;
      point.speed = p.speed;
      point.time = p.time;
      const bool annotated = p.kind != SamplePoint::Track;
      doc.AppendPoint(p.lon, p.lat, p.altitude, p.speed, annotated, 0, &point, true);
      // Offset of the point just appended, taken while it is still the last thing in the file;
      // after the record is added the size no longer leads back to it.
      const std::uint64_t at = doc.tour->fileHandle.Size().value_or(0) - kTourPointBytes;
      switch (p.kind) {
        case SamplePoint::Track: break;
        case SamplePoint::Named: doc.AppendRecord(p.symbol, 0, 0, 0); break;
        case SamplePoint::Stamp: doc.AppendRecord(kTimeStampSymbol, 0, 0, 0); break;
        case SamplePoint::Category: {
          // With both offset words, so that the point can carry texts.
          std::uint8_t words[12] = {};
          // The type word comes first; the two offset words behind it start at zero, 12 bytes in
          // all.
          StoreWord(words, p.category | kRecordHasName | kRecordHasDescription);
          doc.tour->fileHandle.Seek(0, SeekOrigin::End);
          doc.tour->fileHandle.Write(words, sizeof words);
          break;
        }
      }
      // Runs after the switch, so the record that carries the texts is already in the file.
      if (!p.name.empty() || !p.description.empty())
        WritePointTexts(*doc.tour, static_cast<std::uint32_t>(at), &p.name, &p.description);
    }
    written = doc.tour->path;
  }
  if (!description.empty()) {
    Tour tour(u"t", written);
    SetDescription(tour, description);
  }
  return written;
}

WString WriteSmallTour(ExportEnv& env) {
  SamplePoint track;
  track.lon = 0, track.lat = 100000000, track.altitude = 123456, track.speed = 125;
  track.time = ToSeconds1980(2009, 11, 16, 7, 5, 0);
  SamplePoint cache;
  // Between -1 m and 0 the whole metres are 0, so a writer that takes the sign from them would
  // lose the minus: -50 must read -0.50.
  cache.lon = 19634954, cache.lat = 82903139, cache.altitude = -50;
  cache.time = ToSeconds1980(2009, 11, 16, 7, 10, 30);
  cache.kind = SamplePoint::Named, cache.symbol = "Geocache";
  cache.name = u"Tom & Jerry's <Cache>", cache.description = u"\u00DCber die Br\u00FCcke";
  SamplePoint shop;
  shop.lon = -122609379, shop.lat = -58468529, shop.speed = 3;
  shop.kind = SamplePoint::Category, shop.category = 517;
  SamplePoint stamp;
  stamp.lon = 19198621, stamp.lat = 83775804, stamp.altitude = -5;
  stamp.time = ToSeconds1980(2009, 11, 16, 7, 5, 0);
  stamp.kind = SamplePoint::Stamp;
  return WriteTour(env, kSmallTourPath, {track, cache, shop, stamp}, u"Sunday's walk");
}

WString WriteOldTour(ExportEnv& env, WStringView path, std::uint32_t version, const std::vector<SamplePoint>& points) {
  std::vector<std::uint8_t> b;
  for (std::int32_t w : {kTagStart, 1000, kTagVersion, static_cast<std::int32_t>(version)}) AppendWord(b, Word(w));
  // One block over every tile (the walk does not care).
  for (std::int32_t w : {kTagBlock, -314159265, 157079633, 314159265, -157079633, 0}) AppendWord(b, Word(w));
  // A name whose block is still to be written: where its offset word lies, and the point from
  // which that offset counts.
  struct Pending {
    std::size_t nameWord;
    std::size_t pointAt;
    WString name;
  };
  std::vector<Pending> names;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const SamplePoint& p = points[i];
    TourPoint point{TourPoint::NoTime{}};
    point.flags = static_cast<std::uint32_t>(i) | (p.symbol.empty() ? 0 : kPointAnnotated);
    point.lon = p.lon, point.lat = p.lat, point.altitude = p.altitude, point.speed = p.speed;
    point.time = p.time;
    // Kept as an index, not a pointer, because each resize may move the buffer.
    const std::size_t at = b.size();
    b.resize(at + 4 * PointWords(version));
    point.EncodeVersion(b.data() + at, version);
    if (p.symbol.empty()) continue;
    TourRecord record = TourRecord::NamedSymbol(p.symbol);
    const std::size_t recordAt = b.size();
    b.resize(recordAt + 4 * RecordLength(record.typeWord, version));
    record.Encode(b.data() + recordAt, version);
    if (RecordsHaveOffsets(version) && !p.name.empty()) names.push_back({recordAt + 4, at, p.name});
  }
  for (const Pending& n : names) {
    // The offset word and the block itself carry the same distance from the point. With the point
    // at byte 40 and the block starting at byte 140, both hold 100, so both are computed before
    // the insert makes b longer.
    StoreWord(b.data() + n.nameWord, static_cast<std::uint32_t>(b.size() - n.pointAt));
    const std::vector<std::uint8_t> block =
        EncodeTextBlock(kTagName, static_cast<std::uint32_t>(b.size() - n.pointAt), n.name);
    b.insert(b.end(), block.begin(), block.end());
  }
  return env.Write(path, b);
}

std::unique_ptr<Tour> LoadTour(WStringView path) {
  // For "\Tours\Trip.TUR" the last backslash is at 6, leaving "Trip.TUR", and cutting at the dot
  // gives "Trip". Without a backslash npos + 1 wraps to 0 and the whole path is kept.
  WString name(path.substr(path.find_last_of(u'\\') + 1));
  if (const std::size_t dot = name.find_last_of(u'.'); dot != WString::npos) name.resize(dot);
  auto tour = std::make_unique<Tour>(name, path);
  ReadHeader(*tour, false);
  return tour;
}

std::string Bytes(std::u8string_view text) { return std::string(text.begin(), text.end()); }

}  // namespace qf::testing
