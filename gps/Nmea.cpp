#include "gps/Nmea.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "geo/Geo.h"
#include "gps/NmeaSentence.h"
#include "platform/Installed.h"
#include "platform/Services.h"

namespace qf {

namespace {

// ---------------------------------------------------------------------------
// Settings

const NmeaSettingsSource& DefaultSource() {
  struct Defaults : NmeaSettingsSource {
    NmeaSettings GetNmeaSettings() const override { return {}; }
  };
  static const Defaults defaults;
  return defaults;
}

Installed<const NmeaSettingsSource>& SettingsSource() {
  static Installed<const NmeaSettingsSource> source;
  return source;
}

std::atomic<bool> g_clockSet{false};

// ---------------------------------------------------------------------------
// Number reading. Everything stays inside the field it is given; results
// that do not fit the stored width saturate rather than wrap.

constexpr double kSatAngleFactor = 174.532925199;  // degrees to 1e-4 rad
constexpr double kCourseFactor = 17.4532925199;    // degrees to mrad
constexpr std::int32_t kHalfCircleMrad = 3142;
constexpr std::int32_t kFullCircleMrad = 6283;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

template <typename T>
T Clamp(std::int64_t v) {
  if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// Truncation toward zero, saturating at the 32-bit range (NaN gives 0).
std::int32_t Truncate(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Decimal integer: blanks, optional sign, digits up to the first non-digit.
// A field of one to nine digits and nothing else (most fields a receiver
// sends): its value, else -1.
std::int32_t PlainDigits(std::string_view field) {
  const std::size_t size = field.size();
  if (size == 0 || size > 9) return -1;
  // One unsigned compare per character, and out at the first other one
  // (a decimal field tried here first leaves at its point).
  std::uint32_t value = 0;
  const char* p = field.data();
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint32_t digit = static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) - '0';
    if (digit > 9) return -1;
    value = value * 10 + digit;
  }
  return static_cast<std::int32_t>(value);
}

// The general integer scan, for fields that are not plain digits.
[[gnu::noinline]] std::int32_t ScanInteger(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && IsBlank(field[i])) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  std::int64_t value = 0;
  for (; i < field.size() && IsDigit(field[i]); ++i) {
    value = value * 10 + (field[i] - '0');
    if (value > 2147483648LL) value = 2147483648LL;  // saturate, keep reading
  }
  return Clamp<std::int32_t>(negative ? -value : value);
}

// Plain digits inline (the call costs more than the digits), the rest
// through the general scan.
inline std::int32_t ReadInteger(std::string_view field) {
  const std::int32_t plain = PlainDigits(field);
  return plain >= 0 ? plain : ScanInteger(field);
}

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Decimal number with optional fraction and exponent, read as far as it
// goes. Unlike strtod it ignores the locale and knows no "inf", "nan" or
// hexadecimal forms.
[[gnu::noinline]] double ScanReal(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && IsBlank(field[i])) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  const std::size_t start = i;
  std::size_t digits = 0;
  // Order of magnitude of the mantissa, for a result out of double's range.
  long magnitude = 0;
  bool leadingZeros = true;
  // The digits as an integer (while there are at most 18) and how many of
  // them follow the point.
  std::int64_t mantissa = 0;
  int decimals = 0;
  while (i < field.size() && IsDigit(field[i])) {
    if (field[i] != '0') leadingZeros = false;
    if (!leadingZeros) ++magnitude;
    if (digits < 18) mantissa = mantissa * 10 + (field[i] - '0');
    ++i;
    ++digits;
  }
  if (i < field.size() && field[i] == '.') {
    ++i;
    while (i < field.size() && IsDigit(field[i])) {
      if (leadingZeros && field[i] == '0') --magnitude;
      if (field[i] != '0') leadingZeros = false;
      if (digits < 18) mantissa = mantissa * 10 + (field[i] - '0');
      ++decimals;
      ++i;
      ++digits;
    }
  }
  if (digits == 0) return 0.0;
  bool exponentRead = false;
  if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
    std::size_t j = i + 1;
    bool expNegative = false;
    if (j < field.size() && (field[j] == '+' || field[j] == '-')) expNegative = field[j++] == '-';
    if (j < field.size() && IsDigit(field[j])) {
      long exponent = 0;
      for (; j < field.size() && IsDigit(field[j]); ++j)
        if (exponent < 100000) exponent = exponent * 10 + (field[j] - '0');
      magnitude += expNegative ? -exponent : exponent;
      i = j;
      exponentRead = true;
    }
  }
  double value = 0.0;
  if (digits <= 15 && !exponentRead) {
    // What receivers send: up to 15 digits, no exponent. The digits as an
    // integer and the power of ten are exact doubles, so one division gives
    // the correctly rounded value, as from_chars would.
    value = static_cast<double>(mantissa) / kPowersOfTen[decimals];
    return negative ? -value : value;
  }
  const char* first = field.data() + start;
  const char* last = field.data() + i;
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range)
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  else if (ec != std::errc())
    value = 0.0;
  return negative ? -value : value;
}

// Digits with at most one '.' among them, one to fifteen digits and
// nothing else (what receivers send for a decimal value): the same value
// as the general scan gives (digits / 10^decimals, both exact), read in a
// loop without its bookkeeping. false for anything else.
inline bool PlainDecimal(std::string_view field, double& value) {
  if (field.empty() || field.size() > 16) return false;
  std::int64_t mantissa = 0;
  int point = -1;  // index of the '.'
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (IsDigit(c)) {
      mantissa = mantissa * 10 + (c - '0');
    } else if (c == '.' && point < 0) {
      point = static_cast<int>(i);
    } else {
      return false;
    }
  }
  const int size = static_cast<int>(field.size());
  const int digits = point < 0 ? size : size - 1;
  if (digits == 0 || digits > 15) return false;
  value = static_cast<double>(mantissa) / kPowersOfTen[point < 0 ? 0 : size - 1 - point];
  return true;
}

inline double ReadReal(std::string_view field) {
  if (const std::int32_t plain = PlainDigits(field); plain >= 0) return plain;
  double value;
  return PlainDecimal(field, value) ? value : ScanReal(field);
}

// The first n characters of a field (fewer when it is shorter), as the
// fixed-width sub-fields of degrees, time and date are read.
std::string_view Head(std::string_view field, std::size_t offset, std::size_t n) {
  if (offset >= field.size()) return {};
  return field.substr(offset, n);
}

// Degrees and minutes ("ddmm.mmmm" or "dddmm.mmmm") to 1e-8 rad.
std::int32_t ReadDegreesMinutes(std::string_view field, std::size_t degreeDigits, bool negative) {
  return DegreesMinutesToGeo(ReadInteger(Head(field, 0, degreeDigits)),
                             ReadReal(Head(field, degreeDigits, field.size())), negative);
}

std::int16_t ToSatAngle(double degrees) { return Clamp<std::int16_t>(Truncate(degrees * kSatAngleFactor)); }

// ---------------------------------------------------------------------------
// Sentence framing (the cutting itself: NmeaSentence)

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// "$" and a two-letter talker: GP (GPS), GN (combined receivers), GL, GA,
// GB, BD, GQ, GI and any other. A 'P' opens a proprietary sentence, whose
// manufacturer code would otherwise pass for a talker.
bool HasTalker(const char* sentence) {
  return sentence[0] == '$' && IsUpper(sentence[1]) && sentence[1] != 'P' && IsUpper(sentence[2]);
}

SatSystem TalkerOf(const char* sentence) { return MakeSatSystem(sentence[1], sentence[2]); }

// The system of a talker; "BD" is BeiDou's older talker, "PQ" QZSS's.
SatSystem SystemOfTalker(SatSystem talker) {
  if (talker == MakeSatSystem('B', 'D')) return kSatBeidou;
  if (talker == MakeSatSystem('P', 'Q')) return kSatQzss;
  return talker;
}

// A combined receiver ("GN") names satellites by the NMEA 4.0 numbers:
// 65 ... 96 GLONASS, 1 ... 64 GPS and SBAS, and QZSS (193 ... 200), which
// such receivers list in the GPS talker's GSV; the higher ranges some
// receivers use for the other systems.
SatSystem SystemOfCombinedPrn(std::int32_t prn) {
  if (prn >= 65 && prn <= 99) return kSatGlonass;
  if (prn >= 193 && prn <= 200) return kSatGps;
  if (prn >= 201 && prn <= 264) return kSatBeidou;
  if (prn >= 301 && prn <= 336) return kSatGalileo;
  if (prn >= 401 && prn <= 437) return kSatBeidou;
  return kSatGps;
}

// The system id of NMEA 4.11 GSA and GSV sentences.
SatSystem SystemOfId(std::int32_t id) {
  switch (id) {
    case 1: return kSatGps;
    case 2: return kSatGlonass;
    case 3: return kSatGalileo;
    case 4: return kSatBeidou;
    case 5: return kSatQzss;
    case 6: return kSatNavic;
    default: return 0;
  }
}

// The sentence type from the tag (any talker, then three letters), read
// letter by letter so that a short sentence is never read past its end.
NmeaType TypeOf(const char* sentence) {
  if (!HasTalker(sentence)) return NmeaType::Other;
  const char* t = sentence + 3;
  if (t[0] == 'G') {
    if (t[1] == 'S') {
      if (t[2] == 'V') return NmeaType::Gsv;
      if (t[2] == 'A') return NmeaType::Gsa;
    } else if (t[1] == 'G' && t[2] == 'A') {
      return NmeaType::Gga;
    }
  } else if (t[0] == 'R' && t[1] == 'M' && t[2] == 'C') {
    return NmeaType::Rmc;
  }
  return NmeaType::Other;
}

// ---------------------------------------------------------------------------
// Smoothing at the end of every GGA.

void Smooth(NmeaReceiverState& state) {
  const NmeaSettings settings = CurrentNmeaSettings();
  GpsFix& fix = state.fix;
  const GpsPosition& pos = fix.position;
  const std::int32_t prevKmh = SpeedToKmh(fix.smoothedSpeed);
  const std::int32_t rawKmh = SpeedToKmh(pos.speed);

  if (settings.Averaging() && prevKmh >= settings.RawSpeedKmh()) {
    state.longitudeAverage.Reset();
    state.latitudeAverage.Reset();
    state.altitudeAverage.Reset();
    state.speedAverage.Reset();
  }
  if (settings.CourseAveraging() && prevKmh >= settings.CourseRestartKmh()) state.courseAverage.Reset();
  if (state.resetPending.exchange(false)) {
    state.longitudeAverage.Reset();
    state.latitudeAverage.Reset();
    state.altitudeAverage.Reset();
    state.speedAverage.Reset();
    state.courseAverage.Reset();
  }

  if (pos.longitude != 0) {
    state.longitudeAverage.Add(pos.longitude);
    state.altitudeAverage.Add(pos.altitude);
  }
  if (pos.latitude != 0) state.latitudeAverage.Add(pos.latitude);
  state.speedAverage.Add(static_cast<std::int32_t>(pos.speed));

  const std::int32_t course = pos.course;
  if (course != 0 && (rawKmh >= settings.CourseSpeedKmh() || state.courseAverage.Empty())) {
    std::int32_t& last = NmeaGlobals().lastCourse;
    // Keep the entries continuous with the newest course across north.
    if (course < last - kHalfCircleMrad)
      state.courseAverage.Shift(-kFullCircleMrad);
    else if (last + kHalfCircleMrad < course)
      state.courseAverage.Shift(kFullCircleMrad);
    state.courseAverage.Add(course);
    last = course;
  }

  fix.smoothed.lon = static_cast<std::int32_t>(state.longitudeAverage.Mean());
  fix.smoothed.lat = static_cast<std::int32_t>(state.latitudeAverage.Mean());
  fix.smoothedAltitude = state.altitudeAverage.Mean();
  fix.smoothedSpeed = state.speedAverage.Mean();

  if (!settings.Averaging() || rawKmh >= settings.RawSpeedKmh()) {
    fix.smoothed = GeoPoint{pos.longitude, pos.latitude};
    fix.smoothedAltitude = pos.altitude;
    fix.smoothedSpeed = static_cast<std::int32_t>(pos.speed);
  }
}

// The group of a talker and signal; a new one takes a free entry, or the
// entry heard from least recently when all are taken.
GsvGroupState& GsvGroup(NmeaGlobalState& globals, SatSystem talker, std::uint8_t signal) {
  GsvGroupState* oldest = &globals.gsvGroups[0];
  for (GsvGroupState& group : globals.gsvGroups) {
    if (group.talker == talker && group.signal == signal) return group;
    if (group.talker == 0) {
      oldest = &group;
      break;
    }
    if (group.completedAt < oldest->completedAt) oldest = &group;
  }
  *oldest = GsvGroupState{};
  oldest->talker = talker;
  oldest->signal = signal;
  return *oldest;
}

// A system that has not completed a group while the others completed
// sixteen is no longer received: its satellites leave the picture.
constexpr std::uint32_t kSilentGroupCompletions = 16;

void ForgetSilentGroups(NmeaGlobalState& globals) {
  for (GsvGroupState& group : globals.gsvGroups)
    if (group.talker != 0 && group.shown > 0 && globals.gsvCompletions - group.completedAt > kSilentGroupCompletions)
      group.shown = 0;
}

bool SameSatellites(const SatInfo* a, const SatInfo* b, int count) {
  for (int i = 0; i < count; ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

// The satellite list from the last complete group of every talker, in the
// order the groups were first heard; a satellite that two signal bands
// list appears once. Posts WM_GPS_SATS for a new count and again for a
// changed picture, as a single group does.
void ShowSatellites(NmeaReceiverState& state, NmeaGlobalState& globals) {
  // Built in place: the list is not read while it is built. A satellite
  // is known by its number and system packed into one word, so that the
  // search for one already listed compares single words.
  GpsSatList& list = state.fix.satellites;
  std::uint32_t listedKeys[kMaxSatellites];
  int k = 0;
  for (const GsvGroupState& group : globals.gsvGroups) {
    for (int i = 0; i < group.shown && k < kMaxSatellites; ++i) {
      const SatInfo& sat = group.shownSats[i];
      const std::uint32_t key = std::uint32_t{sat.prn} << 16 | sat.system;
      // No early exit: the compiler turns the whole scan into vector compares.
      bool listed = false;
      for (int j = 0; j < k; ++j) listed |= listedKeys[j] == key;
      if (listed) continue;
      listedKeys[k] = key;
      list.sats[k++] = sat;
    }
  }
  // SatInfo{} is all zero bytes; memset clears the rest at once.
  static_assert(std::is_trivially_copyable_v<SatInfo>);
  std::memset(static_cast<void*>(list.sats + k), 0, sizeof(SatInfo) * static_cast<std::size_t>(kMaxSatellites - k));
  if (k != list.count) {
    list.count = static_cast<std::uint16_t>(k);
    state.Post(WM_GPS_SATS);
  }
  if (k != globals.previousCount || !SameSatellites(list.sats, globals.previousSats, k)) {
    std::copy(list.sats, list.sats + k, globals.previousSats);
    globals.previousCount = static_cast<std::uint16_t>(k);
    state.Post(WM_GPS_SATS);
  }
}

// The slots of a system, taking a free entry (or the last one when all
// are taken) for a system not seen before.
GpsSystemUsage& UsageOf(GpsSatUsage& usage, SatSystem system) {
  for (GpsSystemUsage& entry : usage.systems)
    if (entry.system == system) return entry;
  for (GpsSystemUsage& entry : usage.systems) {
    if (entry.system == 0) {
      entry.system = system;
      return entry;
    }
  }
  GpsSystemUsage& last = usage.systems[kMaxSatSystems - 1];
  last = GpsSystemUsage{};
  last.system = system;
  return last;
}

}  // namespace

// ---------------------------------------------------------------------------

void SetNmeaSettingsSource(const NmeaSettingsSource* source) { SettingsSource().Set(source); }

NmeaSettings CurrentNmeaSettings() { return SettingsSource().Or(DefaultSource()).GetNmeaSettings(); }

ScopedNmeaSettings::ScopedNmeaSettings(const NmeaSettings& settings)
    : settings_(settings), previous_(SettingsSource().Set(this)) {}

ScopedNmeaSettings::~ScopedNmeaSettings() { SetNmeaSettingsSource(previous_); }

GpsReceptionWatchdog& ReceptionWatchdog() {
  static GpsReceptionWatchdog watchdog;
  return watchdog;
}

NmeaReceiverState::NmeaReceiverState() { Restart(); }

void NmeaReceiverState::Restart() {
  std::lock_guard guard(lock);
  const NmeaSettings settings = CurrentNmeaSettings();
  ClearFix(*this);
  longitudeAverage.SetCapacity(settings.Samples());
  latitudeAverage.SetCapacity(settings.Samples());
  altitudeAverage.SetCapacity(settings.Samples());
  speedAverage.SetCapacity(settings.Samples());
  courseAverage.SetCapacity(settings.CourseSamples());
  hasData = false;
  gsaSeen = false;
  gpsTime = 0;
  resetPending = true;
}

void NmeaReceiverState::Post(std::uint32_t message) const {
  if (poster)
    poster->Post(message, 0, 0);
  else
    PostToMainWindow(message, 0, 0);
}

NmeaGlobalState& NmeaGlobals() {
  static NmeaGlobalState globals;
  return globals;
}

void ResetNmeaGlobals() {
  NmeaGlobals() = NmeaGlobalState{};
  g_clockSet = false;
}

std::uint8_t NmeaChecksum(std::string_view text) {
  std::size_t i = !text.empty() && text[0] == '$' ? 1 : 0;
  std::uint8_t sum = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0' || c == '*' || c == '\r') break;
    sum ^= static_cast<std::uint8_t>(c);
  }
  return sum;
}

std::uint8_t NmeaChecksumWide(std::u16string_view text) {
  std::size_t i = !text.empty() && text[0] == u'$' ? 1 : 0;
  std::uint8_t sum = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\0' || c == u'*' || c == u'\r') break;
    sum ^= static_cast<std::uint8_t>(c & 0xFF);
  }
  return sum;
}

namespace {

// The handlers proper: the sentence has its tag and a matching checksum,
// cut holds its fields.

void DecodeGsv(NmeaReceiverState& state, const char* sentence, const NmeaSentence& cut) {
  NmeaGlobalState& globals = NmeaGlobals();
  const SatSystem talker = TalkerOf(sentence);
  const std::string_view totalField = cut.Field(0);
  const std::string_view numberField = cut.Field(1);
  const std::int32_t total = totalField.empty() ? 0 : ReadInteger(totalField);
  // An empty message number counts as 1 for the end of the group but does
  // not restart it: a damaged sentence must not drop what was gathered.
  const std::int32_t number = numberField.empty() ? 1 : ReadInteger(numberField);
  const bool emptyView = cut.Field(2).empty();

  // The fields after the header (at most 17): blocks of four, and in NMEA
  // 4.10 a last field with the signal id, which keeps the groups of two
  // signal bands of one system apart.
  constexpr int kFirst = 3;
  int restCount = std::clamp(cut.Count() - kFirst, 0, 17);
  // The signal id is one hexadecimal digit; a lone longer field is the
  // number of a satellite sent without its other fields.
  std::uint8_t signal = 0;
  if (restCount % 4 == 1) {
    const std::string_view last = cut.Field(kFirst + restCount - 1);
    if (last.size() == 1 && std::isxdigit(static_cast<unsigned char>(last[0]))) {
      const char c = last[0];
      signal = static_cast<std::uint8_t>(IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      --restCount;
    }
  }
  // Field k of the blocks; empty beyond them (the signal id included).
  auto rest = [&](int k) { return k < restCount ? cut.Field(kFirst + k) : std::string_view(); };

  GsvGroupState& group = GsvGroup(globals, talker, signal);
  // A number beyond what a group can have is damage: start again.
  if (!numberField.empty() && (number == 1 || number > kMaxSatellites / 4)) group.gathered = 0;
  if (emptyView) {
    // No satellites in view for this talker: its picture goes at once.
    group.shown = 0;
    ShowSatellites(state, globals);
  }

  // Values of the previous block stand in for empty fields; the first
  // block of a sentence has none and starts from 0.
  SatInfo current;
  for (int block = 0; block < 4 && block * 4 < restCount; ++block) {
    const std::string_view prn = rest(block * 4);
    const std::string_view elevation = rest(block * 4 + 1);
    const std::string_view azimuth = rest(block * 4 + 2);
    const std::string_view snr = rest(block * 4 + 3);
    if (!prn.empty()) current.prn = Clamp<std::uint16_t>(ReadInteger(prn));
    if (!elevation.empty()) current.elevation = ToSatAngle(ReadReal(elevation));
    if (!azimuth.empty()) {
      // Whole degrees decide the side; a plain field is read once.
      const std::int32_t plain = PlainDigits(azimuth);
      const double degrees = plain >= 0 ? plain : ReadReal(azimuth);
      const std::int32_t whole = plain >= 0 ? plain : ReadInteger(azimuth);
      current.azimuth = ToSatAngle(whole <= 180 ? degrees : degrees - 360.0);
    }
    current.system = talker == MakeSatSystem('G', 'N') ? SystemOfCombinedPrn(current.prn) : SystemOfTalker(talker);
    // A group with more satellites than the list holds has no room for the rest.
    if (snr.empty() || group.gathered >= kMaxSatellites) continue;
    current.snr = static_cast<std::uint8_t>(std::clamp<std::int32_t>(ReadInteger(snr), 0, 99));
    group.gathering[group.gathered++] = current;
  }

  if (number == total) {
    std::copy(group.gathering, group.gathering + group.gathered, group.shownSats);
    group.shown = group.gathered;
    group.gathered = 0;
    group.completedAt = ++globals.gsvCompletions;
    ForgetSilentGroups(globals);
    ShowSatellites(state, globals);
  }
}

void DecodeGsa(NmeaReceiverState& state, const char* sentence, const NmeaSentence& cut) {
  state.gsaSeen.store(true, std::memory_order_relaxed);
  GpsFix& fix = state.fix;
  // Field 0, the selection mode, is not used.
  const std::string_view mode = cut.Field(1);
  fix.position.fixMode = mode.empty() ? 0 : Clamp<std::uint16_t>(ReadInteger(mode));
  constexpr int kFirstSlot = 2;
  constexpr int kFirstDop = kFirstSlot + kSatUsageSlots;
  std::int16_t* dops[] = {&fix.satellites.pdop, &fix.satellites.hdop, &fix.satellites.vdop};
  for (int i = 0; i < 3; ++i) {
    const std::string_view field = cut.Field(kFirstDop + i);
    *dops[i] = field.empty() ? 0 : Clamp<std::int16_t>(Truncate(ReadReal(field) * 10.0));
  }

  // Whose satellites the slots name: the NMEA 4.11 system id, else the
  // talker; a combined receiver's "GN" without an id names them by number.
  const std::string_view idField = cut.Field(kFirstDop + 3);
  SatSystem system = idField.empty() ? 0 : SystemOfId(ReadInteger(idField));
  const SatSystem talker = TalkerOf(sentence);
  if (system == 0 && talker != MakeSatSystem('G', 'N')) system = SystemOfTalker(talker);
  SatSystem slotSystem[kSatUsageSlots] = {};
  std::int32_t slotPrn[kSatUsageSlots] = {};
  bool any = false;
  for (int i = 0; i < kSatUsageSlots; ++i) {
    const std::string_view slot = cut.Field(kFirstSlot + i);
    if (slot.empty()) continue;
    slotPrn[i] = ReadInteger(slot);
    slotSystem[i] = system != 0 ? system : SystemOfCombinedPrn(slotPrn[i]);
    any = true;
  }

  GpsSatUsage& usage = fix.usage;
  auto fill = [&](SatSystem target) {
    GpsSystemUsage& entry = UsageOf(usage, target);
    for (int i = 0; i < kSatUsageSlots; ++i) {
      GpsSatSlot& slot = entry.slots[i];
      if (slotSystem[i] == target) {
        slot.status = kSatSlotUsed;
        slot.prn = Clamp<std::uint16_t>(slotPrn[i]);
      } else {
        slot.status = 0;
      }
    }
  };
  if (system != 0) {
    fill(system);
  } else if (any) {
    // Each system named in the sentence gets its slots; the others keep
    // theirs (their own GSA follows).
    for (int i = 0; i < kSatUsageSlots; ++i) {
      bool first = slotSystem[i] != 0;
      for (int j = 0; j < i && first; ++j) first = slotSystem[j] != slotSystem[i];
      if (first) fill(slotSystem[i]);
    }
  } else if (fix.position.fixMode == 1) {
    // No slot and no system to tell whose: only "no fix" says that none is used.
    for (GpsSystemUsage& entry : usage.systems)
      for (GpsSatSlot& slot : entry.slots) slot.status = 0;
  }
}

void DecodeGga(NmeaReceiverState& state, const NmeaSentence& cut) {
  GpsPosition& pos = state.fix.position;
  // Field 0, the UTC time, is not used: the time comes from RMC.
  // The hemisphere letter applies to a value decoded from this sentence
  // only; an empty coordinate keeps the previous one, sign included.
  const std::string_view latitude = cut.Field(1);
  const std::string_view ns = cut.Field(2);
  if (!latitude.empty()) pos.latitude = ReadDegreesMinutes(latitude, 2, !ns.empty() && ns[0] == 'S');
  const std::string_view longitude = cut.Field(3);
  const std::string_view ew = cut.Field(4);
  if (!longitude.empty()) pos.longitude = ReadDegreesMinutes(longitude, 3, !ew.empty() && ew[0] == 'W');
  const std::string_view quality = cut.Field(5);
  const std::string_view sats = cut.Field(6);
  pos.satsUsed = sats.empty() ? 0 : Clamp<std::uint16_t>(ReadInteger(sats));
  // Field 7, the HDOP, is taken from GSA.
  const std::string_view altitude = cut.Field(8);
  if (!altitude.empty()) pos.altitude = Truncate(ReadReal(altitude) * 100.0);
  if (quality.empty()) {
    pos.fixMode = kFixModeGgaNoQuality;
  } else if (!state.gsaSeen.load(std::memory_order_relaxed)) {
    // A receiver that sends no GSA tells its fix only here: quality 0 is
    // no fix, any other a fix, three-dimensional when it has an altitude.
    pos.fixMode = ReadInteger(quality) == 0 ? 1 : altitude.empty() ? 2 : 3;
  }

  Smooth(state);
  state.Post(WM_GPS_FIX);
}

void DecodeRmc(NmeaReceiverState& state, const NmeaSentence& cut) {
  NmeaGlobalState& globals = NmeaGlobals();
  GpsPosition& pos = state.fix.position;
  const std::string_view time = cut.Field(0);
  pos.hour = Clamp<std::uint16_t>(ReadInteger(Head(time, 0, 2)));
  pos.minute = Clamp<std::uint16_t>(ReadInteger(Head(time, 2, 2)));
  pos.second = Clamp<std::uint16_t>(ReadInteger(Head(time, 4, 2)));

  // The time is trusted from the eleventh consecutive valid sentence on.
  bool trusted = false;
  const std::string_view status = cut.Field(1);
  if (!status.empty()) {
    if (status[0] == 'A') {
      if (globals.rmcValidCount < 10)
        ++globals.rmcValidCount;
      else
        trusted = true;
    } else {
      globals.rmcValidCount = 0;
    }
  }

  // Fields 2 to 5, the position, are taken from GGA.
  const std::string_view speed = cut.Field(6);
  pos.speed = speed.empty() ? 0 : static_cast<std::uint32_t>(std::max(0, Truncate(ReadReal(speed) * 50.0)));
  const std::string_view course = cut.Field(7);
  pos.course = course.empty() ? 0 : Clamp<std::uint16_t>(Truncate(ReadReal(course) * kCourseFactor));
  const std::string_view date = cut.Field(8);
  if (date.empty()) {
    pos.day = pos.month = pos.year = 0;
  } else {
    pos.day = Clamp<std::uint16_t>(ReadInteger(Head(date, 0, 2)));
    pos.month = Clamp<std::uint16_t>(ReadInteger(Head(date, 2, 2)));
    pos.year = Clamp<std::uint16_t>(std::int64_t{ReadInteger(Head(date, 4, 2))} + 2000);
  }

  state.gpsTime = trusted ? ToSeconds1980(pos.year, pos.month, pos.day, pos.hour, pos.minute, pos.second) : 0;
}

// A sentence of a known type: the checksum, on acceptance the effects
// every sentence has, then its handler.
NmeaOutcome Decode(NmeaReceiverState& state, const char* sentence, NmeaType type) {
  const NmeaSentence cut(sentence);
  if (!cut.ChecksumMatches()) return NmeaOutcome::BadChecksum;
  state.hasData.store(true, std::memory_order_relaxed);
  ReceptionWatchdog().Rearm();
  switch (type) {
    case NmeaType::Gsv: DecodeGsv(state, sentence, cut); break;
    case NmeaType::Gsa: DecodeGsa(state, sentence, cut); break;
    case NmeaType::Gga: DecodeGga(state, cut); break;
    case NmeaType::Rmc: DecodeRmc(state, cut); break;
    case NmeaType::Other: break;
  }
  return NmeaOutcome::Accepted;
}

NmeaOutcome ParseAs(NmeaReceiverState& state, const char* sentence, NmeaType type) {
  return TypeOf(sentence) == type ? Decode(state, sentence, type) : NmeaOutcome::Ignored;
}

}  // namespace

NmeaOutcome ParseGsv(NmeaReceiverState& state, const char* sentence) {
  return ParseAs(state, sentence, NmeaType::Gsv);
}

NmeaOutcome ParseGsa(NmeaReceiverState& state, const char* sentence) {
  return ParseAs(state, sentence, NmeaType::Gsa);
}

NmeaOutcome ParseGga(NmeaReceiverState& state, const char* sentence) {
  return ParseAs(state, sentence, NmeaType::Gga);
}

NmeaOutcome ParseRmc(NmeaReceiverState& state, const char* sentence) {
  return ParseAs(state, sentence, NmeaType::Rmc);
}

NmeaParseResult ParseSentence(NmeaReceiverState& state, const char* sentence) {
  std::lock_guard guard(state.lock);
  return ParseSentenceUnderLock(state, sentence);
}

NmeaParseResult ParseSentenceUnderLock(NmeaReceiverState& state, const char* sentence) {
  // The tag picks the one handler: the four tags exclude each other.
  const NmeaType type = TypeOf(sentence);
  if (type == NmeaType::Other) return {};
  return {type, Decode(state, sentence, type)};
}

void CopyFix(const NmeaReceiverState& state, GpsFix& destination) {
  std::lock_guard guard(state.lock);
  destination = state.fix;
}

void ClearFix(NmeaReceiverState& state) {
  std::lock_guard guard(state.lock);
  state.fix = GpsFix{};
}

std::int32_t SmoothedCourse(const NmeaReceiverState& state) {
  std::lock_guard guard(state.lock);
  return state.courseAverage.Mean();
}

bool SyncClockFromGps(const NmeaReceiverState& state) {
  const Seconds1980 gpsTime = state.gpsTime.load();
  const float hours = CurrentNmeaSettings().gpsSyncHours;
  // Below 255.0 is a valid offset; 255.0 (and anything unusable) is off.
  if (gpsTime == 0 || !(hours < kGpsSyncOff) || g_clockSet.load()) return false;
  const std::int64_t local = std::int64_t{gpsTime} - Truncate(hours * -3600.0f);
  g_clockSet = true;
  return Services().clock->SetLocalTime(FromSeconds1980(Clamp<Seconds1980>(local)));
}

bool ClockSetFromGps() { return g_clockSet.load(); }

}  // namespace qf
