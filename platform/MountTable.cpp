/*
 * Turns the text of a mount table into arrivals and removals of storage mounts. Read loads the
 * table and keeps the storage mounts among the points ParseMountPoints finds. Poll compares that
 * set with mounted_, the last good reading, and then replaces it. The constructor takes the first
 * reading, so mounts present by then are not reported as arrivals unless that reading failed.
 */
#include "platform/MountTable.h"

#include <fstream>

namespace qf {

namespace {

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

std::string Unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
        IsOctal(field[i + 3])) {
      // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. Values that are zero or do not fit a byte,
      // such as "\777" (511), stay as written.
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      if (value > 0 && value < 256) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

}  // namespace

std::vector<std::string> ParseMountPoints(std::string_view table) {
  std::vector<std::string> points;
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    // A last line without LF empties the table, which ends the loop.
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    auto skipBlanks = [&line] {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    // Cuts the field off the front of line but leaves the blanks after it, so skipBlanks must run
    // before each call.
    auto field = [&line]() {
      std::size_t n = 0;
      while (n < line.size() && line[n] != ' ' && line[n] != '\t' && line[n] != '\r') ++n;
      std::string_view f = line.substr(0, n);
      line.remove_prefix(n);
      return f;
    };
    skipBlanks();
    if (field().empty()) continue;
    skipBlanks();
    const std::string_view point = field();
    if (point.empty()) continue;
    points.push_back(Unescape(point));
  }
  return points;
}

bool IsStorageMount(std::string_view mountPoint) {
  // The path must be longer than the prefix, so "/mnt/" itself does not count.
  for (std::string_view prefix : {"/media/", "/run/media/", "/mnt/"})
    if (mountPoint.size() > prefix.size() && mountPoint.substr(0, prefix.size()) == prefix) return true;
  return false;
}

MountWatcher::MountWatcher(std::filesystem::path table) : table_(std::move(table)) {
  if (auto now = Read()) mounted_ = std::move(*now);
}

std::optional<std::set<std::string>> MountWatcher::Read() const {
  std::ifstream in(table_, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buffer[8192];
  // The last block usually comes up short and makes read fail; gcount still tells how many bytes
  // arrived.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Too large counts as unreadable: a table cut short would make the missing mounts look
    // removed.
    if (text.size() > kMaxMountTableBytes) return std::nullopt;
  }
  std::set<std::string> storage;
  for (std::string& point : ParseMountPoints(text))
    if (IsStorageMount(point)) storage.insert(std::move(point));
  return storage;
}

std::vector<MountChange> MountWatcher::Poll() {
  auto now = Read();
  if (!now) return {};
  std::vector<MountChange> changes;
  for (const std::string& old : mounted_)
    if (now->count(old) == 0) changes.push_back({old, false});
  for (const std::string& point : *now)
    if (mounted_.count(point) == 0) changes.push_back({point, true});
  mounted_ = std::move(*now);
  return changes;
}

}  // namespace qf
