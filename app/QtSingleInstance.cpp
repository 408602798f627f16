/*
 * Lets a later start pass its command line to the instance already running, over a local socket
 * named per user. HandOver is the sending side: it connects, writes one record and waits for an
 * answer byte. Listen is the receiving side: it gathers bytes until the record is complete,
 * answers, and then calls the handler with the identifier and the data. HandOverText turns that
 * data back into text.
 */
#include "app/QtSingleInstance.h"

#include <unistd.h>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include "platform/Debug.h"

namespace qf {

namespace {

// Lowest byte first, whatever the host's byte order: 0x12345678 is written as 78 56 34 12.
void PutWord(QByteArray& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The caller makes sure that four bytes are there. The cast to an unsigned byte keeps values from
// 0x80 up from spreading their sign into the higher bytes.
std::uint32_t GetWord(const QByteArray& in, qsizetype at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[at + i])) << (8 * i);
  return v;
}

// Two words: the identifier and the number of data bytes after the header.
constexpr qsizetype kHeaderBytes = 8;

}  // namespace

QByteArray HandOverRecord(WStringView commandLine) {
  QByteArray record;
  // Counts bytes including the two of the terminator: "ab" gives (2 + 1) * 2 = 6, a record of 14
  // bytes. An empty command line sends the header alone.
  const std::uint32_t count = commandLine.empty() ? 0 : static_cast<std::uint32_t>((commandLine.size() + 1) * 2);
  PutWord(record, kCopyDataImport);
  PutWord(record, count);
  if (count != 0) {
    for (char16_t c : commandLine) {
      record.append(static_cast<char>(c & 0xFF));
      record.append(static_cast<char>(c >> 8));
    }
    record.append('\0');
    record.append('\0');
  }
  return record;
}

// The bytes 61 00 62 00 00 00 give "ab"; anything after the first zero character is ignored. An
// odd length gives an empty text.
WString HandOverText(const std::vector<std::uint8_t>& data) {
  if (data.empty() || data.size() % 2 != 0) return {};
  WString text;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) return text;
    text.push_back(c);
  }
  return {};  // no terminator: not a complete record
}

QString SingleInstance::DefaultName() {
  const QByteArray overrideName = qgetenv("QUILLFER_INSTANCE_NAME");
  if (!overrideName.isEmpty()) return QString::fromLocal8Bit(overrideName);
  // The user id keeps the instances of different users apart, since abstract socket names are not
  // tied to a user's folder.
  return QStringLiteral("quillfer-%1").arg(static_cast<qulonglong>(getuid()));
}

SingleInstance::SingleInstance(QString name) : name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

// Each wait has the full timeout, so with 1000 ms the call can take about three seconds. Both
// sides must use the abstract namespace, or they will not meet under the same name.
bool SingleInstance::HandOver(WStringView commandLine, int timeoutMs) {
  QLocalSocket socket;
  socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
  socket.connectToServer(name_);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(HandOverRecord(commandLine));
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // The answer byte says the record was taken.
  const bool taken = socket.bytesAvailable() > 0 || socket.waitForReadyRead(timeoutMs);
  socket.disconnectFromServer();
  return taken;
}

bool SingleInstance::Listen(Handler handler) {
  handler_ = std::move(handler);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::AbstractNamespaceOption);
  if (!server_->listen(name_)) {
    DebugPrint("SingleInstance: cannot listen on %s: %s", name_.toUtf8().constData(),
               server_->errorString().toUtf8().constData());
    server_.reset();
    return false;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      // The handler may run a modal box, during which the later start ends
      // and the socket disconnects: it is freed only once the handler has
      // returned.
      auto handling = std::make_shared<bool>(false);
      QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, handling] {
        if (!*handling) socket->deleteLater();
      });
      // Shared with the lambda so that it lasts between signals, as a record may arrive in pieces.
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer, handling] {
        if (*handling) return;
        buffer->append(socket->readAll());
        if (buffer->size() < kHeaderBytes) return;
        const std::uint32_t identifier = GetWord(*buffer, 0);
        const std::uint32_t count = GetWord(*buffer, 4);
        // Checked as soon as the header is there, before waiting for data of that size. The abort
        // also raises disconnected, which frees the socket.
        if (count > kMaxHandOverBytes) {
          DebugPrint("SingleInstance: record of %u bytes refused", count);
          socket->abort();
          return;
        }
        if (buffer->size() < kHeaderBytes + static_cast<qsizetype>(count)) return;
        std::vector<std::uint8_t> data(
            reinterpret_cast<const std::uint8_t*>(buffer->constData()) + kHeaderBytes,
            reinterpret_cast<const std::uint8_t*>(buffer->constData()) + kHeaderBytes + count);
        buffer->clear();
        // Answered before the handler runs; otherwise a modal box in it could outlast the sender's
        // timeout, and HandOver would return false for a record that was taken.
        socket->write("\1", 1);
        socket->flush();
        *handling = true;
        if (handler_) handler_(identifier, data);
        *handling = false;
        // A disconnect during the handler left the socket alone, so it is freed here.
        if (socket->state() != QLocalSocket::ConnectedState) socket->deleteLater();
      });
    }
  });
  return true;
}

}  // namespace qf
