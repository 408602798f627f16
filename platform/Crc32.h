#pragma once
// The standard reflected CRC-32 (polynomial 0xEDB88320, initial value and
// final inversion all ones), as the registry file and the settings backup
// use it.

#include <cstdint>
#include <span>
#include <string_view>

namespace qf {

std::uint32_t Crc32(std::span<const std::uint8_t> bytes);
std::uint32_t Crc32(std::string_view bytes);

}  // namespace qf
