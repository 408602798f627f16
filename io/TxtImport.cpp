#include "io/TxtImport.h"

#include <locale.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "geo/Geo.h"
#include "pois/PoiStore.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"

namespace qf {

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Numbers in the file always use a decimal point, whatever locale the
// program runs in.
locale_t NumericLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// Imports run below the user interface's priority (level 5 of the
// device's 0-7, where 3 is normal).
void LowerThreadPriority() {
  const id_t thread = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, thread);
  if (errno == 0) setpriority(PRIO_PROCESS, thread, std::min(nice + 2, 19));
}

}  // namespace

// --- lines ---------------------------------------------------------------------------

TxtLineReader::TxtLineReader(DeviceFile& file) : file_(file), buffer_(64 * 1024) {}

bool TxtLineReader::ReadMore() {
  // Room first: what was consumed goes, and a line longer than the buffer
  // grows it (up to the longest line read whole).
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(std::min(buffer_.size() * 2, kMaxLineBytes + 2));
  if (end_ == buffer_.size() || atEof_) return false;
  std::size_t got = 0;
  if (!file_.Read(buffer_.data() + end_, buffer_.size() - end_, &got) || got == 0) {
    atEof_ = true;
    return false;
  }
  end_ += got;
  return true;
}

std::optional<std::string_view> TxtLineReader::Next() {
  while (!ended_) {
    // The line end, reading on until one is found or the line is too long
    // to be read whole.
    std::size_t searched = begin_;
    std::size_t lineEnd = end_;
    for (;;) {
      const char* found = std::find_if(buffer_.data() + searched, buffer_.data() + end_, IsLineEnd);
      lineEnd = static_cast<std::size_t>(found - buffer_.data());
      if (lineEnd < end_ || lineEnd - begin_ > kMaxLineBytes) break;
      const std::size_t offset = lineEnd - begin_;
      if (!ReadMore()) break;
      searched = begin_ + offset;
    }
    if (lineEnd - begin_ > kMaxLineBytes) {
      // Longer than any line read whole: skipped up to its line end, and
      // the reading goes on after it.
      SkipLongLine();
      continue;
    }
    if (lineEnd >= end_) {
      // The file ended inside this line: a last line without a line end is
      // not read.
      ended_ = true;
      return std::nullopt;
    }
    // A CR or LF right after the line end belongs to it.
    if (lineEnd + 1 >= end_) {
      const std::size_t offset = lineEnd - begin_;
      ReadMore();
      lineEnd = begin_ + offset;
    }
    std::size_t used = lineEnd - begin_ + 1;
    if (begin_ + used < end_ && IsLineEnd(buffer_[begin_ + used])) ++used;
    const std::string_view line(buffer_.data() + begin_, lineEnd - begin_);
    begin_ += used;
    consumed_ += used;
    return line;
  }
  return std::nullopt;
}

void TxtLineReader::SkipLongLine() {
  for (;;) {
    char* start = buffer_.data() + begin_;
    const char* found = std::find_if(start, buffer_.data() + end_, IsLineEnd);
    consumed_ += static_cast<std::size_t>(found - start);
    begin_ = static_cast<std::size_t>(found - buffer_.data());
    if (begin_ < end_) break;
    if (!ReadMore()) {
      ended_ = true;
      return;
    }
  }
  // The line end itself (and a CR or LF right after it).
  std::size_t used = 1;
  if (begin_ + 1 >= end_) ReadMore();
  if (begin_ + used < end_ && IsLineEnd(buffer_[begin_ + used])) ++used;
  begin_ += used;
  consumed_ += used;
}

// --- fields --------------------------------------------------------------------------

namespace {

bool IsTextSeparator(char c) { return c == ',' || c == ';' || c == ':' || c == '/'; }

// One text of a line from at: up to the next separator that is not
// escaped (or the end when toEnd), escapes decoded. at ends on the
// separator (or the end).
std::string ReadTextField(std::string_view line, std::size_t& at, bool toEnd) {
  std::string text;
  while (at < line.size()) {
    const char c = line[at];
    if (!toEnd && IsTextSeparator(c)) break;
    if (c == '\\' && at + 1 < line.size()) {
      const char next = line[at + 1];
      if (next == 'n' || next == 'r' || next == '\\' || next == ' ' || IsTextSeparator(next)) {
        text += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        at += 2;
        continue;
      }
    }
    text += c;
    ++at;
  }
  return text;
}

// Past the blanks, one separator and the blanks after it.
void SkipSeparator(std::string_view line, std::size_t& at) {
  while (at < line.size() && line[at] == ' ') ++at;
  if (at < line.size() && IsTextSeparator(line[at])) ++at;
  while (at < line.size() && line[at] == ' ') ++at;
}

}  // namespace

std::string EscapeTxtText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\' || IsTextSeparator(c) || (c == ' ' && i == 0)) {
      // A leading blank would be taken for part of the separator.
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

int ScanTxtLine(std::string_view line, TxtFields& fields) {
  // The numbers, with the position after the seconds; the texts after them
  // are read by hand, so that a line of any length reads whole.
  const std::string text(line.substr(0, std::min(line.find('\0'), line.size())));
  char separator[256];
  int afterSeconds = -1;
  const locale_t previous = uselocale(NumericLocale());
  int n = std::sscanf(text.c_str(),
                      "%lf%255[,;:/ ]%lf%255[,;:/ ]%lf%255[,;:/ ]%lf%255[,;:/ ]"
                      "%d%255[,;:/ ]%d%255[,;:/ ]%d%255[,;:/ ]%d%255[,;:/ ]%d%255[,;:/ ]%d%n",
                      &fields.latitude, separator, &fields.longitude, separator, &fields.elevation, separator,
                      &fields.speed, separator, &fields.year, separator, &fields.month, separator, &fields.day,
                      separator, &fields.hour, separator, &fields.minute, separator, &fields.second, &afterSeconds);
  uselocale(previous);
  fields.symbol.clear();
  fields.name.clear();
  fields.description.clear();
  fields.noTime = false;
  if (n < kTxtWaypointConversions - 1 || afterSeconds < 0) return n;
  // The placeholder a writer puts in for a point without time.
  fields.noTime = fields.year == 0 && fields.month == 0 && fields.day == 0;

  const std::string_view rest = std::string_view(text).substr(static_cast<std::size_t>(afterSeconds));
  if (rest.empty() || !(rest[0] == ' ' || IsTextSeparator(rest[0]))) return n;
  ++n;  // the separator after the seconds: a waypoint
  std::size_t at = 0;
  SkipSeparator(rest, at);
  // Each text counts at its place, as one conversion and one for the
  // separator before the next: 21 symbol, 23 name, 25 description.
  fields.symbol = ReadTextField(rest, at, false);
  if (!fields.symbol.empty()) n = 21;
  if (at >= rest.size()) return n;
  n = 22;
  SkipSeparator(rest, at);
  fields.name = ReadTextField(rest, at, false);
  if (!fields.name.empty()) n = 23;
  if (at >= rest.size()) return n;
  n = 24;
  SkipSeparator(rest, at);
  // The last text runs to the line end, separators and all.
  fields.description = ReadTextField(rest, at, true);
  if (!fields.description.empty()) n = 25;
  return n;
}

TourPoint TxtPoint(const TxtFields& f) {
  TourPoint p{TourPoint::NoTime{}};
  p.lon = DegreesToGeo(f.longitude);
  p.lat = DegreesToGeo(f.latitude);
  p.altitude = TruncateToInt32(f.elevation * 100.0);
  // Kept to the record's 16 bits, as the device stored it.
  p.speed = static_cast<std::uint16_t>(TruncateToInt32(f.speed * 10.0));
  p.fixType = 0;
  p.satsUsed = 0;
  // The calendar conversion counts days per month from a table: every
  // number is kept within its range first, the year within the 32-bit
  // seconds from 1980.
  if (f.noTime) {
    p.time = kTxtNoTime;
    return p;
  }
  p.time = ToSeconds1980(std::clamp(f.year, 1980, 2115), std::clamp(f.month, 1, 12), std::clamp(f.day, 1, 31),
                         std::clamp(f.hour, 0, 23), std::clamp(f.minute, 0, 59), std::clamp(f.second, 0, 59));
  return p;
}

// --- the import ----------------------------------------------------------------------

TxtImport::TxtImport(ImportDriver& driver, std::unique_ptr<TourDocument> document, WString sourcePath)
    : Importer(driver, std::move(document), std::move(sourcePath)) {}

TxtImport::~TxtImport() { Join(); }

void TxtImport::Parse() {
  LowerThreadPriority();
  TxtReader reader(Document());
  reader.ReadAll(Source(), [this](std::uint64_t consumed) { SetProgress(consumed); });
  trackPoints_ = reader.TrackPoints();
  waypoints_ = reader.Waypoints();
}

void TxtReader::ReadAll(DeviceFile& source, const std::function<void(std::uint64_t consumed)>& progress) {
  TourDocument& document = document_;
  Tour& tour = *document.tour;
  {
    // The section of this import: creation time and format version.
    std::lock_guard<std::recursive_mutex> g(tour.lock);
    std::uint8_t words[16];
    StoreWord(words, Word(kTagStart));
    StoreWord(words + 4, NowSeconds1980());
    StoreWord(words + 8, Word(kTagVersion));
    StoreWord(words + 12, kTourVersion);
    if (!tour.fileHandle.Seek(0, SeekOrigin::End) || !tour.fileHandle.Write(words, sizeof words))
      document.ReportWriteError();
  }

  TxtLineReader reader(source);
  TxtFields fields;
  // After a failed write the list is kept as it was: the rest of the file
  // would only be read to be thrown away.
  while (!document.WriteFailed()) {
    const std::optional<std::string_view> line = reader.Next();
    if (!line) break;
    if (progress) progress(reader.Consumed());
    if (!line->empty() && line->front() == '#') continue;
    const int n = ScanTxtLine(*line, fields);
    if (n <= 0) continue;
    const TourPoint point = TxtPoint(fields);
    if (n < kTxtWaypointConversions) {
      if (document.AppendPoint(1, 1, 0, 0, false, 0, &point, false)) ++trackPoints_;
      continue;
    }
    std::lock_guard<std::recursive_mutex> g(tour.lock);
    if (!document.AppendPoint(1, 1, 0, 0, true, 0, &point, true)) continue;
    // The point was written last: its record and texts refer to it.
    const std::uint64_t end = tour.fileHandle.Size().value_or(0);
    if (end < kTourPointBytes || end - kTourPointBytes > UINT32_MAX) continue;
    const auto pointOffset = static_cast<std::uint32_t>(end - kTourPointBytes);
    if (!document.AppendRecord(fields.symbol, 0, 0, 0)) continue;
    ++trackPoints_;
    ++waypoints_;
    if (!fields.name.empty() || !fields.description.empty()) {
      PointRef ref;
      ref.tour = &tour;
      ref.offset = pointOffset;
      ref.symbol = fields.symbol.substr(0, 31);
      PoiStore::Instance().CreatePoi(ref, FromCodePage(fields.name), FromCodePage(fields.description));
    }
  }
}

}  // namespace qf
