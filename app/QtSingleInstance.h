#pragma once
// One running program per user. The first start listens on a local socket
// whose name carries the user id (in the abstract namespace, so a crashed
// instance leaves nothing behind); a second start connects to it, hands
// over its command line as the copy-data record and exits.
//
// The record on the socket: identifier (32-bit little-endian, 12836),
// byte count (32-bit little-endian), then that many bytes: the command line
// as UTF-16LE with its terminating NUL, or nothing for an empty command
// line. The first instance answers one byte once it has taken the record.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Text.h"

class QLocalServer;

namespace qf {

inline constexpr std::uint32_t kCopyDataImport = 12836;
// Longest record accepted: a path of the device's length with room to spare.
inline constexpr std::uint32_t kMaxHandOverBytes = 65536;

// The record of a command line (byte count 0 when it is empty).
QByteArray HandOverRecord(WStringView commandLine);
// The command line of a record's data: UTF-16LE up to the first NUL.
// Empty for no data, an odd byte count or data without its NUL.
WString HandOverText(const std::vector<std::uint8_t>& data);

class SingleInstance {
 public:
  using Handler = std::function<void(std::uint32_t identifier, const std::vector<std::uint8_t>& data)>;

  // "quillfer-<uid>", or $QUILLFER_INSTANCE_NAME when set.
  static QString DefaultName();

  explicit SingleInstance(QString name = DefaultName());
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Hands the command line to a running instance; true when one took it.
  bool HandOver(WStringView commandLine, int timeoutMs = 3000);
  // Becomes the running instance; handler runs on this thread's event loop
  // for every record a later start sends. False when the name is taken.
  bool Listen(Handler handler);

 private:
  QString name_;
  std::unique_ptr<QLocalServer> server_;
  Handler handler_;
};

}  // namespace qf
