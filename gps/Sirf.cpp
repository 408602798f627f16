/*
 * Builds SiRF commands, as NMEA-style text or binary frames, and finds binary frames in received
 * bytes. SirfFrame and ScanSirfFrame share one layout: two start bytes, a big-endian length, the
 * payload with its id, a big-endian checksum and two end bytes. A change to one must be matched in
 * the other.
 */
#include "gps/Sirf.h"

#include <cstdio>

#include "gps/Nmea.h"

namespace qf {

namespace {

// body must end in '*': NmeaChecksum skips the '$' and stops at the '*', so the whole text can be
// passed and the digits follow directly.
std::string WithChecksum(const std::string& body) {
  char tail[8];
  std::snprintf(tail, sizeof tail, "%2.2X\r\n", NmeaChecksum(body));
  return body + tail;
}

}  // namespace

std::uint16_t SirfChecksum(std::span<const std::uint8_t> payload) {
  std::uint32_t sum = 0;
  for (std::uint8_t b : payload) sum += b;
  return static_cast<std::uint16_t>(sum & 0x7FFF);
}

std::vector<std::uint8_t> SirfFrame(std::uint8_t id, std::span<const std::uint8_t> payload) {
  // The id counts as part of the payload: 23 bytes after it give length 24, sent as 00 18.
  const std::size_t length = payload.size() + 1;
  std::vector<std::uint8_t> frame;
  frame.reserve(length + kSirfFrameOverhead);
  frame.push_back(kSirfStart1);
  frame.push_back(kSirfStart2);
  frame.push_back(static_cast<std::uint8_t>(length >> 8));
  frame.push_back(static_cast<std::uint8_t>(length));
  frame.push_back(id);
  frame.insert(frame.end(), payload.begin(), payload.end());
  // Offset 4 skips the start bytes and the length; the sum covers the id and the payload.
  std::uint16_t sum = SirfChecksum(std::span(frame).subspan(4, length));
  frame.push_back(static_cast<std::uint8_t>(sum >> 8));
  frame.push_back(static_cast<std::uint8_t>(sum));
  frame.push_back(kSirfEnd1);
  frame.push_back(kSirfEnd2);
  return frame;
}

std::string SirfBinaryCommand(std::uint32_t baud) {
  char body[48];
  std::snprintf(body, sizeof body, "$PSRF100,0,%d,8,1,0*", static_cast<int>(baud));
  return WithChecksum(body);
}

std::string SirfEnableGsaCommand() { return WithChecksum("$PSRF103,02,00,01,01*"); }

// The rate field has 16 bits, so baud must not exceed 65535; 4800 is sent as 12 C0.
std::array<std::uint8_t, 23> SirfNmeaModePayload(std::uint32_t baud) {
  return {
      0x00,  // mode
      0x01,
      0x01,  // GGA every second, checksum on
      0x00,
      0x01,  // GLL off
      0x01,
      0x01,  // GSA every second
      0x02,
      0x01,  // GSV every two seconds
      0x01,
      0x01,  // RMC every second
      0x00,
      0x01,  // VTG off
      0x00,
      0x01,  // MSS off
      0x00,
      0x00,
      0x00,
      0x00,
      0x00,
      0x00,                                  // unused
      static_cast<std::uint8_t>(baud >> 8),  // rate, big-endian 16 bits
      static_cast<std::uint8_t>(baud),
  };
}

SirfScan ScanSirfFrame(std::span<const std::uint8_t> data) {
  SirfScan scan;
  std::size_t s = 0;
  while (s + 1 < data.size() && !(data[s] == kSirfStart1 && data[s + 1] == kSirfStart2)) ++s;
  if (s + 1 >= data.size()) return scan;  // None
  scan.start = s;
  if (data.size() - s < 4) {
    scan.status = SirfScan::Incomplete;
    return scan;
  }
  const std::size_t length = (static_cast<std::size_t>(data[s + 2]) << 8) | data[s + 3];
  // Rejected before waiting for more data, as a corrupt length could otherwise hold up the scan
  // for thousands of bytes.
  if (length > kSirfMaxPayload) {
    scan.status = SirfScan::BadFrame;
    scan.consumed = s + 2;
    return scan;
  }
  const std::size_t total = s + length + kSirfFrameOverhead;
  if (total > data.size()) {
    scan.status = SirfScan::Incomplete;
    return scan;
  }
  const std::size_t sumAt = s + 4 + length;
  const std::uint16_t sent = static_cast<std::uint16_t>((data[sumAt] << 8) | data[sumAt + 1]);
  if (sent != SirfChecksum(data.subspan(s + 4, length))) {
    scan.status = SirfScan::BadFrame;
    // Skips just the start pair, so that a real frame beginning inside the rejected bytes can
    // still be found.
    scan.consumed = s + 2;
    return scan;
  }
  scan.status = SirfScan::Frame;
  scan.payloadLength = length;
  scan.consumed = total;
  return scan;
}

}  // namespace qf
