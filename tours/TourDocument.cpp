#include "tours/TourDocument.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include "geo/Geo.h"
#include "platform/Debug.h"
#include "platform/DeviceFileSystem.h"
#include "platform/DevicePath.h"
#include "platform/Installed.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "tours/TourMapList.h"
#include "tours/TourWalker.h"

namespace qf {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Flag bits a caller may add to a point: the others describe the layout
// that follows the point, which only the document itself decides.
constexpr std::uint32_t kCallerFlags = kPointStandAlone | kPointSegmentStart | kPointNoSatellites;

std::atomic<Seconds1980> g_lastTimeMark{0};
Installed<TourMapList>& InstalledList() {
  static Installed<TourMapList> list;
  return list;
}

std::mutex& ListenerMutex() {
  static std::mutex m;
  return m;
}
std::function<void()>& Listener() {
  static std::function<void()> listener;
  return listener;
}

bool HasTurExtension(WStringView path) { return HasExtension(path, u"TUR"); }

void ShowWriteError(WStringView path, bool fromWorker) {
  MessageBoxRequest box;
  box.text = WFormat("Error while writing file %s!", ToUtf8(path).c_str());
  box.caption = u"Tour file";
  box.icon = MessageIcon::Error;
  box.topMost = true;
  box.withoutOwner = fromWorker;
  ShowMessage(box);
}

}  // namespace

// --- hooks and process-wide values ---------------------------------------------

void SetTimeMarkListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> g(ListenerMutex());
  Listener() = std::move(listener);
}

Seconds1980 LastTimeMark() { return g_lastTimeMark.load(); }
void SetLastTimeMark(Seconds1980 time) { g_lastTimeMark.store(time); }

TourMapList* InstalledTourMapList() { return InstalledList().Get(); }
void InstallTourMapList(TourMapList* list) { InstalledList().Set(list); }

// --- records ----------------------------------------------------------------------

static bool WriteRecord(Tour& tour, std::string_view symbol, std::uint32_t reserved, std::uint32_t nameOffset,
                        std::uint32_t descriptionOffset, bool sync) {
  Guard g(tour.lock);
  if (!tour.fileHandle.IsOpen()) return false;
  const TourRecord record = symbol == kTimeStampSymbol
                                ? TourRecord::TimeStamp(NowSeconds1980(), nameOffset, descriptionOffset)
                                : TourRecord::NamedSymbol(symbol, nameOffset, descriptionOffset, reserved);
  const std::vector<std::uint8_t> bytes = record.Encoded(kTourVersion);
  if (!tour.fileHandle.Seek(0, SeekOrigin::End) || !tour.fileHandle.Write(bytes.data(), bytes.size())) return false;
  if (sync) tour.fileHandle.Flush();
  return true;
}

bool AppendRecord(Tour& tour, std::string_view symbol, std::uint32_t reserved, std::uint32_t nameOffset,
                  std::uint32_t descriptionOffset) {
  return WriteRecord(tour, symbol, reserved, nameOffset, descriptionOffset, true);
}

// --- TourDocument -------------------------------------------------------------------

void TourDocument::Init() {
  blockStart_ = 0;
  used_ = 0;
  timeMarks = true;
  existing = false;
  started = false;
  recording = RecordingState{};
  haveTile_ = false;
}

TourDocument::TourDocument(FixSource* source, WStringView path, int colourIndex, std::uint8_t type, bool noProbe,
                           Target target)
    : source_(source), aside_(target == Target::Aside && source == nullptr) {
  Init();
  if (!path.empty()) {
    if (!noProbe) {
      DeviceFile probe = OpenTourFile(path, FileOpen::ReadWrite);
      existing = probe.IsOpen();
    }
    if (!HasTurExtension(path)) existing = false;
    basePath = WithoutExtension(path);
  }
  owned_ = std::make_unique<Tour>();
  tour = owned_.get();
  if (existing) {
    tour->path = WString(path);
    if (!ReadHeader(*tour, false)) tour->type = type;
  } else {
    tour->type = type;
  }
  if (colourIndex >= 0 && colourIndex <= 6) tour->colourIndex = colourIndex;
  Start();
  Register();
}

void TourDocument::Start() {
  if (source_) {
    WString current;
    CurrentRecordingStore().Read(current, recording);
    if (!current.empty()) {
      // A recording the program did not end: continue in its own file.
      recording.active = 1;
      basePath = WithoutExtension(current);
      recording.path = current;
    } else if (!basePath.empty()) {
      // A new recording starts now; the stored counters are those of a
      // finished one (zeros).
      recording.active = 1;
      started = true;
      recording.startTime = NowSeconds1980();
      recording.distance = 0;
      recording.pointCount = 0;
      recording.path = basePath + u".TUR";
    }
    if (recording.active) OpenTarget();
  } else {
    recording.path = basePath;
    recording.startTime = NowSeconds1980();
    recording.distance = 0;
    recording.pointCount = 0;
    recording.active = 0;
    started = true;
    OpenTarget();
  }
}

void TourDocument::Fail() {
  tour->name = kErrorTourName;
  tour->fileHandle.Close();
  ShowWriteError(tour->path, source_ == nullptr);
}

void TourDocument::ReportWriteError() {
  // One message per document: a full disk fails every later write too.
  if (!writeFailed_ && !aside_) ShowWriteError(tour->path, source_ == nullptr);
  writeFailed_ = true;
}

bool TourDocument::Commit() {
  if (partPath_.empty()) return true;
  Guard g(tour->lock);
  Flush();
  if (!writeFailed_ && !SyncFile()) writeFailed_ = true;
  if (!writeFailed_ && !Files().ReplaceFile(partPath_, tour->path)) writeFailed_ = true;
  if (writeFailed_) {
    Discard();
    return false;
  }
  partPath_.clear();
  writeBehind_ = false;
  return true;
}

void TourDocument::SaveProperties() {
  Guard g(tour->lock);
  if (!WritesAside()) {
    ::qf::SaveProperties(*tour);
    return;
  }
  Flush();
  if (!tour->fileHandle.Seek(static_cast<std::int64_t>(kPropertyHeaderOffset), SeekOrigin::Begin) ||
      !WriteHeader(*tour, false, false))
    ReportWriteError();
}

void TourDocument::Discard() {
  if (partPath_.empty()) return;
  Guard g(tour->lock);
  used_ = 0;  // nothing more goes into the part file
  pending_.clear();
  boxDirty_ = false;
  writeBehind_ = false;
  tour->fileHandle.Close();
  Files().DeleteFile(partPath_);
  partPath_.clear();
}

// Appends a new section: the file's start (-3, time, property header) when
// it is empty, a continuation (-3, time) otherwise; then -5, 9. A file
// whose last entry was cut short is made whole first.
static bool WriteSection(Tour& tour, bool withHeader, std::uint64_t* writes) {
  Guard g(tour.lock);
  DeviceFile& f = tour.fileHandle;
  if (f.Size().value_or(0) > 0) RepairTail(tour);
  if (!f.IsOpen()) return false;
  const std::optional<std::uint64_t> at = f.Seek(0, SeekOrigin::End);
  if (!at) return false;
  std::uint8_t b[8];
  StoreWord(b, Word(kTagStart));
  StoreWord(b + 4, NowSeconds1980());
  bool ok = f.Write(b, 8);
  ++*writes;
  if (*at != 0) {
    ReadHeader(tour, false);
  } else if (withHeader && ok) {
    WriteHeader(tour, false, true);
    *writes += 3;
  }
  StoreWord(b, Word(kTagVersion));
  StoreWord(b + 4, kTourVersion);
  ok = f.Seek(0, SeekOrigin::End) && f.Write(b, 8) && ok;
  ++*writes;
  f.Flush();
  tour.version = kTourVersion;
  return ok;
}

void TourDocument::OpenTarget() {
  if (basePath.empty()) {
    Fail();
    return;
  }
  tour->path = basePath + u".TUR";
  CreateFolders(FolderOf(tour->path));
  const bool reopen = source_ || existing;
  if (reopen) {
    if (Open() < 0) {
      Fail();
      return;
    }
  } else if (aside_) {
    // A part file a killed import left would stay for ever.
    Files().RemoveLeftoverParts(tour->path);
    tour->fileHandle = Files().CreatePartFile(tour->path, &partPath_);
    if (!tour->fileHandle.IsOpen()) {
      Fail();
      return;
    }
  } else {
    tour->fileHandle = OpenTourFile(tour->path, FileOpen::CreateAlways);
    if (!tour->fileHandle.IsOpen()) {
      Fail();
      return;
    }
  }
  const CalendarTime now = FromSeconds1980(NowSeconds1980());
  tour->date =
      WFormat("%4.4d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d", now.year, now.month, now.day, now.hour, now.minute, now.second)
          .substr(0, kTourMapDateChars);
  tour->name = LastComponent(basePath).substr(0, kTourMapNameChars);
  tour->SetVisible(1, true);
  tour->views[0] = kTourViewId;
  tour->next = nullptr;
  // A recording always marks where it starts, also in a file that exists
  // (a file given again, or the one an interrupted recording left):
  // appending old-layout data or data after a cut-short entry would leave a
  // file its walker misreads.
  if (!existing || source_) {
    if (!WriteSection(*tour, true, &stats_.writes)) ReportWriteError();
    ++stats_.storageFlushes;
  } else {
    needsSection_ = true;
  }
  if (reopen) Close();
  // Into a part file the header was just written.
  if (!WritesAside()) ::qf::SaveProperties(*tour);
}

void TourDocument::Register() {
  if (tour->name == kErrorTourName) return;
  TourMapList* list = InstalledTourMapList();
  if (!list) return;
  TourMap* item = list->FindByPath(tour->type, tour->path);
  Tour* found = dynamic_cast<Tour*>(item);
  if (found && found != tour) {
    {
      Guard g(found->lock);
      Guard own(tour->lock);
      if (tour->fileHandle.IsOpen()) found->fileHandle = std::move(tour->fileHandle);
      if (tour->version == kTourVersion && !needsSection_) found->version = kTourVersion;
    }
    owned_.reset();
    tour = found;
  } else if (!found && (recording.active || existing || !source_)) {
    list->Add(owned_.release(), true);
  }
  if (!owned_) {
    list->SetInUse(tour, true);
    markedIn_ = list;
  }
}

TourDocument::TourDocument(FixSource* source, Tour* continued) : tour(continued), source_(source) {
  Init();
  if (!tour) return;
  basePath = WithoutExtension(tour->path);
  recording.path = tour->path;
  recording.startTime = NowSeconds1980();
  recording.distance = 0;
  recording.pointCount = 0;
  started = true;
  {
    Guard g(tour->lock);
    if (!tour->fileHandle.IsOpen()) tour->fileHandle = OpenTourFile(tour->path, FileOpen::OpenAlways);
    if (!tour->fileHandle.IsOpen()) {
      ShowWriteError(tour->path, source_ == nullptr);
      return;
    }
    if (!WriteSection(*tour, true, &stats_.writes)) ReportWriteError();
    ++stats_.storageFlushes;
    // Appends of a recording open and close the file themselves.
    if (source_) tour->fileHandle.Close();
  }
  if (source_) {
    WString ignored;
    CurrentRecordingStore().Read(ignored, recording);
    recording.active = 1;
  }
  if (TourMapList* list = InstalledTourMapList(); list && list->Contains(tour)) {
    list->SetInUse(tour, true);
    markedIn_ = list;
  }
}

TourDocument::~TourDocument() {
  // A part file nobody committed is no file of anybody's.
  if (tour) Discard();
  if (tour) {
    if (used_ > 0) {
      // Points given to the document are kept rather than dropped.
      const bool wasOpen = tour->fileHandle.IsOpen();
      if (wasOpen || Open() >= 0) {
        Flush();
        if (!wasOpen) Close();
      }
    }
    Guard g(tour->lock);
    if (syncAtEnd && !source_ && tour->fileHandle.IsOpen()) SyncFile();
    tour->fileHandle.Close();
  }
  while (openDepth_ > 0) {
    --openDepth_;
    tour->lock.unlock();
  }
  if (markedIn_ && InstalledTourMapList() == markedIn_) markedIn_->SetInUse(tour, false);
}

Tour* TourDocument::ReleaseTour() { return owned_.release(); }

std::int64_t TourDocument::Open() {
  if (!tour) return -1;
  tour->lock.lock();
  if (!tour->fileHandle.IsOpen()) tour->fileHandle = OpenTourFile(tour->path, FileOpen::OpenAlways);
  const std::optional<std::uint64_t> at =
      tour->fileHandle.IsOpen() ? tour->fileHandle.Seek(0, SeekOrigin::End) : std::nullopt;
  if (!at) {
    tour->fileHandle.Close();
    tour->lock.unlock();
    return -1;
  }
  ++openDepth_;
  return static_cast<std::int64_t>(*at);
}

void TourDocument::Close() {
  if (!tour) return;
  tour->fileHandle.Close();
  if (openDepth_ > 0) {
    --openDepth_;
    tour->lock.unlock();
  }
}

bool TourDocument::WriteEnd(const std::uint8_t* data, std::size_t size) {
  if (writeBehind_) {
    EndOffset();
    pending_.insert(pending_.end(), data, data + size);
    return pending_.size() < kWriteBehindBytes || DrainPending();
  }
  DeviceFile& f = tour->fileHandle;
  ++stats_.writes;
  return f.Seek(0, SeekOrigin::End) && f.Write(data, size);
}

void TourDocument::EnableWriteBehind() {
  if (!tour || !aside_ || source_ || !tour->fileHandle.IsOpen()) return;
  Guard g(tour->lock);
  if (!WriteBuffered()) return;
  const std::optional<std::uint64_t> end = tour->fileHandle.Seek(0, SeekOrigin::End);
  if (!end) return;
  pendingAt_ = *end;
  pending_.reserve(2 * kWriteBehindBytes);
  writeBehind_ = true;
}

std::uint64_t TourDocument::EndOffset() {
  if (writeBehind_ && !endKnown_ && pending_.empty()) {
    pendingAt_ = tour->fileHandle.Seek(0, SeekOrigin::End).value_or(pendingAt_);
    endKnown_ = true;
  }
  if (writeBehind_) return pendingAt_ + pending_.size();
  return tour->fileHandle.Seek(0, SeekOrigin::End).value_or(UINT64_MAX);
}

bool TourDocument::PatchAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  if (writeBehind_ && offset >= pendingAt_) {
    if (offset - pendingAt_ > pending_.size() || pending_.size() - (offset - pendingAt_) < size) return false;
    std::memcpy(pending_.data() + (offset - pendingAt_), data, size);
    return true;
  }
  ++stats_.writes;
  return tour->fileHandle.WriteAt(offset, data, size);
}

bool TourDocument::DrainPending() {
  if (!writeBehind_) return true;
  DeviceFile& f = tour->fileHandle;
  bool ok = true;
  if (boxDirty_) {
    ++stats_.writes;
    ok = WriteBox(*tour, f);
    boxDirty_ = false;
  }
  if (!pending_.empty()) {
    ++stats_.writes;
    const bool written = f.Seek(0, SeekOrigin::End) && f.Write(pending_.data(), pending_.size());
    ok = written && ok;
    if (written) {
      pendingAt_ += pending_.size();
      StartWriteback(pendingAt_);
    } else {
      // The part file is lost anyway: Commit will not put it in place.
      pendingAt_ = f.Size().value_or(pendingAt_);
    }
    pending_.clear();
  }
  if (!ok) ReportWriteError();
  return ok;
}

std::uint32_t TourDocument::AppendTextBlock(std::int32_t tag, WStringView text) {
  if (!tour) return 0;
  Guard g(tour->lock);
  if (!tour->fileHandle.IsOpen() || (aside_ && writeFailed_)) return 0;
  if (!writeBehind_) {
    if (!Flush()) return 0;
    return AppendText(tour->fileHandle, 0, tag, text);
  }
  if (!WriteBuffered()) return 0;
  const std::uint64_t end = EndOffset();
  if (end > UINT32_MAX) return 0;
  const std::vector<std::uint8_t> block = EncodeTextBlock(tag, static_cast<std::uint32_t>(end), text);
  if (!WriteEnd(block.data(), block.size())) return 0;
  return static_cast<std::uint32_t>(end);
}

bool TourDocument::WriteWords(std::initializer_list<std::uint32_t> words) {
  std::uint8_t b[4 * 8];
  std::size_t n = 0;
  for (std::uint32_t w : words) {
    StoreWord(b + n, w);
    n += 4;
  }
  return WriteEnd(b, n);
}

bool TourDocument::SyncFile() {
  ++stats_.storageFlushes;
  return tour->fileHandle.Flush();
}

bool TourDocument::EnsureSection() {
  if (!needsSection_) return true;
  needsSection_ = false;
  if (!DrainPending()) return false;
  return WriteSection(*tour, true, &stats_.writes);
}

bool TourDocument::Flush() {
  if (!tour) return used_ == 0;
  Guard g(tour->lock);
  const bool ok = WriteBuffered();
  if (!writeBehind_ || !tour->fileHandle.IsOpen()) return ok;
  const bool drained = DrainPending();
  // The caller may write to the file itself now: the next entry asks the
  // file where its end is.
  endKnown_ = false;
  return drained && ok;
}

bool TourDocument::WriteBuffered() {
  if (used_ == 0) return true;
  if (!tour || !tour->fileHandle.IsOpen()) return false;  // kept until the file is open again
  Guard g(tour->lock);
  DeviceFile& f = tour->fileHandle;
  const std::uint64_t before = writeBehind_ ? EndOffset() : f.Size().value_or(0);
  const std::size_t bytes = used_ * 4;
  const bool ok = WriteEnd(buffer_.data(), bytes);
  used_ = 0;
  if (ok && BulkAppends() && !writeBehind_) StartWriteback(before + bytes);
  if (!ok) {
    // A part of a write would leave a point cut short: take it back.
    if (f.Size().value_or(before) != before) f.SetSize(before);
    f.Seek(0, SeekOrigin::End);
    // A block header that went with it is gone too: the next point starts
    // a new block instead of patching a length where no header is.
    if (blockStart_ >= before) {
      blockStart_ = 0;
      haveTile_ = false;
    }
    ReportWriteError();
  }
  return ok;
}

void TourDocument::StartBlock(const TourBox& newTile, std::int32_t lon, std::int32_t lat) {
  WriteBuffered();
  DeviceFile& f = tour->fileHandle;
  const std::uint64_t end = writeBehind_ ? EndOffset() : f.Seek(0, SeekOrigin::End).value_or(0);
  if (blockStart_ != 0 && end >= blockStart_ + 24ull) {
    std::uint8_t b[4];
    StoreWord(b, static_cast<std::uint32_t>(end - blockStart_ - 24));
    if (!PatchAt(blockStart_ + 20ull, b, 4)) ReportWriteError();
  }
  const bool firstBlock = !haveTile_;
  const TourBox oldBox = tour->box;
  tile_ = newTile;
  haveTile_ = true;
  tour->box.Widen(newTile);
  // The literal tile rule leaves a point on a negative tile edge outside its
  // own tile; the box still holds every point.
  tour->box.Widen(TourBox{lon, lat, lon, lat});
  blockStart_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, UINT32_MAX));
  const std::int32_t header[] = {kTagBlock, newTile.west, newTile.north, newTile.east, newTile.south, 0};
  if (!syncAtEnd || source_) {
    WriteWords({Word(header[0]), Word(header[1]), Word(header[2]), Word(header[3]), Word(header[4]), 0});
    ++stats_.writes;
    if (!WriteBox(*tour, f)) ReportWriteError();
    f.Seek(0, SeekOrigin::End);
    return;
  }
  // Bulk appends: the header goes out with the block's first point (a
  // scattered cache list starts a block at almost every point; the buffer
  // is empty here), and the file header's box is written ahead of it only
  // when it grew (always for the document's first block).
  for (std::int32_t w : header) {
    StoreWord(buffer_.data() + used_ * 4, Word(w));
    ++used_;
  }
  if (firstBlock || !(tour->box == oldBox)) {
    if (writeBehind_) {
      boxDirty_ = true;  // written with the gathered bytes
      return;
    }
    ++stats_.writes;
    if (!WriteBox(*tour, f)) ReportWriteError();
    f.Seek(0, SeekOrigin::End);
  }
}

void TourDocument::SaveCounters() { CurrentRecordingStore().SaveCounters(&recording); }

bool TourDocument::AppendPoint(std::int32_t lon, std::int32_t lat, std::int32_t altitude, std::uint32_t speed,
                               bool annotated, std::uint32_t extraFlags, const TourPoint* point, bool flushNow) {
  if (!tour || !tour->fileHandle.IsOpen()) return false;
  // Aside, a failed write has already cost the import its target.
  if (aside_ && writeFailed_) return false;
  if (lon == 0 && lat == 0 && !annotated) return false;
  if (point) {
    lon = point->lon;
    lat = point->lat;
  }
  Guard g(tour->lock);
  if (!tour->fileHandle.IsOpen()) return false;
  EnsureSection();

  // Tiles are compared rather than tested for containment, so that a point
  // on a negative tile edge (outside its literal tile) starts one block, not
  // one per point.
  const TourBox pointTile = TileOf(lon, lat);
  if (!haveTile_ || !(pointTile == tile_)) StartBlock(pointTile, lon, lat);

  TourPoint p{TourPoint::NoTime{}};
  p.flags = (recording.pointCount & kPointNumberMask) | (extraFlags & kCallerFlags) | (annotated ? kPointAnnotated : 0);
  p.lon = lon;
  p.lat = lat;
  if (point) {
    p.altitude = point->altitude;
    p.SetWord4(static_cast<std::uint32_t>(point->speed) | 3u << 16 | static_cast<std::uint32_t>(point->satsUsed) << 24);
    p.time = point->time;
  } else {
    p.altitude = altitude;
    if (source_) {
      const GpsFix fix = source_->Fix();
      p.SetWord4((speed & 0xFFFF) | (fix.position.fixMode & 0xFFu) << 16 | (fix.position.satsUsed & 0xFFu) << 24);
      if (fix.position.satsUsed == 0) p.flags |= kPointNoSatellites;
    } else {
      p.SetWord4(speed & 0xFFFF);
    }
    p.time = NowSeconds1980();
  }
  utm_.SetGeo(lat, lon);
  p.easting = TruncateToInt32(utm_.Easting());
  p.northing = TruncateToInt32(utm_.Northing());
  p.zone = static_cast<std::int16_t>(utm_.Zone());
  p.SetBand(utm_.Band());
  p.Encode(buffer_.data() + used_ * 4);
  used_ += 9;
  if (used_ * 4 >= kBufferBytes - kTourPointBytes || flushNow) WriteBuffered();

  if (!annotated && timeMarks) {
    const Seconds1980 now = NowSeconds1980();
    if (static_cast<std::int64_t>(now) - static_cast<std::int64_t>(LastTimeMark()) > kTimeMarkSeconds) {
      WriteBuffered();
      SetLastTimeMark(now);
      if (!WriteWords({Word(kTagTimeMark), now})) ReportWriteError();
      std::function<void()> listener;
      {
        std::lock_guard<std::mutex> lg(ListenerMutex());
        listener = Listener();
      }
      if (listener) listener();
    }
    // The -4 entry follows the first point of a recording; after an
    // annotated point it would separate the point from its record.
    if (source_ && recording.pointCount == 0) {
      Flush();
      if (!WriteWords({Word(kTagFixField), 0})) ReportWriteError();
    }
  }
  // A recording is always forced out: a crash must not cost it more than
  // the buffered points.
  const bool deferSync = syncAtEnd && !source_;
  if (recording.pointCount % kStoragePoints == 0) {
    if (!deferSync) SyncFile();
    // Only a recording mirrors its counters; an import would overwrite the
    // active recording's.
    if (IsRecording()) SaveCounters();
  }
  ++recording.pointCount;
  return true;
}

bool TourDocument::AppendRecord(std::string_view symbol, std::uint32_t reserved, std::uint32_t nameOffset,
                                std::uint32_t descriptionOffset) {
  if (!tour) return false;
  Guard g(tour->lock);
  if (!tour->fileHandle.IsOpen()) return false;
  // The record must follow its point: write what is still buffered first.
  Flush();
  ++stats_.writes;
  const bool sync = !syncAtEnd || source_;
  if (sync) ++stats_.storageFlushes;
  if (WriteRecord(*tour, symbol, reserved, nameOffset, descriptionOffset, sync)) return true;
  ReportWriteError();
  return false;
}

std::uint32_t TourDocument::AppendWaypoint(const TourPoint& point, std::uint32_t extraFlags, std::string_view symbol,
                                           WStringView name, WStringView description) {
  return WriteWaypoint(point, extraFlags, symbol, name, description, 0, 0);
}

std::uint32_t TourDocument::AppendWaypointWithTextsAt(const TourPoint& point, std::uint32_t extraFlags,
                                                      std::string_view symbol, std::uint32_t nameAt,
                                                      std::uint32_t descriptionAt) {
  return WriteWaypoint(point, extraFlags, symbol, {}, {}, nameAt, descriptionAt);
}

namespace {

// A text block (EncodeTextBlock's bytes) written straight into out.
std::uint8_t* PutTextBlock(std::uint8_t* out, std::int32_t tag, std::uint32_t owner, WStringView text) {
  const std::uint32_t length = TextBlockLength(text.size());
  StoreWord(out, Word(tag));
  StoreWord(out + 4, owner);
  StoreWord(out + 8, length);
  std::uint8_t* p = out + kTextBlockHeaderBytes;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, text.data(), 2 * text.size());
  } else {
    for (std::size_t i = 0; i < text.size(); ++i) {
      p[2 * i] = static_cast<std::uint8_t>(text[i]);
      p[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
  }
  std::memset(p + 2 * text.size(), 0, length - 2 * text.size());
  return p + length;
}

std::uint32_t TextBlockBytes(WStringView text) {
  return text.empty() ? 0 : static_cast<std::uint32_t>(kTextBlockHeaderBytes + TextBlockLength(text.size()));
}

}  // namespace

std::uint32_t TourDocument::WriteWaypoint(const TourPoint& point, std::uint32_t extraFlags, std::string_view symbol,
                                          WStringView name, WStringView description, std::uint32_t nameAt,
                                          std::uint32_t descriptionAt) {
  if (!tour) return 0;
  Guard g(tour->lock);
  if (!tour->fileHandle.IsOpen() || (aside_ && writeFailed_) || !WriteBuffered()) return 0;
  // The point is encoded into the empty buffer (after a block header when
  // it starts a block) and goes out with the rest.
  if (!AppendPoint(point.lon, point.lat, point.altitude, point.speed, true, extraFlags, &point, false)) return 0;
  if (used_ * 4 < kTourPointBytes) {
    WriteBuffered();
    return 0;
  }
  DeviceFile& f = tour->fileHandle;
  const std::size_t pointBytes = used_ * 4;
  used_ = 0;
  // A block header in the buffer means the block was started for this
  // point, which left the file positioned at its end, where the header
  // goes: no need to ask for the end again.
  const bool startedBlock = pointBytes > kTourPointBytes && blockStart_ != 0;
  const std::uint64_t start = startedBlock ? blockStart_ : EndOffset();
  // Nothing of the waypoint reached the file; neither did a block header.
  auto dropped = [&] {
    if (blockStart_ >= start) {
      blockStart_ = 0;
      haveTile_ = false;
    }
    return 0u;
  };
  if (start > UINT32_MAX) return dropped();
  const std::uint64_t pointAt = start + pointBytes - kTourPointBytes;

  // Text offsets count from the point; new blocks follow the record, blocks
  // written before lie "before" the point (the offset word wraps, as its
  // readers add it modulo 2^32).
  TourRecord record = TourRecord::NamedSymbol(symbol);
  const std::size_t recordBytes = 4 * RecordLength(record.typeWord, kTourVersion);
  const std::uint32_t nameBytes = TextBlockBytes(name), descriptionBytes = TextBlockBytes(description);
  const std::uint64_t entryBytes = pointBytes + recordBytes + nameBytes + descriptionBytes;
  if (start + entryBytes > UINT32_MAX) return dropped();
  const auto here = static_cast<std::uint32_t>(pointAt);
  const std::uint32_t afterRecord = static_cast<std::uint32_t>(kTourPointBytes + recordBytes);
  record.nameOffset = nameBytes != 0 ? afterRecord : (nameAt != 0 ? nameAt - here : 0);
  record.descriptionOffset =
      descriptionBytes != 0 ? afterRecord + nameBytes : (descriptionAt != 0 ? descriptionAt - here : 0);

  entry_.resize(static_cast<std::size_t>(entryBytes));
  std::uint8_t* out = entry_.data();
  std::memcpy(out, buffer_.data(), pointBytes);
  out += pointBytes;
  out += record.Encode(out, kTourVersion);
  if (nameBytes != 0) out = PutTextBlock(out, kTagName, record.nameOffset, name);
  if (descriptionBytes != 0) PutTextBlock(out, kTagDescription, record.descriptionOffset, description);

  if (writeBehind_) {
    if (!WriteEnd(entry_.data(), entry_.size())) return 0;  // the drain failed: the import is lost
    return here;
  }
  ++stats_.writes;
  if (!f.Write(entry_.data(), entry_.size())) {
    // A waypoint cut short would leave a record without its texts.
    if (f.Size().value_or(start) != start) f.SetSize(start);
    f.Seek(0, SeekOrigin::End);
    ReportWriteError();
    return dropped();
  }
  if (BulkAppends())
    StartWriteback(start + entryBytes);
  else
    SyncFile();
  return here;
}

void TourDocument::StartWriteback(std::uint64_t end) {
  // Bulk appends hand what they wrote to the system's writeback step by
  // step, so that the storage writes while the import parses and the sync
  // at the end has little left to wait for. The first page (the header,
  // patched whenever the box grows) and the newest data (a block length
  // still to be patched) are left out: no later patch has to wait for a
  // page being written.
  constexpr std::uint64_t kPage = 4096, kStep = 2u << 20, kKeep = 256u << 10;
  writebackFrom_ = std::max(writebackFrom_, kPage);
  if (end < writebackFrom_ + kStep + kKeep) return;
  const std::uint64_t to = (end - kKeep) & ~(kPage - 1);
  tour->fileHandle.StartWriteback(writebackFrom_, to - writebackFrom_);
  writebackFrom_ = to;
}

void TourDocument::Finish() {
  if (tour) {
    Guard g(tour->lock);
    Flush();
    if (source_ && Open() >= 0) {
      const GpsFix fix = source_->Fix();
      AppendPoint(fix.position.longitude, fix.position.latitude, fix.position.altitude, fix.position.speed * 36 / 100,
                  false, 0, nullptr, true);
      const Seconds1980 now = NowSeconds1980();
      if (!WriteWords({Word(kTagEnd), DistanceWord(recording.distance), now - recording.startTime, now}))
        ReportWriteError();
      SyncFile();
      Close();
    }
  }
  recording.active = 0;
  recording.path.clear();
  if (source_) {
    CurrentRecordingStore().SavePath(u"");
    CurrentRecordingStore().SaveCounters(nullptr);
  }
}

}  // namespace qf
