// quillfer-tool coord: a coordinate converter over the navigator's own
// formatting, parsing and UTM code, so that what it prints is exactly what
// the navigator shows.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "geo/Formats.h"
#include "geo/Geo.h"
#include "geo/Utm.h"
#include "platform/Text.h"
#include "tools/quillfer-tool/Commands.h"

namespace qf::tool {

namespace {

constexpr const char* kHelp =
    "Usage: quillfer-tool coord [options] [POSITION ...]\n"
    "\n"
    "Converts positions into the navigator's notations. Positions are read from\n"
    "the arguments or, when there are none, one per line from standard input\n"
    "(UTF-8 or Windows-1252; empty lines and text after '#' are ignored).\n"
    "\n"
    "A position is a latitude then a longitude, separated by a comma, a\n"
    "semicolon, a tab or a blank, each in a notation the navigator reads:\n"
    "  48°07.407'N, 11°31.000'E      48 07.407 N; 11 31.000 E\n"
    "  48°07'24\"N 11°31'00\"E         48.1234567 11.5       -33.92 18.42\n"
    "  48.12345d N, 11.5d O          N 48° 07.407 E 011° 31.000\n"
    "('d' or 'g' may stand for '°', 'm' for the minute mark, 'O' is the German\n"
    "east), or UTM as zone, band letter, easting and northing:\n"
    "  32U 686122 5330438            32U, 686122, 5330438\n"
    "An argument that is no whole position is joined with the ones after it,\n"
    "so 'coord 48.1 11.5' reads one position.\n"
    "\n"
    "Options:\n"
    "  --format F     dm, dms, deg, utm, raw or all (default all), shown here\n"
    "                 for 48.1234567 11.5:\n"
    "                   dm    degrees and decimal minutes   48°07.407'N, 11°30.000'E\n"
    "                   dms   degrees, minutes, seconds     48°07'24\"N, 11°30'00\"E\n"
    "                   deg   decimal degrees               48.123457°N, 11.500000°E\n"
    "                   utm   zone and band, easting, northing  32U, 686037, 5333045\n"
    "                   raw   GeoPoint units of 1e-8 radian, latitude then longitude\n"
    "                   all   each of them; decimal degrees with 6 decimals (deg)\n"
    "                         and with 7 (deg7)\n"
    "  --precision P  decimals of minutes: 2, 3 or 4 (default 3); decimal degrees\n"
    "                 get 6 decimals below 4 and 7 from 4\n"
    "  --units U      metric, imperial or nautical: distances in km, mi or nm\n"
    "                 (default metric)\n"
    "  --east L       the east letter, E or O (default E)\n"
    "  --lang L       en or de: the east letter E or O\n"
    "  --distance     distance and bearing from the previous position (legs; the\n"
    "                 previous one is the last position converted)\n"
    "  --to POS       distance and bearing from each position to POS\n"
    "  --tab          one line per position, fields separated by tabs:\n"
    "                   1  number of the input line (or of the first argument)\n"
    "                   then the fields of --format:\n"
    "                     dm, dms, deg, raw: latitude, longitude\n"
    "                     utm: zone and band, easting, northing\n"
    "                     all: dm, dms, deg, deg7, utm, raw in this order (13 fields)\n"
    "                   then with --distance: distance and bearing from the\n"
    "                     previous position (empty for the first one)\n"
    "                   then with --to: distance and bearing to POS\n"
    "                 Distances have 3 decimals in the unit of --units.\n"
    "  -h, --help     show this help\n"
    "\n"
    "Distances are flat below 100 km and great-circle above, as the navigator\n"
    "computes them. Bearings are whole degrees clockwise from north in the\n"
    "navigator's flat approximation around the starting position (a rough\n"
    "guide over long distances), none between identical positions.\n"
    "Exit status: 0 every position converted; 1 some input could not be read\n"
    "(each is reported on standard error with its line or argument number, the\n"
    "others are still converted); 2 wrong usage.\n";

// kAll prints a labelled block for each position, while the others print one line;
// Converter::Print branches on this unless --tab is given.
enum class Shown { kDm, kDms, kDeg, kUtm, kRaw, kAll };

// Filled completely by CoordMain before the first position is converted, and only read after that.
struct Options {
  Shown shown = Shown::kAll;
  int precision = 3;
  // The options set the units and the east letter here; the notation in cfg4 is filled in by
  // Groups for each output.
  FormatSettings settings;
  bool legs = false;
  std::optional<GeoPoint> target;
  bool tab = false;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

WString Trim(WStringView s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return WString(s.substr(b, e - b));
}

// Runs of separators count as one and no empty part is returned, so callers may look at the first
// and last character of each part. "32U, 686122, 5330438" split at blanks and commas gives three
// parts.
std::vector<WString> Split(WStringView s, WStringView separators) {
  std::vector<WString> parts;
  WString current;
  for (char16_t c : s) {
    if (separators.find(c) != WStringView::npos) {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// Joins the parts from index from up to, but not including, to. Empty parts add no blank:
// SplitLatLon leaves one behind when it takes the letter out of a lone "N", and "", "48", "07.407"
// must become "48 07.407".
WString Join(const std::vector<WString>& parts, std::size_t from, std::size_t to) {
  WString s;
  for (std::size_t i = from; i < to; ++i) {
    if (!s.empty() && !parts[i].empty()) s.push_back(u' ');
    s += parts[i];
  }
  return s;
}

// Needs a digit before the point and accepts no sign or exponent: "5." passes, ".5" and "-33.92"
// do not. ParseUtm therefore never takes signed degrees for an easting or northing.
bool IsNumber(const WString& s, bool allowFraction) {
  std::size_t i = 0, digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (allowFraction && i < s.size() && s[i] == u'.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  return digits > 0 && i == s.size();
}

// Input lines are UTF-8; a line that is not is taken as Windows-1252, the
// code page the device's text files use.
WString Decode(const std::string& bytes) {
  // The test is a round trip: the line counts as UTF-8 only if encoding the decoded text again
  // gives the same bytes.
  WString wide = FromUtf8(bytes);
  if (ToUtf8(wide) == bytes) return wide;
  return FromCodePage(bytes);
}

// Three outcomes are possible: a point, an error, or, from ParseUtm, neither. utmShaped is set
// when the text has the form of UTM even if its values are out of range, so that ParsePosition
// reports the UTM error and does not try to read degrees.
struct Parsed {
  std::optional<GeoPoint> point;
  std::string error;  // when point is empty
  bool utmShaped = false;
};

// "32U 686122 5330438", "32U, 686122, 5330438" or "32 U 686122 5330438".
Parsed ParseUtm(const WString& text) {
  Parsed result;
  std::vector<WString> t = Split(text, u" \t,;");
  WString zone, band;
  std::size_t first = 0;
  // Zone and band are in one part here. The length is tested before the last character and the
  // digits are taken out of it; "32U" gives zone 32 and band U, and the easting is part 1.
  if (t.size() == 3 && t[0].size() >= 2 && t[0].size() <= 3 && IsAsciiLetter(t[0].back()) &&
      IsNumber(t[0].substr(0, t[0].size() - 1), false)) {
    zone = t[0].substr(0, t[0].size() - 1);
    band = t[0].substr(t[0].size() - 1);
    first = 1;
  } else if (t.size() == 4 && t[0].size() <= 2 && IsNumber(t[0], false) && t[1].size() == 1 && IsAsciiLetter(t[1][0])) {
    // Zone and band are parts of their own, so the easting is part 2.
    zone = t[0];
    band = t[1];
    first = 2;
  } else {
    // Not UTM at all: the result holds no error, and the caller goes on with latitude and
    // longitude.
    return result;
  }
  if (!IsNumber(t[first], true) || !IsNumber(t[first + 1], true)) return result;
  result.utmShaped = true;

  // The zone has one or two digits by the tests above, so atoi cannot overflow.
  int zoneNumber = std::atoi(ToUtf8(zone).c_str());
  // Lower case is accepted, so "32u" reads like "32U". The letter is never zero here, which
  // matters because strchr would find the terminator of its list.
  char16_t letter = Upper(band[0]);
  double easting = std::strtod(ToUtf8(t[first]).c_str(), nullptr);
  double northing = std::strtod(ToUtf8(t[first + 1]).c_str(), nullptr);
  if (zoneNumber < 1 || zoneNumber > 60) {
    result.error = "UTM zone must be 1 to 60";
  } else if (std::strchr("CDEFGHJKLMNPQRSTUVWX", static_cast<char>(letter)) == nullptr) {
    result.error = "UTM band letter must be one of C to X (without I and O)";
  } else if (easting <= 0 || easting >= 1000000) {
    result.error = "UTM easting must lie between 0 and 1000000";
  } else if (northing < 0 || northing > 10000000) {
    result.error = "UTM northing must lie between 0 and 10000000";
  } else {
    cUTM utm;
    utm.SetUtm(easting, zoneNumber, northing, static_cast<char>(letter));
    // A northing within the permitted range can still lead past 90 degrees, which shows only after
    // the conversion.
    if (std::fabs(utm.Latitude()) > 90) {
      result.error = "UTM northing lies beyond the pole";
    } else {
      // GeoPoint takes the longitude first. An easting far from the middle of zone 1 or 60 can
      // cross the 180 degree meridian, so the longitude is normalised.
      result.point = GeoPoint{NormaliseLon(DegreesToGeo(utm.Longitude())), DegreesToGeo(utm.Latitude())};
    }
  }
  return result;
}

// Only c is raised to upper case, so the list must be given in capitals. Zero never matches, and a
// coordinate whose hemisphere is zero is thus neither north or south nor east or west.
bool IsLetterOf(char16_t c, const char16_t* letters) {
  return c != 0 &&
         std::char_traits<char16_t>::find(letters, std::char_traits<char16_t>::length(letters), Upper(c)) != nullptr;
}

// A hemisphere letter written before its number: "N", "N48", "E011°".
bool IsPrefixLetter(const WString& token, const char16_t* letters) {
  // A digit must follow the letter directly if the part goes on, so a word that merely begins with
  // one of the letters is not taken. The part must not be empty.
  return IsLetterOf(token[0], letters) && (token.size() == 1 || IsDigit(token[1]));
}

// Cuts a line into its latitude and longitude texts.
bool SplitLatLon(const WString& text, WString& lat, WString& lon) {
  // A comma, semicolon or tab takes precedence over blanks, so the blanks inside "48 07.407 N; 11
  // 31.000 E" stay within their halves. A comma is never a decimal sign here: "48,1 11,5" falls
  // into three fields and is refused.
  if (text.find_first_of(u",;\t") != WString::npos) {
    std::vector<WString> fields;
    for (const WString& f : Split(text, u",;\t")) {
      WString trimmed = Trim(f);
      if (!trimmed.empty()) fields.push_back(trimmed);
    }
    if (fields.size() != 2) return false;
    lat = fields[0];
    lon = fields[1];
    return true;
  }
  std::vector<WString> t = Split(text, u" ");
  if (t.size() < 2) return false;
  // "N 48 07.407 E 011 31.000": the letters move behind their numbers, where
  // the parser reads them.
  if (IsPrefixLetter(t[0], u"NS")) {
    // Looks for the first part that starts the longitude. In "N 48 07.407 E 011 31.000" this is
    // part 3, and the results are "48 07.407 N" and "011 31.000 E". If there is none, the rules
    // further down are tried.
    for (std::size_t k = 1; k < t.size(); ++k) {
      if (!IsPrefixLetter(t[k], u"EWO")) continue;
      std::vector<WString> a(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(k));
      std::vector<WString> b(t.begin() + static_cast<std::ptrdiff_t>(k), t.end());
      // The letters are saved before they are erased from the parts. The erasing also turns "N48"
      // into "48".
      char16_t latLetter = a[0][0], lonLetter = b[0][0];
      a[0].erase(0, 1);
      b[0].erase(0, 1);
      lat = Join(a, 0, a.size()) + u' ' + latLetter;
      lon = Join(b, 0, b.size()) + u' ' + lonLetter;
      return true;
    }
  }
  // Two parts need no letters to tell them apart: each is one coordinate.
  if (t.size() == 2) {
    lat = t[0];
    lon = t[1];
    return true;
  }
  // "48 07.407 N 11 31.000 E": the latitude ends with its letter.
  for (std::size_t k = 0; k + 1 < t.size(); ++k) {
    // The first part ending in N or S closes the latitude. The loop stops before the last part, so
    // something is left for the longitude.
    if (IsLetterOf(t[k].back(), u"NS")) {
      lat = Join(t, 0, k + 1);
      lon = Join(t, k + 1, t.size());
      return true;
    }
  }
  // Three or more parts without such a letter are refused, as nothing tells where the latitude
  // ends: "48 07.407 11 31.000".
  return false;
}

// Tries UTM first, then cuts the text in two, parses each half and checks letters and ranges. On
// failure the point stays empty and the error says why; CoordMain also uses this to test whether
// its arguments form a position.
Parsed ParsePosition(const WString& input) {
  WString text = Trim(input);
  Parsed utm = ParseUtm(text);
  if (utm.utmShaped) return utm;

  Parsed result;
  WString latText, lonText;
  if (!SplitLatLon(text, latText, lonText)) {
    result.error = "expected a latitude and a longitude, or UTM zone, band, easting and northing";
    return result;
  }
  std::optional<ParsedCoordinate> parsedLat = TryParseCoordinate(latText);
  std::optional<ParsedCoordinate> parsedLon = TryParseCoordinate(lonText);
  if (!parsedLat) {
    result.error = "cannot read the latitude \"" + ToUtf8(latText) + "\"";
    return result;
  }
  if (!parsedLon) {
    result.error = "cannot read the longitude \"" + ToUtf8(lonText) + "\"";
    return result;
  }
  ParsedCoordinate lat = *parsedLat, lon = *parsedLon;
  // Longitude first, as some web pages write it: both letters say so.
  if (IsLetterOf(lat.hemisphere, u"EWO") && IsLetterOf(lon.hemisphere, u"NS")) {
    // The texts are swapped together with the values, so that later messages quote the right half.
    // If only one letter contradicts the order, nothing is swapped and one of the next two tests
    // reports it.
    std::swap(lat, lon);
    std::swap(latText, lonText);
  }
  if (IsLetterOf(lat.hemisphere, u"EWO")) {
    result.error = "the latitude \"" + ToUtf8(latText) + "\" has an east or west letter";
    return result;
  }
  if (IsLetterOf(lon.hemisphere, u"NS")) {
    result.error = "the longitude \"" + ToUtf8(lonText) + "\" has a north or south letter";
    return result;
  }
  // The limits themselves are permitted, so a pole is a valid latitude.
  if (lat.units > kGeoHalfPi || lat.units < -kGeoHalfPi) {
    result.error = "latitude beyond 90 degrees";
    return result;
  }
  if (lon.units > kGeoPi || lon.units < -kGeoPi) {
    result.error = "longitude beyond 180 degrees";
    return result;
  }
  result.point = GeoPoint{lon.units, lat.units};
  return result;
}

// Works on a copy, so the notation chosen for one group does not leak into the user's settings.
FormatSettings WithFormat(FormatSettings s, std::uint32_t cfg4) {
  s.cfg4 = cfg4;
  return s;
}

// One notation of a position. The label is printed only in the blocks of kAll; the fields become
// the columns of --tab.
struct Group {
  const char* label;
  std::vector<std::string> fields;
};

Group LatLonGroup(const char* label, const GeoPoint& p, int precision, const FormatSettings& s) {
  return {label, {ToUtf8(FormatLatitude(p.lat, precision, s)), ToUtf8(FormatLongitude(p.lon, precision, s))}};
}

// The order of the groups is the column order of --tab. With kAll there are six groups with 2 + 2
// + 2 + 2 + 3 + 2 = 13 fields; any other choice gives exactly one group, which Print relies on.
std::vector<Group> Groups(const GeoPoint& p, const Options& o) {
  std::vector<Group> groups;
  bool all = o.shown == Shown::kAll;
  if (all || o.shown == Shown::kDm) {
    groups.push_back(LatLonGroup("dm", p, o.precision, WithFormat(o.settings, kCfg4DecimalMinutes)));
  }
  if (all || o.shown == Shown::kDms) {
    groups.push_back(LatLonGroup("dms", p, o.precision, WithFormat(o.settings, kCfg4Dms)));
  }
  if (all) {
    // The precisions are fixed here, whatever --precision says, so that decimal degrees appear
    // with 6 and with 7 decimals.
    groups.push_back(LatLonGroup("deg", p, 3, WithFormat(o.settings, kCfg4DecimalDegrees)));
    groups.push_back(LatLonGroup("deg7", p, 4, WithFormat(o.settings, kCfg4DecimalDegrees)));
  } else if (o.shown == Shown::kDeg) {
    groups.push_back(LatLonGroup("deg", p, o.precision, WithFormat(o.settings, kCfg4DecimalDegrees)));
  }
  if (all || o.shown == Shown::kUtm) {
    cUTM utm(p.lat, p.lon);
    groups.push_back({"utm",
                      {Format("%d%c", utm.Zone(), utm.Band()), Format("%d", TruncateToInt32(utm.Easting())),
                       Format("%d", TruncateToInt32(utm.Northing()))}});
  }
  if (all || o.shown == Shown::kRaw) {
    // The latitude is printed first although GeoPoint is built with the longitude first.
    groups.push_back({"raw", {Format("%d", p.lat), Format("%d", p.lon)}});
  }
  return groups;
}

// Distance and compass bearing from one position to another.
struct Leg {
  std::string distance;        // with unit
  std::string number;          // without unit, for --tab
  std::optional<int> bearing;  // none between identical positions
};

// The angle from GeoDirection is turned into a compass bearing: 0 (east) becomes 90, 90 (north)
// becomes 360 and by the remainder 0, and 270 (south) becomes 180. Starting from 450 instead of 90
// keeps the difference from going negative for angles up to 450.
Leg MakeLeg(const GeoPoint& from, const GeoPoint& to, const FormatSettings& s) {
  Leg leg;
  double metres = GeoDistance(from, to);
  leg.distance = ToUtf8(FormatDistance(u"%.3f uu", metres, s));
  leg.number = ToUtf8(FormatDistance(u"%.3f", metres, s));
  // The guide's angle counts counter-clockwise from east.
  if (!(from == to)) leg.bearing = (450 - GeoDirection(from, to).angle) % 360;
  return leg;
}

std::string DescribeLeg(const Leg& leg) {
  static const char* const kPoints[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
  if (!leg.bearing) return leg.distance;
  int b = *leg.bearing;
  // Each compass point covers 45 degrees around its middle; doubling b avoids the half degree in
  // 22.5. 22 gives 89 / 90 = 0 (N), 23 gives 91 / 90 = 1 (NE), and 338 gives 721 / 90 = 8, which
  // the remainder brings back to N.
  return Format("%s, bearing %d° (%s)", leg.distance.c_str(), b, kPoints[(b * 2 + 45) / 90 % 8]);
}

// Without a bearing the field is empty but still present, so the number of columns stays the same.
std::string BearingField(const Leg& leg) { return leg.bearing ? std::to_string(*leg.bearing) : std::string(); }

std::string Joined(const std::vector<std::string>& fields, const char* separator) {
  std::string s;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) s += separator;
    s += fields[i];
  }
  return s;
}

// Converts positions one after the other and remembers the last good one, so the order of the
// calls decides what --distance measures.
class Converter {
 public:
  explicit Converter(const Options& options) : options_(options) {}

  // One position text; `where` names it in messages ("line 3"), `header`
  // heads its block (the input line with its comment).
  void Convert(const WString& text, const WString& header, const std::string& where, int number) {
    Parsed parsed = ParsePosition(text);
    if (!parsed.point) {
      std::fprintf(stderr, "quillfer-tool coord: %s: \"%s\": %s\n", where.c_str(), ToUtf8(Trim(text)).c_str(),
                   parsed.error.c_str());
      // previous_ is left alone, so the next leg starts from the last position that could be read.
      // The flag is never reset, and one failure decides the exit code.
      failed_ = true;
      return;
    }
    // Printing comes before previous_ is replaced, or each leg would run from the position to
    // itself.
    Print(*parsed.point, header, number);
    previous_ = parsed.point;
  }

  bool Failed() const { return failed_; }

 private:
  void Print(const GeoPoint& p, const WString& header, int number) {
    std::vector<Group> groups = Groups(p, options_);
    std::optional<Leg> fromPrevious, toTarget;
    // The first position has no predecessor and gets no leg.
    if (options_.legs && previous_) fromPrevious = MakeLeg(*previous_, p, options_.settings);
    if (options_.target) toTarget = MakeLeg(p, *options_.target, options_.settings);

    std::string out;
    if (options_.tab) {
      std::vector<std::string> fields{std::to_string(number)};
      for (const Group& g : groups) fields.insert(fields.end(), g.fields.begin(), g.fields.end());
      // Tests the option and not the leg, so that the first row has its two fields as well, both
      // empty.
      if (options_.legs) {
        fields.push_back(fromPrevious ? fromPrevious->number : "");
        fields.push_back(fromPrevious ? BearingField(*fromPrevious) : "");
      }
      if (toTarget) {
        fields.push_back(toTarget->number);
        fields.push_back(BearingField(*toTarget));
      }
      out = Joined(fields, "\t") + "\n";
    } else if (options_.shown == Shown::kAll) {
      // A blank line separates the blocks, with none before the first.
      if (printed_) out += "\n";
      out += ToUtf8(Trim(header)) + "\n";
      // The label is padded to five characters, which lines the values up with those of the leg
      // and to lines below.
      for (const Group& g : groups) out += Format("  %-5s %s\n", g.label, Joined(g.fields, ", ").c_str());
      if (fromPrevious) out += "  leg   " + DescribeLeg(*fromPrevious) + " from the previous position\n";
      if (toTarget) out += "  to    " + DescribeLeg(*toTarget) + " to the target\n";
    } else {
      out = Joined(groups[0].fields, ", ");
      if (fromPrevious) out += "  leg " + DescribeLeg(*fromPrevious);
      if (toTarget) out += "  to " + DescribeLeg(*toTarget);
      out += "\n";
    }
    std::fputs(out.c_str(), stdout);
    printed_ = true;
  }

  // Only a reference is kept: the options must outlive the converter, as they do in CoordMain.
  const Options& options_;
  std::optional<GeoPoint> previous_;
  bool failed_ = false;
  bool printed_ = false;
};

// Returns the exit code, so that callers can report and leave in one statement.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "quillfer-tool coord: %s\nRun 'quillfer-tool coord --help' for the options.\n", message.c_str());
  return 2;
}

// "-33.9" and ".5" are positions, not options.
bool IsOption(const char* arg) {
  // A lone "-" is not an option either and ends up among the positions, while "--" counts as one
  // and is handled by the caller.
  return arg[0] == '-' && arg[1] != '\0' && !(arg[1] >= '0' && arg[1] <= '9') && arg[1] != '.';
}

}  // namespace

int CoordMain(int argc, char** argv) {
  Options options;
  // Positions are only collected while the options are read, so an option applies to all of them
  // even when it stands behind them.
  std::vector<std::string> positions;
  std::string targetText;
  bool endOfOptions = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (endOfOptions || !IsOption(argv[i])) {
      positions.push_back(arg);
      continue;
    }
    if (arg == "--") {
      endOfOptions = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--tab") {
      options.tab = true;
      continue;
    }
    if (arg == "--distance") {
      options.legs = true;
      continue;
    }
    // Options with a value: "--name value" or "--name=value".
    std::string name = arg, value;
    // Only the first '=' divides name and value. A flag without a value, written as "--tab=1",
    // matches no name below and is reported as unknown.
    std::size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else if (name == "--format" || name == "--precision" || name == "--units" || name == "--east" ||
               name == "--lang" || name == "--to") {
      if (i + 1 >= argc) return UsageError("option " + name + " needs a value");
      // The next argument is taken as it is, even with a leading minus, so "--to -33.92,18.42"
      // works.
      value = argv[++i];
    }
    if (name == "--format") {
      if (value == "dm")
        options.shown = Shown::kDm;
      else if (value == "dms")
        options.shown = Shown::kDms;
      else if (value == "deg")
        options.shown = Shown::kDeg;
      else if (value == "utm")
        options.shown = Shown::kUtm;
      else if (value == "raw")
        options.shown = Shown::kRaw;
      else if (value == "all")
        options.shown = Shown::kAll;
      else
        return UsageError("unknown format '" + value + "' (dm, dms, deg, utm, raw or all)");
    } else if (name == "--precision") {
      // The exact comparison leaves a single digit, so the subtraction below gives 2, 3 or 4.
      if (value != "2" && value != "3" && value != "4") return UsageError("precision must be 2, 3 or 4");
      options.precision = value[0] - '0';
    } else if (name == "--units") {
      if (value == "metric")
        options.settings.cfg1 = kCfg1Metric;
      else if (value == "imperial")
        options.settings.cfg1 = kCfg1Imperial;
      else if (value == "nautical")
        options.settings.cfg1 = kCfg1Nautical;
      else
        return UsageError("unknown units '" + value + "' (metric, imperial or nautical)");
    } else if (name == "--east") {
      if (value == "E" || value == "e")
        options.settings.eastLetter = u'E';
      else if (value == "O" || value == "o")
        options.settings.eastLetter = u'O';
      else
        return UsageError("the east letter must be E or O");
    } else if (name == "--lang") {
      // Sets the same letter as --east, so the later of the two options wins.
      if (value == "en")
        options.settings.eastLetter = u'E';
      else if (value == "de")
        options.settings.eastLetter = u'O';
      else
        return UsageError("unknown language '" + value + "' (en or de)");
    } else if (name == "--to") {
      // The target follows the same rules as the positions but must fit into one argument. If it
      // cannot be read, the command ends with 2 before any position is converted.
      Parsed target = ParsePosition(Decode(value));
      if (!target.point) return UsageError("--to \"" + value + "\": " + target.error);
      options.target = target.point;
    } else {
      return UsageError("unknown option " + arg);
    }
  }

  Converter converter(options);
  if (!positions.empty()) {
    // An argument that is no whole position takes the next ones with it:
    // "48.1" "11.5" or "32U" "686122" "5330438".
    std::size_t i = 0;
    while (i < positions.size()) {
      std::size_t taken = 0;
      WString text;
      // Tries one argument, then two, up to eight, and stops at the first run that reads as a
      // position. For "48.1" "11.5" the first try has only one part and fails; the second
      // succeeds, and i moves on by 2.
      for (std::size_t n = 1; n <= 8 && i + n <= positions.size(); ++n) {
        WString joined;
        for (std::size_t k = i; k < i + n; ++k) joined += (k > i ? u" " : u"") + Decode(positions[k]);
        if (ParsePosition(joined).point) {
          taken = n;
          text = joined;
          break;
        }
      }
      // Counts from 1 among the positions only; options in between are not counted.
      int number = static_cast<int>(i) + 1;
      if (taken == 0) {
        // When no run can be read, a single argument is given up. Convert parses it again and
        // reports the reason, and the next argument gets a fresh start.
        taken = 1;
        text = Decode(positions[i]);
      }
      converter.Convert(text, text, "argument " + std::to_string(number), number);
      i += taken;
    }
  } else {
    std::string line;
    int number = 0;
    while (std::getline(std::cin, line)) {
      // Counted before blank and comment lines are skipped, so the number matches the line in the
      // input.
      ++number;
      WString full = Decode(line);
      // Without a '#' the search gives npos and substr takes the whole line. The uncut line goes
      // along as the header, so its comment appears above the block.
      WString text = full.substr(0, full.find(u'#'));
      if (Trim(text).empty()) continue;
      converter.Convert(text, full, "line " + std::to_string(number), number);
    }
  }
  std::fflush(stdout);
  return converter.Failed() ? 1 : 0;
}

}  // namespace qf::tool
