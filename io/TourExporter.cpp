/*
 * Carries what the tour writers share: the output file, the staging buffer, access to record texts
 * and symbols, and the closing message. The constructor opens a part file next to the target.
 * Bytes reach it through WriteOut, either at once or by way of the staging buffer, and Export
 * walks the tour and writes out what is still staged. Close adds the footer, gives the part file
 * its final name or deletes it after a failure, and reports the outcome. A failed write is
 * remembered in writeFailed_ until then.
 */
#include "io/TourExporter.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdlib>
#include <limits>
#include <vector>

#include "geo/Geo.h"
#include "io/XmlText.h"
#include "platform/DeviceFileSystem.h"
#include "platform/FixedText.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "pois/PoiStore.h"

namespace qf {

std::string FormatElevation(std::int32_t centimetres) {
  // "%d.%2.2d" of e / 100 and |e mod 100|, with the sign kept for -99 ... -1.
  const std::int64_t e = centimetres;
  const std::int64_t whole = e / 100;
  const std::int64_t fraction = e < 0 ? -(e % 100) : e % 100;
  char text[24];
  char* p = text;
  // to_chars writes a bare 0 when the whole part is zero, so the sign has to be put here: -5 gives
  // "-0.05", while -1234 gets its sign from the whole part -12 and gives "-12.34".
  if (e < 0 && whole == 0) *p++ = '-';
  p = std::to_chars(p, text + sizeof text, whole).ptr;
  *p++ = '.';
  *p++ = static_cast<char>('0' + fraction / 10);
  *p++ = static_cast<char>('0' + fraction % 10);
  return std::string(text, p);
}

// The folder part is cut first, so a dot in a folder name does not count, and then the last dot of
// the name: "Alps.v2.trk" with ".gpx" gives "Alps.v2.gpx". The extension brings its own dot. An
// empty result means the path would be too long.
WString ExportFileName(WStringView folder, WStringView tourPath, WStringView extension) {
  const std::size_t slash = tourPath.find_last_of(u"\\/");
  WStringView base = slash == WStringView::npos ? tourPath : tourPath.substr(slash + 1);
  if (const std::size_t dot = base.find_last_of(u'.'); dot != WStringView::npos) base = base.substr(0, dot);
  WString path(folder);
  if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
  path += base;
  path += extension;
  if (path.size() > kMaxDevicePathChars) return {};
  return path;
}

TourExporter::TourExporter(Tour* exportedTour, WStringView folder, bool quiet, WStringView extension)
    : TourWalker(exportedTour), showSummary(!quiet) {
  staging_.reserve(kExportBufferBytes);
  // Must come before tour->path is read. An inert exporter opens no file, and WriteOut, Export and
  // Close return early for it.
  if (Inert()) return;
  outputPath_ = ExportFileName(folder, tour->path, extension);
  if (!outputPath_.empty()) {
    Files().RemoveLeftoverParts(outputPath_);
    output_ = Files().CreatePartFile(outputPath_, &partPath_);
  }
  opened_ = output_.IsOpen();
}

TourExporter::~TourExporter() { Close(); }

// Positions are kept in degrees and the elevation in centimetres, except that an unknown altitude
// keeps its marker value.
void TourExporter::OnPoint(const TourPoint& point) {
  lastLon = GeoToDegrees(point.lon);
  lastLat = GeoToDegrees(point.lat);
  lastElevation = AltitudeCm(point);
}

void TourExporter::PutF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  staging_ += FormatV(format, args);
  va_end(args);
}

void TourExporter::PutFixed(double value, int decimals) {
  char text[kFixedTextMax];
  staging_.append(text, static_cast<std::size_t>(FormatFixed(text, value, decimals) - text));
}

// Pads with zeros on the left and does not cut: 7 at width 2 gives "07", 123 stays "123".
void TourExporter::PutNumber(std::uint32_t value, int width) {
  char text[16];
  char* end = std::to_chars(text, text + sizeof text, value).ptr;
  for (auto digits = end - text; digits < width; ++digits) staging_ += '0';
  staging_.append(text, static_cast<std::size_t>(end - text));
}

void TourExporter::WriteStaged() {
  WriteOut(staging_.view());
  staging_.clear();
}

// Goes to the file at once, past the staging buffer. Bytes staged earlier would land after this
// line unless WriteStaged is called first.
void TourExporter::WriteLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string line = FormatV(format, args);
  va_end(args);
  WriteOut(line);
}

void TourExporter::WriteOut(std::string_view bytes) {
  if (Inert() || bytes.empty()) return;
  // A file that could not be opened counts as a failed write, so Close shows the error message
  // instead of the summary.
  if (!opened_) {
    writeFailed_ = true;
    return;
  }
  ++writes_;
  if (!output_.Write(bytes.data(), bytes.size())) writeFailed_ = true;
  written_ += bytes.size();
}

// Decides whether PlaceOutput may replace the file at path. With marks set, all of them must occur
// near its start; otherwise its first headerBytes_ bytes must equal those of the new part file.
// Without a header nothing can be compared and the answer is no.
bool TourExporter::IsEarlierExport(WStringView path) {
  // Exactly this name: a name that differs in case is another file.
  const ResolvedPath resolved = Files().Resolve(path);
  const WStringView given = path.substr(path.find_last_of(u'\\') + 1);
  const WStringView found = WStringView(resolved.device).substr(resolved.device.find_last_of(u'\\') + 1);
  if (!resolved || given != found || headerBytes_ == 0) return false;
  DeviceFile existing = Files().Open(path, FileOpen::Read);
  if (!existing) return false;
  if (!earlierMarks_.empty()) {
    std::string head(static_cast<std::size_t>(headerBytes_) + 1024, '\0');
    std::size_t n = 0;
    // A short read is accepted here, as an earlier export may be smaller than the buffer; the
    // marks are sought in what was read.
    if (!existing.Read(head.data(), head.size(), &n)) return false;
    head.resize(n);
    return std::all_of(earlierMarks_.begin(), earlierMarks_.end(),
                       [&](const std::string& mark) { return head.find(mark) != std::string::npos; });
  }
  // The part file is read back by name, which works because Close has flushed and closed output_
  // before PlaceOutput runs.
  DeviceFile part = Files().Open(partPath_, FileOpen::Read);
  std::string a(static_cast<std::size_t>(headerBytes_), '\0'), b(a);
  return part && existing.ReadExactly(a.data(), a.size()) && part.ReadExactly(b.data(), b.size()) && a == b;
}

// Tries "Alps.gpx", then "Alps-1.gpx" up to "Alps-99.gpx". A name held by a foreign file, or taken
// between the check and the move, leads on to the next number; another error ends the search.
// After success outputPath_ is the name used, and keptPath_ the wanted one if it had to be left
// alone.
bool TourExporter::PlaceOutput() {
  const WString wanted = outputPath_;
  const std::size_t dot = wanted.find_last_of(u'.');
  for (int n = 0; n < 100; ++n) {
    const WString candidate = n == 0 ? wanted : wanted.substr(0, dot) + WFormat("-%d", n) + wanted.substr(dot);
    if (candidate.size() > kMaxDevicePathChars) break;
    FileStatus placed = FileError::AlreadyExists;
    if (!Files().Exists(candidate)) {
      placed = Files().MoveFile(partPath_, candidate);  // never over a file that just appeared
    } else if (IsEarlierExport(candidate)) {
      placed = Files().ReplaceFile(partPath_, candidate);
    }
    if (placed) {
      outputPath_ = candidate;
      if (n > 0) keptPath_ = wanted;
      return true;
    }
    if (placed.error != FileError::AlreadyExists) break;
  }
  return false;
}

void TourExporter::Export() {
  if (Inert()) return;
  {
    WaitCursorScope wait;
    exported = 0;
    // What was written before the walk counts as the header that IsEarlierExport compares. Bytes
    // still staged at this point are not included.
    headerBytes_ = written_;
    walked_ = Walk();
    // Close writes the footer later, so the rest of the walk has to be in the file by now.
    if (!staging_.empty()) WriteStaged();
  }
  summaryTitle = LoadString(kExportCaptionText);
  summaryText = FormatText(LoadString(kExportSummaryText), {WFormat("%ld", static_cast<long>(exported)), outputPath_});
}

void TourExporter::Close() {
  if (finished_) return;
  finished_ = true;
  if (Inert()) return;
  WriteFooter();
  // Flushed before the file gets its name, so that a late write error still keeps PlaceOutput from
  // replacing an earlier export.
  if (opened_ && !output_.Flush()) writeFailed_ = true;
  output_.Close();
  if (opened_ && !writeFailed_ && !PlaceOutput()) writeFailed_ = true;
  // A part file that did not get its name is no file of anybody's.
  if (opened_ && writeFailed_) Files().DeleteFile(partPath_);
  // Export composed its summary with the wanted name; when a numbered name was used, the text is
  // made again with the real one.
  if (!keptPath_.empty()) {
    summaryText =
        FormatText(LoadString(kExportSummaryText), {WFormat("%ld", static_cast<long>(exported)), outputPath_}) +
        FormatText(LoadString(kExportKeptText), {keptPath_});
  }
  if (!showSummary) return;
  MessageBoxRequest box;
  box.caption = summaryTitle.empty() ? LoadString(kExportCaptionText) : summaryTitle;
  if (opened_ && !writeFailed_) {
    box.text = summaryText;
  } else {
    box.text = FormatText(LoadString(kExportWriteErrorText), {outputPath_});
    box.icon = MessageIcon::Error;
  }
  box.topMost = true;
  box.withoutOwner = true;
  ShowMessage(box);
}

std::optional<std::string_view> TourExporter::RecordSymbolName(const TourRecord& record) {
  if (record.IsNamedSymbol()) return record.SymbolName();
  if (record.IsTimeStamp()) return std::nullopt;
  // The category table has no default entry: an unknown code has no symbol.
  if (const char* name = PoiStore::Instance().CategoryName(record.TypeCode())) return std::string_view(name);
  return std::nullopt;
}

std::optional<std::string> TourExporter::RecordSymbol(const TourRecord& record) {
  if (const auto name = RecordSymbolName(record)) return std::string(*name);
  return std::nullopt;
}

// Remembers the last symbol, so a run of records with the same one is converted and escaped once.
// Null means no symbol. The pointer leads to a member that the next different symbol overwrites.
const std::string* TourExporter::RecordSymbolXml(const TourRecord& record) {
  const std::optional<std::string_view> name = RecordSymbolName(record);
  if (!name) return nullptr;
  if (!haveSymbol_ || *name != symbolName_) {
    symbolName_ = *name;
    symbolXml_ = XmlText(FromCodePage(*name));
    haveSymbol_ = true;
  }
  return &symbolXml_;
}

std::optional<std::span<const std::uint8_t>> TourExporter::ReadRecordBytes(std::uint32_t relativeOffset,
                                                                           std::vector<std::uint8_t>& scratch) {
  // Checked against the size of the walked file like every other read. A
  // waypoint's texts mostly follow its record: the window holds them.
  const std::uint64_t at = BlockOffset(recordOffset, relativeOffset);
  const std::uint64_t size = FileSize();
  // The first test keeps size - at from wrapping around when the offset lies beyond the end of the
  // file.
  if (at > size || size - at < kTextBlockHeaderBytes) return std::nullopt;
  std::uint8_t headCopy[kTextBlockHeaderBytes];
  std::span<const std::uint8_t> head = WindowBytes(at, kTextBlockHeaderBytes);
  if (head.empty()) {
    if (!ReadAt(at, headCopy, sizeof headCopy)) return std::nullopt;
    head = headCopy;
  }
  const std::int32_t tag = LoadInt(head.data());
  if (tag != kTagName && tag != kTagDescription) return std::nullopt;
  std::uint64_t length = LoadWord(head.data() + 8);
  // The stored length is not taken at its word: a block that claims 500 bytes with 40 left in the
  // file gives at most 40.
  length = std::min<std::uint64_t>({length, kMaxTextBytes, size - at - kTextBlockHeaderBytes});
  const auto bytes = static_cast<std::size_t>(length);
  std::span<const std::uint8_t> text = WindowBytes(at + kTextBlockHeaderBytes, bytes);
  // The result points into the window or into scratch, so it must be used before either changes.
  // An empty text is returned as an empty span, not as nullopt.
  if (text.size() == bytes) return text;
  scratch.resize(bytes);
  if (!ReadAt(at + kTextBlockHeaderBytes, scratch.data(), bytes)) return std::nullopt;
  return std::span<const std::uint8_t>(scratch.data(), bytes);
}

std::optional<std::span<const std::uint8_t>> TourExporter::RecordNameBytes(const TourRecord& record,
                                                                           std::vector<std::uint8_t>& scratch) {
  if (!RecordsHaveOffsets(version) || !record.HasName() || record.nameOffset == 0) return std::nullopt;
  return ReadRecordBytes(record.nameOffset, scratch);
}

std::optional<std::span<const std::uint8_t>> TourExporter::RecordDescriptionBytes(const TourRecord& record,
                                                                                  std::vector<std::uint8_t>& scratch) {
  if (!RecordsHaveOffsets(version) || !record.HasDescription() || record.descriptionOffset == 0) return std::nullopt;
  return ReadRecordBytes(record.descriptionOffset, scratch);
}

WString TourExporter::TourName() const { return tour ? tour->name : WString(); }

WString TourExporter::TourDescription() const {
  WString text;
  // Room for 2048 characters and the terminator.
  if (!GetDescription(tour, text, (kExportDescriptionChars + 1) * 2)) text.clear();
  return text;
}

std::int32_t TourExporter::AltitudeCm(const TourPoint& point) const {
  // The unknown marker must pass unscaled, or callers could no longer recognise it.
  if (!UsesMetricUnits(version) || point.altitude == kUnknownAltitude) return point.altitude;
  const std::int64_t cm = static_cast<std::int64_t>(point.altitude) * 100;
  // Whole metres become centimetres in 64 bits and are then limited: 30000000 m would be
  // 3000000000 cm, above the 32-bit maximum of 2147483647.
  if (cm > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (cm < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(cm);
}

std::uint32_t TourExporter::SpeedTenths(const TourPoint& point) const {
  // Metric versions hold whole units, so 12 becomes 120; the others are in tenths already.
  return UsesMetricUnits(version) ? static_cast<std::uint32_t>(point.speed) * 10 : point.speed;
}

}  // namespace qf
