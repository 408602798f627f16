#pragma once
// What the virtual receiver sends in SiRF binary mode: a SiRF receiver
// switched to binary sends its fixes as binary messages instead of NMEA,
// once a second "Measured Navigation Data Out" (message 2: ECEF position
// and velocity, fix mode, HDOP, GPS week and time of week, the satellites
// used). gpsd switches every receiver it takes for a SiRF to binary and
// reports what these messages say.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qf {

inline constexpr std::uint8_t kSirfMeasuredNavigation = 2;
// GPS time runs ahead of UTC by the leap seconds since 1980.
inline constexpr int kGpsLeapSeconds = 18;

// The message 2 frame for one group of NMEA sentences (its GGA, and the
// RMC's date, speed and course, the GSA's satellites when present);
// nullopt without a GGA with a position and an RMC with a date.
std::optional<std::vector<std::uint8_t>> SirfNavigationFrame(const std::vector<std::string>& sentences);

}  // namespace qf
