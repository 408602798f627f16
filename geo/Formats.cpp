#include "geo/Formats.h"

#include <locale.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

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

// Minutes, seconds and fractions of |units|, each truncated on its own.
WString FormatAngle(std::int32_t units, int precision, char16_t letter, CoordFormat format) {
  double u = std::fabs(static_cast<double>(units)) + 0.5;
  WString text;
  if (format == CoordFormat::kDecimalDegrees) {
    text = precision < 4 ? Print("%.6f°", u * kGeoToDegrees) : Print("%.7f°", u * kGeoToDegrees);
  } else {
    auto d = static_cast<std::int64_t>(u * 5.729577951308232e-07);
    auto mt = static_cast<std::int64_t>(u * 3.437746770784939e-05);
    auto ft = static_cast<std::int64_t>(u * 0.34377467707849396);
    auto st = static_cast<std::int64_t>(u * 0.002062648062470964);
    int deg = static_cast<int>(d);
    int m = static_cast<int>(mt - 60 * d);
    int f = static_cast<int>(ft - 10000 * mt);
    int s = static_cast<int>(st - 60 * mt);
    if (format == CoordFormat::kDms) {
      text = Print("%d°%2.2d'%2.2d\"", deg, m, s);
    } else if (precision == 2) {
      text = Print("%d°%2.2d.%2.2d'", deg, m, f / 100);
    } else if (precision == 3) {
      text = Print("%d°%2.2d.%3.3d'", deg, m, f / 10);
    } else {
      text = Print("%d°%2.2d.%4.4d'", deg, m, f);
    }
  }
  text.push_back(letter);
  return text;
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

FormatSettings CurrentFormatSettings() { return Given().Get(); }

void SetFormatSettings(const FormatSettings& settings) { Given().Set(settings); }

DistanceUnits UnitsOf(const FormatSettings& settings) {
  switch (settings.cfg1 & kCfg1UnitsMask) {
    case kCfg1Metric:
      return DistanceUnits::kMetric;
    case kCfg1Imperial:
      return DistanceUnits::kImperial;
    default:
      return DistanceUnits::kNautical;
  }
}

CoordFormat CoordFormatOf(const FormatSettings& settings) {
  switch (settings.cfg4 & kCfg4CoordMask) {
    case kCfg4DecimalMinutes:
      return CoordFormat::kDecimalMinutes;
    case kCfg4DecimalDegrees:
      return CoordFormat::kDecimalDegrees;
    default:
      return CoordFormat::kDms;
  }
}

double LongUnitFactor(DistanceUnits units) {
  switch (units) {
    case DistanceUnits::kMetric:
      return 0.001;
    case DistanceUnits::kImperial:
      // 1 / 1609.344 with the mile first rounded to single precision.
      return 0.0006213711944996513;
    case DistanceUnits::kNautical:
      break;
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
    case DistanceUnits::kMetric:
      return u"km";
    case DistanceUnits::kImperial:
      return u"mi";
    case DistanceUnits::kNautical:
      break;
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
    case DistanceUnits::kImperial:
      break;
  }
  if (static_cast<float>(m) * 0.006213712f < 100.0f) {
    return withUnit ? Print("%llu.%llu mph", m / 1609, (m / 160) % 10)
                    : Print("%llu.%llu", m / 1609, (m / 160) % 10);
  }
  return withUnit ? Print("%llu mph", (m + 804) / 1609) : Print("%llu", (m + 804) / 1609);
}

std::optional<ParsedCoordinate> TryParseCoordinate(WStringView text) {
  // In the device's code page the degree sign is the single byte 0xB0, so
  // the separator sets match it as one character.
  std::string narrow = ToCodePage(text);
  const char* c = narrow.c_str();
  // Every set may match the whole text: size the buffers to it.
  std::string sep1(narrow.size() + 1, '\0');
  std::string sep2(narrow.size() + 1, '\0');
  std::string sep3(narrow.size() + 1, '\0');
  std::string hemi(narrow.size() + 1, '\0');
  double degrees = 0;
  double minutes = 0;
  double seconds = 0;
  bool lettered = true;

  ClassicNumbers classic;
  // The patterns in order; the first that reads all its fields wins.
  bool read =
      std::sscanf(c, "%lf%[ \xB0" "dDgG]%lf%[ mM']%[EOWNSeowns]", &degrees, sep1.data(), &minutes,
                  sep2.data(), hemi.data()) == 5 ||
      std::sscanf(c, "%lf%[ \xB0" "dDgG]%lf%[ mM']%lf%[ \"]%[EOWNSeowns]", &degrees, sep1.data(), &minutes,
                  sep2.data(), &seconds, sep3.data(), hemi.data()) == 7;
  if (!read) {
    minutes = 0;
    seconds = 0;
    read = std::sscanf(c, "%lf%[ \xB0" "dDgG]%[EOWNSeowns]", &degrees, sep1.data(), hemi.data()) == 3 ||
           std::sscanf(c, "%lf%[EOWNSeowns]", &degrees, hemi.data()) == 2;
  }
  if (!read) {
    read = std::sscanf(c, "%lf", &degrees) == 1;
    lettered = false;
  }
  if (!read) return std::nullopt;

  double total = minutes * kMinutesToGeo + degrees * kDegreesToGeo + seconds * kSecondsToGeo;
  // Text such as "nan" or "1e300" reads as a number but is no angle.
  if (!std::isfinite(total) || std::fabs(total) >= 2147483648.0) return std::nullopt;
  ParsedCoordinate result;
  result.units = static_cast<std::int32_t>(total);
  if (lettered) {
    char letter = hemi[0];
    result.hemisphere = static_cast<char16_t>(static_cast<unsigned char>(letter));
    if (letter == 'S' || letter == 'W' || letter == 's' || letter == 'w') result.units = -result.units;
  }
  return result;
}

std::int32_t ParseCoordinate(WStringView text) {
  std::optional<ParsedCoordinate> parsed = TryParseCoordinate(text);
  return parsed ? parsed->units : -1;
}

}  // namespace qf
