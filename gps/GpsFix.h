#pragma once
// One complete GPS fix as the NMEA parsers build it: the raw values of the
// last sentences, the satellite picture, the channel usage of the last GSA
// and the smoothed position, altitude and speed.
//
// Units: positions 1e-8 rad, altitudes cm, satellite angles 1e-4 rad,
// courses mrad clockwise from true north, speed knots x 50 (taken as cm/s).

#include <cstdint>

#include "geo/GeoPoint.h"

namespace qf {

// Satellites in view of every system together (GPS, GLONASS, Galileo,
// BeiDou, ... each send their own GSV group).
inline constexpr int kMaxSatellites = 64;
// Channel slots of one GSA sentence.
inline constexpr int kSatUsageSlots = 12;
// Systems whose used satellites are kept apart.
inline constexpr int kMaxSatSystems = 8;

// A satellite system, named by the two letters of its NMEA talker packed
// into 16 bits: "GP" GPS (with its SBAS and QZSS satellites where a GPS
// receiver reports them), "GL" GLONASS, "GA" Galileo, "GB" BeiDou, "GQ"
// QZSS, "GI" NavIC; another talker stands for a system of its own. 0: none.
using SatSystem = std::uint16_t;
constexpr SatSystem MakeSatSystem(char first, char second) {
  return static_cast<SatSystem>((static_cast<unsigned char>(first) << 8) | static_cast<unsigned char>(second));
}
inline constexpr SatSystem kSatGps = MakeSatSystem('G', 'P');
inline constexpr SatSystem kSatGlonass = MakeSatSystem('G', 'L');
inline constexpr SatSystem kSatGalileo = MakeSatSystem('G', 'A');
inline constexpr SatSystem kSatBeidou = MakeSatSystem('G', 'B');
inline constexpr SatSystem kSatQzss = MakeSatSystem('G', 'Q');
inline constexpr SatSystem kSatNavic = MakeSatSystem('G', 'I');

// fixMode value set by a GGA sentence whose fix-quality field is empty.
inline constexpr std::uint16_t kFixModeGgaNoQuality = 100;
// GpsSatUsage slot status of a satellite used in the solution.
inline constexpr std::uint16_t kSatSlotUsed = 5;

struct GpsPosition {
  std::uint16_t fixMode = 0;   // GSA: 1 none, 2 2-D, 3 3-D; 0 empty; 100 see above
  std::uint16_t satsUsed = 0;  // GGA satellites in use
  std::uint16_t day = 0;       // RMC date, 0 when empty
  std::uint16_t month = 0;
  std::uint16_t year = 0;  // two-digit year + 2000, 0 when empty
  std::uint16_t hour = 0;  // RMC UTC time
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::int32_t latitude = 0;   // GGA, north positive
  std::int32_t longitude = 0;  // GGA, east positive
  std::int32_t altitude = 0;   // GGA, above mean sea level
  std::uint32_t speed = 0;     // RMC speed over ground, knots x 50
  std::uint16_t course = 0;    // RMC course over ground, 0 ... 6283

  friend bool operator==(const GpsPosition&, const GpsPosition&) = default;
};

struct SatInfo {
  std::uint16_t prn = 0;
  std::int16_t azimuth = 0;    // -31416 ... 31416, above 180 degrees stored negative
  std::int16_t elevation = 0;  // 0 ... 15708
  SatSystem system = 0;        // the system whose GSV group listed it
  std::uint8_t snr = 0;        // signal to noise ratio, dB-Hz (0 ... 99)

  friend bool operator==(const SatInfo&, const SatInfo&) = default;
};

struct GpsSatList {
  std::int16_t pdop = 0;  // x 10, 0 when empty
  std::int16_t hdop = 0;
  std::int16_t vdop = 0;
  std::uint16_t count = 0;  // valid entries in sats, <= kMaxSatellites
  // The satellites with a signal in the last complete GSV group of each
  // system, system after system in the order they were first heard.
  SatInfo sats[kMaxSatellites] = {};

  friend bool operator==(const GpsSatList&, const GpsSatList&) = default;
};

struct GpsSatSlot {
  std::uint16_t status = 0;  // kSatSlotUsed or 0
  std::uint16_t prn = 0;     // as sent; left unchanged when the slot is empty

  // A slot counts as used when bits 0 and 2 of its status are set.
  bool Used() const { return (status & 5) == 5; }

  friend bool operator==(const GpsSatSlot&, const GpsSatSlot&) = default;
};

// The channel slots of the last GSA of one system. Slot i stands for the
// sentence's field i, so a sentence that names satellites of two systems
// (a combined "GN" receiver of the older kind) leaves each system's slots
// at their places.
struct GpsSystemUsage {
  SatSystem system = 0;  // 0: unused entry
  GpsSatSlot slots[kSatUsageSlots] = {};

  friend bool operator==(const GpsSystemUsage&, const GpsSystemUsage&) = default;
};

// Satellites used in the solution, kept per system: a GSA of one system
// replaces that system's slots only, so receivers that send one GSA per
// system ($GNGSA for GPS, then for GLONASS) keep them all.
struct GpsSatUsage {
  GpsSystemUsage systems[kMaxSatSystems] = {};

  // True when a used slot of the system names this satellite.
  bool IsUsed(SatSystem system, std::uint16_t prn) const {
    const GpsSystemUsage* usage = Find(system);
    if (usage == nullptr) return false;
    for (const GpsSatSlot& slot : usage->slots)
      if (slot.Used() && slot.prn == prn) return true;
    return false;
  }
  bool IsUsed(const SatInfo& satellite) const { return IsUsed(satellite.system, satellite.prn); }

  // The slots of a system, null when it has sent no GSA.
  const GpsSystemUsage* Find(SatSystem system) const {
    for (const GpsSystemUsage& usage : systems)
      if (usage.system == system && system != 0) return &usage;
    return nullptr;
  }

  // Used slots over every system.
  int UsedCount() const {
    int n = 0;
    for (const GpsSystemUsage& usage : systems)
      for (const GpsSatSlot& slot : usage.slots) n += usage.system != 0 && slot.Used();
    return n;
  }

  friend bool operator==(const GpsSatUsage&, const GpsSatUsage&) = default;
};

struct GpsFix {
  GpsPosition position;
  GpsSatList satellites;
  GpsSatUsage usage;
  GeoPoint smoothed;                  // longitude, then latitude
  std::int32_t smoothedAltitude = 0;  // cm
  std::int32_t smoothedSpeed = 0;     // same unit as position.speed

  friend bool operator==(const GpsFix&, const GpsFix&) = default;
};

// The process's current fix: written only by the user-interface thread
// (CopyFix), read by views, recording and navigation. Starts zero-filled.
GpsFix& CurrentFix();

// Speed in fix units (knots x 50, taken as cm/s) to whole km/h, the integer
// conversion every consumer uses.
inline std::int32_t SpeedToKmh(std::int64_t speed) { return static_cast<std::int32_t>(speed * 36 / 1000); }

}  // namespace qf
