#pragma once
// The few pieces of the SiRF binary protocol the program speaks: the NMEA
// text command that switches a receiver to binary, the binary frame
//   A0 A2, length (2 bytes, big-endian), payload (message id first),
//   checksum (2 bytes, big-endian: 15-bit sum of the payload), B0 B3
// and the payloads of the messages it sends. Shared by the port driver
// and the simulated receiver.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qf {

inline constexpr std::uint8_t kSirfStart1 = 0xA0;
inline constexpr std::uint8_t kSirfStart2 = 0xA2;
inline constexpr std::uint8_t kSirfEnd1 = 0xB0;
inline constexpr std::uint8_t kSirfEnd2 = 0xB3;
// Start, length, checksum and end around the payload.
inline constexpr std::size_t kSirfFrameOverhead = 8;
// The length field holds at most 11 bits of payload in the protocol.
inline constexpr std::size_t kSirfMaxPayload = 2047;

// Message ids.
inline constexpr std::uint8_t kSirfNavigationParameters = 19;       // receiver -> program
inline constexpr std::uint8_t kSirfSwitchToNmea = 129;              // 0x81
inline constexpr std::uint8_t kSirfSetStaticNavigation = 143;       // 0x8F
inline constexpr std::uint8_t kSirfPollNavigationParameters = 152;  // 0x98
// Offset of the static-navigation byte in the payload of message 19.
inline constexpr std::size_t kSirfStaticNavigationOffset = 13;

// Sum of the bytes masked to 15 bits.
std::uint16_t SirfChecksum(std::span<const std::uint8_t> payload);

// The frame of a message: id followed by the payload bytes.
std::vector<std::uint8_t> SirfFrame(std::uint8_t id, std::span<const std::uint8_t> payload);

// "$PSRF100,0,<baud>,8,1,0*CS\r\n": switch to SiRF binary at this rate.
std::string SirfBinaryCommand(std::uint32_t baud);
// "$PSRF103,02,00,01,01*CS\r\n": GSA sentences once a second.
std::string SirfEnableGsaCommand();

// Payload of message 129 (without the id): GGA, GSA, RMC every second,
// GSV every two, the others off, checksums on, then the rate.
std::array<std::uint8_t, 23> SirfNmeaModePayload(std::uint32_t baud);

// The search of a frame in received bytes.
struct SirfScan {
  enum Status {
    None,        // no A0 A2 in the bytes
    Incomplete,  // a frame starts but has not fully arrived
    BadFrame,    // A0 A2 followed by an impossible length or a wrong sum
    Frame,       // a whole frame with the right sum
  };
  Status status = None;
  std::size_t start = 0;          // offset of A0 (skipped bytes before it)
  std::size_t payloadLength = 0;  // Frame: the length field
  // Frame: bytes to consume (skipped bytes and the whole frame); BadFrame:
  // the bytes up to and including the bad A0 A2, so that a search goes on
  // behind it.
  std::size_t consumed = 0;
};

// Looks for the first frame in data. The trailing B0 B3 is not checked.
SirfScan ScanSirfFrame(std::span<const std::uint8_t> data);

}  // namespace qf
