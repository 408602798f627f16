#pragma once
// What the virtual receiver sends in SiRF binary mode: a SiRF receiver
// switched to binary sends its fixes as binary messages instead of NMEA,
// once a second "Measured Navigation Data Out" (message 2: ECEF position
// and velocity, fix mode, HDOP, GPS week and time of week, the satellites
// used) and "Measured Tracker Data Out" (message 4: each channel's
// satellite, azimuth, elevation, state and signal). gpsd switches every
// receiver it takes for a SiRF to binary and reports what these messages
// say: the fix from message 2, the satellites in view from message 4.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qf {

inline constexpr std::uint8_t kSirfMeasuredNavigation = 2;
inline constexpr std::uint8_t kSirfMeasuredTracker = 4;
inline constexpr int kSirfTrackerChannels = 12;
// GPS time runs ahead of UTC by the leap seconds since 1980.
inline constexpr int kGpsLeapSeconds = 18;

// The message 2 frame for one group of NMEA sentences (its GGA, and the
// RMC's date, speed and course, the GSA's satellites when present);
// nullopt without a GGA with a position and an RMC with a date.
std::optional<std::vector<std::uint8_t>> SirfNavigationFrame(const std::vector<std::string>& sentences);

// The message 4 frame for the satellites of the group's GSV sentences
// (at most 12 channels: satellite, azimuth in 1.5 degrees, elevation in
// half degrees, state, ten signal readings; the ones the GSA lists as used,
// else the ones reporting a signal, are tracked and used), dated by its
// GGA time and RMC date; nullopt without GSV satellites or a date.
std::optional<std::vector<std::uint8_t>> SirfTrackerFrame(const std::vector<std::string>& sentences);

}  // namespace qf
