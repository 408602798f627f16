#pragma once
// The import of comma-separated text files: one point per line,
//   latitude, longitude, elevation, speed, year/month/day, hour:minute:second, symbol, name
// with the fields separated by runs of ',', ';', ':', '/' and ' '. A line
// that reaches the separator after the seconds becomes a waypoint with a
// named-symbol record (and a POI when it has a name); a shorter line a
// track point; a line starting with '#' is a comment. This is what the TXT
// export writes, so its files read back.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/Importer.h"
#include "tours/TourFormat.h"

namespace qf {

// The lines of a text file as the importer reads them, cut at the first CR
// or LF; a CR or LF right after it belongs to the same line end (so CR LF,
// LF CR and a doubled line end each end one line, and an empty line
// between two lines disappears). A line is read whole however long it is,
// up to kMaxLineBytes; a longer one is skipped and the reading goes on
// after it. A last line without a line end is not read.
class TxtLineReader {
 public:
  static constexpr std::size_t kMaxLineBytes = 1024 * 1024;

  explicit TxtLineReader(DeviceFile& file);
  // The next line without its line end (valid until the next call);
  // nothing at the end.
  std::optional<std::string_view> Next();
  // Bytes of the file consumed so far (lines and their line ends).
  std::uint64_t Consumed() const { return consumed_; }

 private:
  // More of the file behind what the buffer holds; false when nothing
  // more came (the end, or a full buffer of the longest line).
  bool ReadMore();
  void SkipLongLine();

  DeviceFile& file_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t consumed_ = 0;
  bool atEof_ = false;
  bool ended_ = false;
};

// The time of a point whose line says it has none ("0000/00/00, 00:00:00").
inline constexpr Seconds1980 kTxtNoTime = 0xFFFFFFFF;

// The numbers and texts of one line. A scan that stops early leaves the
// numbers it did not reach as the previous line left them; the texts are
// those of this line only.
struct TxtFields {
  double latitude = 0;
  double longitude = 0;
  double elevation = 0;  // metres
  double speed = 0;
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool noTime = false;      // the date was the no-time placeholder
  std::string symbol;       // device code page, empty when the line has none
  std::string name;         // device code page
  std::string description;  // device code page, the rest of the line
};

// A symbol, name or description as a TXT line carries it: line breaks as
// \r and \n, a backslash, the separators , ; : / and a leading blank
// behind a backslash, so that the reader splits neither the line nor the
// texts. ScanTxtLine decodes it; a backslash before any other character
// stays as it is (as in files written before).
std::string EscapeTxtText(std::string_view text);

// The conversions of a line that reach these counts (each separator
// counts as one) make a waypoint, respectively give it a POI name.
inline constexpr int kTxtWaypointConversions = 20;
inline constexpr int kTxtNameConversions = 23;

// Scans a line (without its line end) into fields: ten numbers, then the
// symbol, the name and the description, each after one separator (blanks
// around it skipped; an empty text stays empty). Returns the number of
// conversions made, counting each separator (20: a waypoint, 23: with a
// name), or a value <= 0 when the line does not start with a number.
int ScanTxtLine(std::string_view line, TxtFields& fields);
// The point of a scanned line: position by DegreesToGeo, altitude in cm,
// speed x 10, time from the calendar numbers (each kept within its range;
// none for the placeholder).
TourPoint TxtPoint(const TxtFields& fields);

// The reading itself: the lines of source into document, a section of its
// own first (creation time, format version); points, waypoints and their
// POIs as the lines say.
class TxtReader {
 public:
  explicit TxtReader(TourDocument& document) : document_(document) {}
  // progress, when set, gets the bytes consumed after every line.
  void ReadAll(DeviceFile& source, const std::function<void(std::uint64_t consumed)>& progress = {});
  std::int32_t TrackPoints() const { return trackPoints_; }
  std::int32_t Waypoints() const { return waypoints_; }

 private:
  TourDocument& document_;
  std::int32_t trackPoints_ = 0;
  std::int32_t waypoints_ = 0;
};

class TxtImport final : public Importer {
 public:
  TxtImport(ImportDriver& driver, std::unique_ptr<TourDocument> document, WString sourcePath);
  ~TxtImport() override;

 protected:
  WStringView ProgressText() const override { return u"Importing TXT file..."; }
  void Parse() override;
};

}  // namespace qf
