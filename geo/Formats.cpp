#include "geo/Formats.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "geo/Geo.h"
#include "platform/Installed.h"

namespace qf {

namespace {

InstalledValue<FormatSettings>& Given() {
  static InstalledValue<FormatSettings> settings;
  return settings;
}

// Numbers are always written and read with a decimal point, whatever locale
// the host program (Qt sets it from the environment) has installed.
class ClassicNumbers {
 public:
  ClassicNumbers() {
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (classic != static_cast<locale_t>(nullptr)) previous_ = uselocale(classic);
  }
  ~ClassicNumbers() {
    if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
  }
  ClassicNumbers(const ClassicNumbers&) = delete;
  ClassicNumbers& operator=(const ClassicNumbers&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

WString Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
WString Print(const char* format, ...) {
  ClassicNumbers classic;
  va_list args;
  va_start(args, format);
  WString s = WFormatV(format, args);
  va_end(args);
  return s;
}

// What printf's "%d" (digits 1) or "%N.Nd" (digits N) writes for value:
// its sign, then at least that many digits.
char16_t* AppendDecimal(char16_t* to, int value, int digits) {
  char buffer[16];
  const unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  const char* end = std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr;
  if (value < 0) *to++ = u'-';
  for (std::ptrdiff_t n = end - buffer; n < digits; ++n) *to++ = u'0';
  for (const char* c = buffer; c != end; ++c) *to++ = static_cast<char16_t>(*c);
  return to;
}

// Minutes, seconds and fractions of |units|, each truncated on its own.
// Written digit by digit into one buffer (tables of waypoints format
// thousands).
WString FormatAngle(std::int32_t units, int precision, char16_t letter, CoordFormat format) {
  double u = std::fabs(static_cast<double>(units)) + 0.5;
  if (format == CoordFormat::kDecimalDegrees) {
    WString text = precision < 4 ? Print("%.6f°", u * kGeoToDegrees) : Print("%.7f°", u * kGeoToDegrees);
    text.push_back(letter);
    return text;
  }
  auto d = static_cast<std::int64_t>(u * 5.729577951308232e-07);
  auto mt = static_cast<std::int64_t>(u * 3.437746770784939e-05);
  auto ft = static_cast<std::int64_t>(u * 0.34377467707849396);
  auto st = static_cast<std::int64_t>(u * 0.002062648062470964);
  int deg = static_cast<int>(d);
  int m = static_cast<int>(mt - 60 * d);
  int f = static_cast<int>(ft - 10000 * mt);
  int s = static_cast<int>(st - 60 * mt);
  // "%d°%2.2d'%2.2d\"" and "%d°%2.2d.%N.Nd'" as printf writes them: three
  // numbers of at most 11 units each (sign and ten digits) and four more.
  char16_t text[64];
  char16_t* to = AppendDecimal(text, deg, 1);
  *to++ = u'\u00B0';
  to = AppendDecimal(to, m, 2);
  if (format == CoordFormat::kDms) {
    *to++ = u'\'';
    to = AppendDecimal(to, s, 2);
    *to++ = u'"';
  } else {
    *to++ = u'.';
    if (precision == 2) {
      to = AppendDecimal(to, f / 100, 2);
    } else if (precision == 3) {
      to = AppendDecimal(to, f / 10, 3);
    } else {
      to = AppendDecimal(to, f, 4);
    }
    *to++ = u'\'';
  }
  *to++ = letter;
  return WString(text, static_cast<std::size_t>(to - text));
}

// True when the format holds at most one conversion and that one takes a
// double, so that it can be handed to printf with one double argument.
bool TakesOneDouble(const std::string& format) {
  int conversions = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    ++i;
    if (i < format.size() && format[i] == '%') continue;
    while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos) ++i;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
    if (i < format.size() && format[i] == '.') {
      ++i;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
    }
    if (i < format.size() && format[i] == 'l') ++i;
    if (i >= format.size() || std::string_view("fFeEgGaA").find(format[i]) == std::string_view::npos) {
      return false;
    }
    ++conversions;
  }
  return conversions <= 1;
}

}  // namespace

namespace {

Installed<const FormatWordSource>& Followed() {
  static Installed<const FormatWordSource> source;
  return source;
}

}  // namespace

FormatSettings CurrentFormatSettings() {
  FormatSettings settings = Given().Get();
  if (const FormatWordSource* words = Followed().Get()) {
    settings.cfg1 = words->FormatCfg1();
    settings.cfg4 = words->FormatCfg4();
  }
  return settings;
}

void SetFormatSettings(const FormatSettings& settings) {
  Followed().Set(nullptr);
  Given().Set(settings);
}

void FollowFormatWords(const FormatWordSource* source) {
  if (source == nullptr) {
    // Keep what the words said last.
    const FormatSettings last = CurrentFormatSettings();
    Followed().Set(nullptr);
    Given().Set(last);
    return;
  }
  Followed().Set(source);
}

void SetFormatEastLetter(char16_t letter) {
  FormatSettings settings = Given().Get();
  settings.eastLetter = letter;
  Given().Set(settings);
}

DistanceUnits UnitsOf(const FormatSettings& settings) {
  switch (settings.cfg1 & kCfg1UnitsMask) {
    case kCfg1Metric: return DistanceUnits::kMetric;
    case kCfg1Imperial: return DistanceUnits::kImperial;
    default: return DistanceUnits::kNautical;
  }
}

CoordFormat CoordFormatOf(const FormatSettings& settings) {
  switch (settings.cfg4 & kCfg4CoordMask) {
    case kCfg4DecimalMinutes: return CoordFormat::kDecimalMinutes;
    case kCfg4DecimalDegrees: return CoordFormat::kDecimalDegrees;
    default: return CoordFormat::kDms;
  }
}

double LongUnitFactor(DistanceUnits units) {
  switch (units) {
    case DistanceUnits::kMetric: return 0.001;
    case DistanceUnits::kImperial:
      // 1 / 1609.344 with the mile first rounded to single precision.
      return 0.0006213711944996513;
    case DistanceUnits::kNautical: break;
  }
  return 0.0005399568034557236;
}

WString FormatLatitude(std::int32_t units, int precision, const FormatSettings& settings) {
  return FormatAngle(units, precision, units < 0 ? u'S' : u'N', CoordFormatOf(settings));
}

WString FormatLongitude(std::int32_t units, int precision, const FormatSettings& settings) {
  std::int32_t lon = NormaliseLon(units);
  return FormatAngle(lon, precision, lon < 0 ? u'W' : settings.eastLetter, CoordFormatOf(settings));
}

WString FormatHeight(std::int32_t metres, const FormatSettings& settings) {
  if (UnitsOf(settings) == DistanceUnits::kMetric) return Print("%dm", metres);
  return Print("%lldft", static_cast<long long>(metres) * 100 / 30);
}

WString FormatDistance(WStringView format, double metres, const FormatSettings& settings) {
  WString text(format.substr(0, 31));
  std::size_t u = text.find(u'u');
  // A "u" in the last place takes both letters rather than one.
  if (u != WString::npos) text.replace(u, 2, UnitName(settings));
  std::string narrow = ToUtf8(text);
  if (!TakesOneDouble(narrow)) return text;
  double factor = LongUnitFactor(UnitsOf(settings));
  double value = metres * factor + factor / 2;
  ClassicNumbers classic;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  return WFormat(narrow.c_str(), value);
#pragma GCC diagnostic pop
}

WString UnitName(const FormatSettings& settings) {
  switch (UnitsOf(settings)) {
    case DistanceUnits::kMetric: return u"km";
    case DistanceUnits::kImperial: return u"mi";
    case DistanceUnits::kNautical: break;
  }
  return u"nm";
}

WString UnitDeltaLabel(const FormatSettings& settings) { return u"\u0394" + UnitName(settings); }

WString FormatSpeed(std::int32_t speedCmPerSecond, bool withUnit, const FormatSettings& settings) {
  using U = unsigned long long;
  U m = speedCmPerSecond > 0 ? static_cast<U>(speedCmPerSecond) * 36 : 0;  // metres per hour
  switch (UnitsOf(settings)) {
    case DistanceUnits::kMetric:
      if (m / 100 > 99) return withUnit ? Print("%llu km/h", (m + 500) / 1000) : Print("%llu", (m + 500) / 1000);
      return withUnit ? Print("%llu.%llu km/h", m / 1000, (m / 100) % 10)
                      : Print("%llu.%llu", m / 1000, (m / 100) % 10);
    case DistanceUnits::kNautical:
      if (static_cast<float>(m) * 0.005399568f < 100.0f) {
        return withUnit ? Print("%llu.%llu kn", m / 1852, (m / 185) % 10)
                        : Print("%llu.%llu", m / 1852, (m / 185) % 10);
      }
      return withUnit ? Print("%llu kn", (m + 926) / 1852) : Print("%llu", (m + 926) / 1852);
    case DistanceUnits::kImperial: break;
  }
  if (static_cast<float>(m) * 0.006213712f < 100.0f) {
    return withUnit ? Print("%llu.%llu mph", m / 1609, (m / 160) % 10) : Print("%llu.%llu", m / 1609, (m / 160) % 10);
  }
  return withUnit ? Print("%llu mph", (m + 804) / 1609) : Print("%llu", (m + 804) / 1609);
}

namespace {

// The marks a typed coordinate may carry. Degrees: the degree sign, the
// ordinal sign often typed for it, 'd', 'g' (German "Grad"); minutes: the
// apostrophe, the prime, the right quote, 'm'; seconds: the double quote,
// the double prime, the right double quote.
constexpr std::u16string_view kDegreeMarks = u"\u00B0\u00BAdDgG";
constexpr std::u16string_view kMinuteMarks = u"'\u2032\u2019mM";
constexpr std::u16string_view kSecondMarks = u"\"\u2033\u201D";
constexpr std::u16string_view kHemispheres = u"NSEOWnseow";  // 'O': the German east

// Reads "[-] [H] D [mark] [M [mark] [S [mark]]] [H]" and nothing else: D, M
// and S plain decimal numbers (no exponent, no hexadecimal, no locale),
// H one hemisphere letter before or after the value.
class CoordinateReader {
 public:
  explicit CoordinateReader(WStringView text) : text_(text) {}

  std::optional<ParsedCoordinate> Read() {
    SkipBlanks();
    bool negative = false;
    if (Take(u"-"))
      negative = true;
    else
      Take(u"+");
    SkipBlanks();
    const char16_t leading = TakeOf(kHemispheres);
    SkipBlanks();

    double degrees = 0, minutes = 0, seconds = 0;
    bool degreesWhole = false, minutesWhole = false, secondsWhole = false;
    if (!Number(&degrees, &degreesWhole)) return std::nullopt;
    SkipBlanks();
    TakeOf(kDegreeMarks);
    SkipBlanks();
    if (AtNumber()) {
      // Minutes follow whole degrees only, seconds whole minutes only.
      if (!degreesWhole || !Number(&minutes, &minutesWhole) || minutes >= 60) return std::nullopt;
      SkipBlanks();
      const bool minuteMark = TakeOf(kMinuteMarks) != 0;
      SkipBlanks();
      if (AtNumber()) {
        if (!minutesWhole || !Number(&seconds, &secondsWhole) || seconds >= 60) return std::nullopt;
        SkipBlanks();
        // Two apostrophes stand for the double quote.
        if (!TakeOf(kSecondMarks) && minuteMark && Take(u"'")) Take(u"'");
        SkipBlanks();
      }
    }
    const char16_t trailing = TakeOf(kHemispheres);
    SkipBlanks();
    if (pos_ != text_.size()) return std::nullopt;  // something that is no part of a coordinate
    if (leading != 0 && trailing != 0) return std::nullopt;

    const double total = minutes * kMinutesToGeo + degrees * kDegreesToGeo + seconds * kSecondsToGeo;
    if (!std::isfinite(total) || total >= 2147483648.0) return std::nullopt;
    ParsedCoordinate result;
    result.units = static_cast<std::int32_t>(total);
    result.hemisphere = leading != 0 ? leading : trailing;
    const char16_t h = result.hemisphere;
    // The minus and a south or west letter each turn the whole value.
    if (negative) result.units = -result.units;
    if (h == u'S' || h == u'W' || h == u's' || h == u'w') result.units = -result.units;
    return result;
  }

 private:
  static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == u' ' || text_[pos_] == u'\t' || text_[pos_] == u'\u00A0')) ++pos_;
  }
  bool Take(std::u16string_view what) {
    if (text_.substr(pos_, what.size()) != what) return false;
    pos_ += what.size();
    return true;
  }
  char16_t TakeOf(std::u16string_view set) {
    if (pos_ >= text_.size() || set.find(text_[pos_]) == std::u16string_view::npos) return 0;
    return text_[pos_++];
  }
  bool AtNumber() const {
    return pos_ < text_.size() &&
           (IsDigit(text_[pos_]) || (text_[pos_] == u'.' && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1])));
  }
  // Digits with an optional fraction: "7", "07.407", ".5", "48.", read
  // with correct rounding in any locale.
  bool Number(double* value, bool* whole) {
    if (!AtNumber()) return false;
    std::string digits;
    *whole = true;
    bool fraction = false;
    for (; pos_ < text_.size() && (IsDigit(text_[pos_]) || (text_[pos_] == u'.' && !fraction)); ++pos_) {
      if (text_[pos_] == u'.')
        fraction = true;
      else if (fraction && text_[pos_] != u'0')
        *whole = false;
      digits.push_back(static_cast<char>(text_[pos_]));
    }
    if (digits.back() == '.') digits.pop_back();
    if (digits.front() == '.') digits.insert(digits.begin(), '0');
    const std::from_chars_result r =
        std::from_chars(digits.data(), digits.data() + digits.size(), *value, std::chars_format::fixed);
    return r.ec == std::errc() && r.ptr == digits.data() + digits.size();
  }

  WStringView text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<ParsedCoordinate> TryParseCoordinate(WStringView text) { return CoordinateReader(text).Read(); }

std::int32_t ParseCoordinateOr(WStringView text, std::int32_t previous) {
  std::optional<ParsedCoordinate> parsed = TryParseCoordinate(text);
  return parsed ? parsed->units : previous;
}

std::int32_t ParseCoordinate(WStringView text) {
  std::optional<ParsedCoordinate> parsed = TryParseCoordinate(text);
  return parsed ? parsed->units : -1;
}

}  // namespace qf
