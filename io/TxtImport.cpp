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

bool TxtLineReader::Fill() {
  // Keep at least one window ahead, so that every line sees the same 256
  // bytes a read at its position would return.
  if (end_ - begin_ >= kWindowBytes || atEof_) return end_ > begin_;
  std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  while (end_ < buffer_.size() && !atEof_) {
    std::size_t got = 0;
    if (!file_.Read(buffer_.data() + end_, buffer_.size() - end_, &got) || got == 0) {
      atEof_ = true;
      break;
    }
    end_ += got;
  }
  return end_ > begin_;
}

std::optional<std::string_view> TxtLineReader::Next() {
  if (ended_ || !Fill()) {
    ended_ = true;
    return std::nullopt;
  }
  const std::size_t window = std::min(kWindowBytes, end_ - begin_);
  const char* start = buffer_.data() + begin_;
  const char* lineEnd = std::find_if(start, start + window, IsLineEnd);
  const std::size_t length = static_cast<std::size_t>(lineEnd - start);
  if (length >= window || length >= kWindowBytes - 1) {
    ended_ = true;
    return std::nullopt;
  }
  std::size_t used = length + 1;
  if (used < window && IsLineEnd(start[used])) ++used;
  begin_ += used;
  consumed_ += used;
  return std::string_view(start, length);
}

// --- fields --------------------------------------------------------------------------

int ScanTxtLine(std::string_view line, TxtFields& fields) {
  char text[TxtLineReader::kWindowBytes];
  const std::size_t length = std::min(line.size(), sizeof text - 1);
  std::memcpy(text, line.data(), length);
  text[length] = '\0';

  // Every text conversion is bounded by its buffer: a line holds at most
  // 255 bytes, so no field can be longer.
  char separator[TxtLineReader::kWindowBytes];
  char symbol[TxtLineReader::kWindowBytes] = "";
  char name[TxtLineReader::kWindowBytes] = "";
  const locale_t previous = uselocale(NumericLocale());
  const int n = std::sscanf(text,
                            "%lf%255[,;:/ ]%lf%255[,;:/ ]%lf%255[,;:/ ]%lf%255[,;:/ ]"
                            "%d%255[,;:/ ]%d%255[,;:/ ]%d%255[,;:/ ]%d%255[,;:/ ]%d%255[,;:/ ]%d%255[,;:/ ]"
                            "%255[^,;:/]%255[,;:/ ]%255[^,;:/]",
                            &fields.latitude, separator, &fields.longitude, separator, &fields.elevation, separator,
                            &fields.speed, separator, &fields.year, separator, &fields.month, separator,
                            &fields.day, separator, &fields.hour, separator, &fields.minute, separator,
                            &fields.second, separator, symbol, separator, name);
  uselocale(previous);
  fields.symbol = n > kTxtWaypointConversions ? symbol : "";
  if (n >= kTxtNameConversions) fields.name = name;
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
  while (const std::optional<std::string_view> line = reader.Next()) {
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
    if (n >= kTxtNameConversions) {
      PointRef ref;
      ref.tour = &tour;
      ref.offset = pointOffset;
      ref.symbol = fields.symbol.substr(0, 31);
      PoiStore::Instance().CreatePoi(ref, FromCodePage(fields.name), u"");
    }
  }
}

}  // namespace qf
