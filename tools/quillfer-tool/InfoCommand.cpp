// quillfer-tool info: what a tour file holds, read with the navigator's own
// walker: the header, counts of entries, the walk's statistics and the
// waypoints.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "geo/Formats.h"
#include "io/CacheDetails.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "platform/Text.h"
#include "tools/quillfer-tool/Commands.h"
#include "tools/quillfer-tool/TourFileCommands.h"
#include "tours/Tour.h"
#include "tours/TourWalker.h"

namespace qf::tool {

namespace {

constexpr const char* kHelp =
    "Usage: quillfer-tool info [--caches] FILE.TUR...\n"
    "\n"
    "Prints what each tour file holds, one 'key<TAB>value' line per item:\n"
    "the header (type, name, date, colour, visibility, format version,\n"
    "bounding box, description), the counts of points, records by type,\n"
    "blocks and text blocks, the walk's statistics (distance, ascent, descent,\n"
    "altitude and speed ranges), then the waypoints as a table with the\n"
    "columns index, latitude, longitude, symbol and name.\n"
    "Files are separated by an empty line. A file that is not a tour file\n"
    "is reported on standard error and makes the exit code 1.\n"
    "\n"
    "--caches prints instead the geocaches' details kept beside the list\n"
    "(FILE.cachedetails, written by GPX and pocket-query imports): the file\n"
    "line, then one row per waypoint with details and the columns index,\n"
    "code, type, container, difficulty, terrain, owner, attributes (+ has,\n"
    "- has not, separated by ';'), hint, logs (how many are kept), the\n"
    "latest log (date, type, finder) and name.\n";

// One named symbol copied out of the walk, so that it can be printed after the walker has moved
// on. The symbol keeps the file's code page bytes and is converted to text only when its row is
// printed.
struct Waypoint {
  std::uint32_t index = 0;
  // Place of the record in the walk. PrintCaches passes it with the position to find the
  // waypoint's details.
  std::uint32_t offset = 0;
  std::int32_t lat = 0;
  std::int32_t lon = 0;
  std::string symbol;
  WString name;
};

// Tallies what the walk meets. Each override does its own counting and then hands the call to
// TourWalker, returning the base's result where there is one, so counting does not alter the walk.
// Info reads these totals together with the statistics inherited from the base, once Walk has
// succeeded.
class InfoWalker : public TourWalker {
 public:
  explicit InfoWalker(Tour* walked) : TourWalker(walked) { GatherForDisplay(); }
  // Keyed by type code; the map's ascending order is also the order of the printed rows.
  std::map<std::uint32_t, std::uint32_t> recordsByType;
  std::uint32_t blocks = 0;
  std::uint32_t nameBlocks = 0;
  std::uint32_t descriptionBlocks = 0;
  std::uint32_t recordings = 0;
  std::vector<Waypoint> waypoints;

 protected:
  std::uint32_t OnRecord(const TourRecord& record) override {
    ++recordsByType[record.TypeCode()];
    if (record.IsNamedSymbol()) {
      Waypoint w;
      // The size before the push is the index: the first waypoint gets 0, the second 1.
      w.index = static_cast<std::uint32_t>(waypoints.size());
      w.offset = recordOffset;
      w.lat = current.lat;
      w.lon = current.lon;
      w.symbol = std::string(record.SymbolName());
      // A name offset of 0 means no name, and the column then stays empty.
      if (record.nameOffset) ReadText(record.nameOffset, w.name);
      waypoints.push_back(std::move(w));
    }
    return TourWalker::OnRecord(record);
  }
  std::uint32_t OnBlock(const BlockHeader& header, std::uint32_t offset) override {
    ++blocks;
    return TourWalker::OnBlock(header, offset);
  }
  std::uint32_t OnName(const TextBlockView& block) override {
    // A block is left out of the count only if it lies before the first entry and also has owner
    // 0. A later offset or a nonzero owner is enough to count it. OnDescription applies the same
    // test.
    if (block.offset >= kFirstEntryOffset || block.owner != 0) ++nameBlocks;
    return TourWalker::OnName(block);
  }
  std::uint32_t OnDescription(const TextBlockView& block) override {
    if (block.offset >= kFirstEntryOffset || block.owner != 0) ++descriptionBlocks;
    return TourWalker::OnDescription(block);
  }
  void OnStart(Seconds1980 time) override {
    ++recordings;
    TourWalker::OnStart(time);
  }
};

// Codes without a case of their own share the name "category"; the number printed beside it tells
// them apart.
const char* RecordTypeName(std::uint32_t code) {
  switch (code) {
    case kRecordNamedSymbol: return "named symbol";
    case kRecordTimeStamp: return "time stamp";
    case kRecordText: return "text";
    case kRecordPicture: return "picture";
    default: return "category";
  }
}

// One line per value: control characters would break the table.
std::string OneLine(WStringView text) {
  std::string utf8 = ToUtf8(text);
  if (utf8.find_first_of("\r\n\t") == std::string::npos) return utf8;
  std::string out;
  // An escape turns one byte into two, so the 8 spare bytes hold eight escapes before the string
  // has to grow.
  out.reserve(utf8.size() + 8);
  // Going byte by byte cannot split a character: in UTF-8 the bytes of a multi-byte character are
  // 0x80 or higher and never equal CR, LF or tab.
  for (char c : utf8) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

std::string Lat(std::int32_t v) { return ToUtf8(FormatLatitude(v, 3)); }
std::string Lon(std::int32_t v) { return ToUtf8(FormatLongitude(v, 3)); }

// Altitudes in metres and speeds in km/h, by the file's units.
double Metres(std::int64_t altitude, std::uint32_t version) {
  // Metric versions hold whole metres, the others hundredths: 12345 becomes 123.45.
  return UsesMetricUnits(version) ? static_cast<double>(altitude) : static_cast<double>(altitude) / 100.0;
}
double Kmh(std::uint32_t speed, std::uint32_t version) {
  // Metric versions hold whole km/h, the others tenths: 253 becomes 25.3.
  return UsesMetricUnits(version) ? static_cast<double>(speed) : speed / 10.0;
}

// Joins the attributes into one column, such as "+a;-b". Each item has at least its sign, so an
// empty result means that no item has been written yet and no separator is due.
std::string Attributes(const CacheDetails& d) {
  std::string out;
  for (const CacheAttribute& a : d.attributes) {
    if (!out.empty()) out += ';';
    out += (a.has ? "+" : "-") + OneLine(a.text);
  }
  return out;
}

// Prints the column line and then a row for each waypoint that has details. The index is the one
// from the full waypoint table, so numbers may be skipped; if nothing matches, the column line
// stands alone.
void PrintCaches(const Tour& tour, const std::vector<Waypoint>& waypoints) {
  const CacheDetailsList list = CacheDetailsList::Load(tour.path);
  std::printf("index\tcode\ttype\tcontainer\tdifficulty\tterrain\towner\tattributes\thint\tlogs\tlatest log\tname\n");
  for (const Waypoint& w : waypoints) {
    const CacheDetails* d = list.Find(w.offset, w.lat, w.lon);
    if (d == nullptr) continue;
    std::string latest;
    // The first log is taken as the latest, so this column depends on the list's order. Without
    // logs it stays empty.
    if (!d->logs.empty())
      latest = OneLine(d->logs[0].date) + " " + OneLine(d->logs[0].type) + " " + OneLine(d->logs[0].finder);
    // The temporary strings live until the whole printf statement ends, which keeps their c_str()
    // pointers valid during the call.
    std::printf("%u\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%zu\t%s\t%s\n", w.index, OneLine(d->code).c_str(),
                OneLine(d->type).c_str(), OneLine(d->container).c_str(), OneLine(d->difficulty).c_str(),
                OneLine(d->terrain).c_str(), OneLine(d->owner).c_str(), Attributes(*d).c_str(),
                OneLine(d->hint).c_str(), d->logs.size(), latest.c_str(), OneLine(w.name).c_str());
  }
}

// Prints one file and returns 0, or reports it on standard error and returns 1. Standard output is
// not touched until the walk has succeeded, so a rejected file leaves neither half a block nor a
// stray empty line.
int Info(DeviceFileSystem& fs, const char* arg, bool first, bool caches) {
  const WString path = fs.ToDevicePath(std::filesystem::absolute(arg));
  if (!fs.IsFile(path)) {
    std::fprintf(stderr, "quillfer-tool info: %s: %s\n", arg,
                 fs.IsFolder(path) ? "is a folder, not a tour file" : "no such file");
    return 1;
  }
  // Without a backslash, npos + 1 wraps to 0 and the whole path is kept.
  WString name = path.substr(path.find_last_of(u'\\') + 1);
  // Only the last extension goes: "a.b.tur" becomes "a.b".
  if (const std::size_t dot = name.find_last_of(u'.'); dot != WString::npos) name.resize(dot);
  Tour tour(name, path);
  // A failed header read does not reject the file; it is only shown in the "header" line. The walk
  // below decides.
  const bool header = ReadHeader(tour, false);
  InfoWalker walker(&tour);
  if (!walker.Walk()) {
    std::fprintf(stderr, "quillfer-tool info: %s: not a tour file\n", arg);
    return 1;
  }
  WString description;
  GetDescription(&tour, description, 2 * kMaxTextBytes);
  const std::uint32_t v = walker.version;

  if (!first) std::printf("\n");
  // The host path, which the user can hand to the next command.
  std::printf("file\t%s\n", OneLine(FromUtf8(std::filesystem::absolute(arg).lexically_normal().string())).c_str());
  // The walk was needed here too, since it supplies the waypoints to look up.
  if (caches) {
    PrintCaches(tour, walker.waypoints);
    return 0;
  }
  std::printf("type\t%s\n", tour.type == kTourMapCacheList ? "cache list" : "tour");
  std::printf("name\t%s\n", OneLine(tour.name).c_str());
  std::printf("header\t%s\n", header ? "yes" : "no");
  std::printf("date\t%s\n", OneLine(FromUtf8(IsoDateText(tour.date))).c_str());
  std::printf("colour\t0x%06X\n", tour.Colour());
  std::printf("visible\t%d\n", tour.visibleSaved);
  std::printf("version\t%u\n", v);
  if (tour.box == TourBox{}) {
    std::printf("box\tempty\n");
  } else {
    // West and north, then east and south: longitude comes first here, while the waypoint table
    // puts latitude first.
    std::printf("box\t%s\t%s\t%s\t%s\n", Lon(tour.box.west).c_str(), Lat(tour.box.north).c_str(),
                Lon(tour.box.east).c_str(), Lat(tour.box.south).c_str());
  }
  std::printf("description\t%s\n", OneLine(description).c_str());
  std::printf("recordings\t%u\n", walker.recordings);
  std::printf("points\t%u\n", walker.pointCount);
  std::uint32_t records = 0;
  for (const auto& [code, count] : walker.recordsByType) records += count;
  std::printf("records\t%u\n", records);
  for (const auto& [code, count] : walker.recordsByType)
    std::printf("records of type\t%u\t%s\t%u\n", code, RecordTypeName(code), count);
  std::printf("blocks\t%u\n", walker.blocks);
  std::printf("name blocks\t%u\n", walker.nameBlocks);
  std::printf("description blocks\t%u\n", walker.descriptionBlocks);
  if (walker.truncated) std::printf("truncated\tyes\n");
  std::printf("distance\t%.1f m\n", walker.distance);
  std::printf("ascent\t%.2f m\n", Metres(walker.ascent, v));
  std::printf("descent\t%.2f m\n", Metres(walker.descent, v));
  // Without points there is no lowest or highest value to show, so both lines are left out.
  if (walker.pointCount) {
    std::printf("altitude\t%.2f m\t%.2f m\n", Metres(walker.minAltitude, v), Metres(walker.maxAltitude, v));
    std::printf("speed\t%.1f km/h\t%.1f km/h\n", Kmh(walker.minSpeed, v), Kmh(walker.maxSpeed, v));
  }
  std::printf("waypoints\t%zu\n", walker.waypoints.size());
  if (!walker.waypoints.empty()) {
    std::printf("index\tlatitude\tlongitude\tsymbol\tname\n");
    // A row at a time, as "%u\t%s\t%s\t%s\t%s\n" would print it (each
    // text up to a NUL it may hold); most waypoints share their symbol,
    // whose text is kept from the row before.
    std::string row, symbol, symbolText;
    // Makes the first row convert its symbol even when that symbol is empty and so equals the
    // initial one.
    bool haveSymbol = false;
    for (const Waypoint& w : walker.waypoints) {
      if (!haveSymbol || w.symbol != symbol) {
        symbol = w.symbol;
        symbolText = OneLine(FromCodePage(symbol));
        haveSymbol = true;
      }
      row = std::to_string(w.index);
      row += '\t';
      row += Lat(w.lat).c_str();
      row += '\t';
      row += Lon(w.lon).c_str();
      row += '\t';
      row += symbolText.c_str();
      row += '\t';
      row += OneLine(w.name).c_str();
      row += '\n';
      // Goes through the same stdout buffer as the printf calls, so the rows stay in order with
      // them.
      std::fwrite(row.data(), 1, row.size(), stdout);
    }
  }
  return 0;
}

}  // namespace

// Takes out --caches, leaves the remaining arguments to ReadPathArguments and runs Info on each
// file. A failing file sets the exit code to 1 but does not stop the ones after it.
int InfoMain(int argc, char** argv) {
  std::vector<const char*> files;
  bool caches = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // The flag may stand anywhere after argument 0, which is kept as it is.
    if (i > 0 && std::string(argv[i]) == "--caches") {
      caches = true;
      continue;
    }
    args.push_back(argv[i]);
  }
  // A returned value ends the command with that exit code; without one, the files are processed.
  if (const std::optional<int> done = ReadPathArguments(static_cast<int>(args.size()), args.data(), kHelp, &files))
    return *done;
  // A large tour's waypoint table goes out in large blocks (a terminal
  // still gets it line by line). The buffer is given: without one the C
  // library keeps its 4 KiB whatever size is asked for.
  static char outputBuffer[1 << 16];
  // setvbuf has to come before other use of the stream, hence before the first Info. The buffer is
  // static because stdout is still flushed at exit, after this function has returned.
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  TourFileSession session;
  DeviceFileSystem& fs = session.files();
  int status = 0;
  bool first = true;
  for (const char* file : files) {
    if (Info(fs, file, first, caches) != 0) {
      status = 1;
    } else {
      // Cleared only by a file that was printed: for bad, good, good, one empty line appears,
      // between the two good ones.
      first = false;
    }
  }
  return status;
}

}  // namespace qf::tool
