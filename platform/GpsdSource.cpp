/*
 * Turns a gpsd connection into a stream of NMEA bytes. Connect tries the addresses of the endpoint
 * in turn through ConnectOne, then sends the watch request with the base class's Write, because
 * the override here drops what it is given. From then on FdStream's Read hands each chunk to
 * Filter, which cuts out the JSON lines.
 */
#include "platform/GpsdSource.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/Installed.h"

namespace qf {

namespace {

InstalledValue<GpsdEndpoint>& Endpoint() {
  static InstalledValue<GpsdEndpoint> endpoint;
  return endpoint;
}

// A non-blocking connect bounded by the time-out and the wake-up.
int ConnectOne(const addrinfo* ai, const WakeEvent& wake, int timeoutMs) {
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return -1;
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  pollfd p[2] = {{fd, POLLOUT, 0}, {wake.fd(), POLLIN, 0}};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Worked out again on each pass, so interrupted polls do not lengthen the wait.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    int r = poll(p, 2, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    // The wake-up wins even when the connection completes at the same moment.
    if (r <= 0 || (p[1].revents & POLLIN)) break;
    int error = 0;
    socklen_t len = sizeof error;
    // Becoming writable only shows that the attempt has ended; SO_ERROR tells whether it
    // succeeded.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) return fd;
    break;
  }
  close(fd);
  return -1;
}

}  // namespace

bool IsGpsdPortName(WStringView name) {
  if (name.size() < 5 || name.back() != u':') return false;
  if (!EqualsNoCase(name.substr(0, 3), u"GPD")) return false;
  // The digits lie between "GPD" and the colon: "GPD12:" has 6 characters, so 2 are checked from
  // position 3.
  for (char16_t c : name.substr(3, name.size() - 4))
    if (c < u'0' || c > u'9') return false;
  return true;
}

void SetGpsdEndpoint(const GpsdEndpoint& endpoint) { Endpoint().Set(endpoint); }

GpsdEndpoint CurrentGpsdEndpoint() { return Endpoint().Get(); }

std::unique_ptr<GpsdSource> GpsdSource::Connect(const GpsdEndpoint& endpoint, const WakeEvent& wake,
                                                int connectTimeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::string service = std::to_string(endpoint.port);
  if (getaddrinfo(endpoint.host.c_str(), service.c_str(), &hints, &list) != 0) return nullptr;
  int fd = -1;
  // Stops at the first address that connects or once the wake-up is signalled; each attempt has
  // its own time-out.
  for (const addrinfo* ai = list; ai && fd < 0 && !wake.Signaled(); ai = ai->ai_next)
    fd = ConnectOne(ai, wake, connectTimeoutMs);
  freeaddrinfo(list);
  if (fd < 0) return nullptr;
  // The source owns fd from here, so a failed request closes it through the destructor.
  std::unique_ptr<GpsdSource> source(new GpsdSource(fd, wake));
  const auto* request = reinterpret_cast<const std::uint8_t*>(kGpsdWatchRequest);
  if (!source->FdStream::Write(request, sizeof kGpsdWatchRequest - 1)) return nullptr;
  return source;
}

bool GpsdSource::Write(const std::uint8_t*, std::size_t) { return true; }

// Compacts the buffer in place and returns the bytes kept: "{a}", LF, "$G" becomes "$G" with size
// 2. The two flags live in the object because a report can be split between reads. A brace in the
// middle of a line does not start a report.
std::size_t GpsdSource::Filter(std::uint8_t* buffer, std::size_t size) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t c = buffer[i];
    if (atLineStart_ && c == '{') inReport_ = true;
    atLineStart_ = c == '\n';
    if (inReport_) {
      if (c == '\n') inReport_ = false;
      continue;
    }
    buffer[kept++] = c;
  }
  return kept;
}

}  // namespace qf
