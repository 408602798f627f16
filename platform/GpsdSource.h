#pragma once
// The GPS Intermediate Driver's ports ("GPD0:", "GPD1:", ...) on Linux: a
// connection to gpsd, the Linux GPS multiplexer, in raw NMEA watch mode.
// Every GPDn: port reads the same gpsd, which mixes all the receivers it
// serves. gpsd's own JSON reports (one object a line) are dropped, so the
// reader sees what a serial receiver would send.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/PortStream.h"
#include "platform/Text.h"

namespace qf {

// Text that the driver key of such a port contains, as on the handheld.
inline constexpr char16_t kGpsIntermediateDriverKeyText[] = u"GPS Intermediate Driver";

// "GPD" (any case) followed by a number and ':'.
bool IsGpsdPortName(WStringView portName);

struct GpsdEndpoint {
  std::string host = "127.0.0.1";
  std::uint16_t port = 2947;
};

// The endpoint GPDn: ports connect to; the settings set it at start-up.
void SetGpsdEndpoint(const GpsdEndpoint& endpoint);
GpsdEndpoint CurrentGpsdEndpoint();

// The watch request sent after connecting.
inline constexpr char kGpsdWatchRequest[] = "?WATCH={\"enable\":true,\"nmea\":true}\n";

class GpsdSource final : public FdStream {
 public:
  // Connects (waiting at most connectTimeoutMs, or until the wake-up) and
  // sends the watch request; null when gpsd cannot be reached.
  static std::unique_ptr<GpsdSource> Connect(const GpsdEndpoint& endpoint, const WakeEvent& wake,
                                             int connectTimeoutMs = 3000);

  // Receiver commands are not passed on: gpsd shares the receiver with
  // other programs and reads its own protocol on this connection. Accepts
  // and drops them.
  bool Write(const std::uint8_t* data, std::size_t size) override;

 protected:
  std::size_t Filter(std::uint8_t* buffer, std::size_t size) override;

 private:
  GpsdSource(int fd, const WakeEvent& wake) : FdStream(fd, wake) {}

  bool atLineStart_ = true;
  bool inReport_ = false;  // inside a JSON line, dropped up to its LF
};

}  // namespace qf
