#pragma once
// What the tour writers share. A writer is a walk over one tour file: its
// constructor creates the output file, writes the header, walks the tour
// once and prepares the summary; its destructor writes the footer, closes
// the file and shows the summary unless the creator asked for quiet work.
// So a caller creates a writer and destroys it at once.
//
// The XML writers (GPX, KML, LOC) emit one waypoint element per TourRecord,
// at the position of the point before it, and only for files of version 6
// or later (older records carry no texts). Elements are assembled in a
// staging buffer and written in blocks of whole elements (a write when the
// buffer holds 256 KiB, and at the end of the walk); the texts are read
// from the walk's window where it holds them and decoded, escaped and
// encoded in one pass.
//
// A file that could not be created or written is noticed: the summary then
// becomes an error message, and Succeeded() tells callers (the bulk export,
// the tool) that it failed.
//
// The output is written aside, into a part file beside it, and takes its
// name only when complete, so that a full disk leaves no cut-short file
// under that name. It replaces an existing file of exactly that name only
// when that file is an earlier export of the same tour (it begins with the
// header this writer wrote); any other file (the file the tour was
// imported from, a file whose name differs only in case) is kept, and the
// export takes the first free name NAME-1.GPX, NAME-2.GPX, ...

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/StagingBuffer.h"
#include "platform/DeviceFile.h"
#include "platform/Text.h"
#include "tours/Tour.h"
#include "tours/TourFormat.h"
#include "tours/TourWalker.h"

namespace qf {

// The maker's web address: in the GPX creator, the KML description and,
// without its scheme, the LOC src attribute. A reserved example domain, so
// that no real site is claimed.
inline constexpr char kMakerWebAddress[] = "http://www.morvane.example";
inline constexpr char kMakerWebHost[] = "www.morvane.example";

inline constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
inline constexpr std::size_t kExportBufferBytes = 4096;
// The XML writers write their elements in blocks of at least this size.
inline constexpr std::size_t kExportBlockBytes = 256 * 1024;
// The tour description is exported with at most this many characters.
inline constexpr std::size_t kExportDescriptionChars = 2048;

// Summary texts, from the string table: the caption "Tour Export", the
// count "%ld points exported to %s!", the note "\r\n%s is another file and
// was kept." and the failure "Error while writing file %s!".
inline constexpr unsigned kExportCaptionText = 41370;
inline constexpr unsigned kExportSummaryText = 41371;
inline constexpr unsigned kExportKeptText = 41372;
inline constexpr unsigned kExportWriteErrorText = 40209;

// An altitude in centimetres as metres with two decimals: the whole metres
// truncated toward zero, a point, |e mod 100| as two digits; -99 ... -1 cm
// keep their minus sign (-50 gives "-0.50"); unknown (-100000) gives
// "-1000.00".
std::string FormatElevation(std::int32_t centimetres);

// folder + the base name of tourPath (after its last backslash, cut at its
// last '.') + extension (".GPX"). A non-empty folder without a final
// separator gets a backslash. Empty when the result would be longer than a
// device path may be.
WString ExportFileName(WStringView folder, WStringView tourPath, WStringView extension);

class TourExporter : public TourWalker {
 public:
  ~TourExporter() override;

  std::int32_t exported = 0;  // elements (TXT: point lines) written
  double lastLon = 0;         // degrees, of the last point seen
  double lastLat = 0;
  std::int32_t lastElevation = kUnknownAltitude;  // centimetres
  bool showSummary = true;
  WString summaryTitle;
  WString summaryText;

  // The output file's device path (empty for an inert writer); after Close
  // the name it was given.
  const WString& OutputPath() const { return outputPath_; }
  // The name the output was meant to have, when another file kept it.
  const WString& KeptPath() const { return keptPath_; }
  // The output was created, the tour walked and every write went through.
  bool Succeeded() const { return tour != nullptr && opened_ && walked_ && !writeFailed_; }
  // Write calls on the output so far.
  std::uint64_t Writes() const { return writes_; }
  // Writes the footer, closes the file and shows the summary (once; the
  // destructor does it when nobody did before).
  void Close();

 protected:
  // tour may be null: the writer is then inert (writes and shows nothing).
  TourExporter(Tour* exportedTour, WStringView folder, bool quiet, WStringView extension);

  // Remembers the position and altitude; writes nothing.
  void OnPoint(const TourPoint& point) override;

  bool Inert() const { return tour == nullptr; }
  // Appends to the staging buffer.
  void Put(std::string_view text) { staging_.append(text); }
  void PutF(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // printf's "%.<decimals>f" (correctly rounded, decimal point), without
  // printf's cost: coordinates are most of what the writers format.
  void PutFixed(double value, int decimals);
  // printf's "%<width>.<width>u": at least width digits, zero-padded.
  void PutNumber(std::uint32_t value, int width = 1);
  // Writes the staging buffer in one write and empties it.
  void WriteStaged();
  // After an element: writes the staging buffer once it holds a block.
  void ElementStaged() {
    if (staging_.size() >= kExportBlockBytes) WriteStaged();
  }
  // Formats one line and writes it at once.
  void WriteLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Wait cursor, exported = 0, the walk, the summary text.
  void Export();
  // The format's closing lines, written by Close.
  virtual void WriteFooter() {}
  // A text that marks an earlier export of this tour by this writer (when
  // its header varies with options, such as the GPX version): a file under
  // the output's name that holds every mark near its start is replaced.
  // Without marks, the file must begin with the header just written.
  void MarkEarlierExports(std::string text) { earlierMarks_.push_back(std::move(text)); }

  // The symbol of a record: a named symbol's own name, none for a time
  // stamp, else the name of the legacy category (none when unknown).
  static std::optional<std::string> RecordSymbol(const TourRecord& record);
  static std::optional<std::string_view> RecordSymbolName(const TourRecord& record);
  // The same as XML element text (XmlText of the code page name), null
  // when there is none; valid until the next call. The text of the last
  // symbol is kept: the records of a list mostly share one.
  const std::string* RecordSymbolXml(const TourRecord& record);
  // The name or description of the record being handled (files of version
  // 6 and later, bit set, non-zero offset, a readable block) as the text
  // block's raw text area (see AppendXmlTextFromBlock), from the walk's
  // window or read into scratch; valid until the handler returns or scratch
  // changes.
  std::optional<std::span<const std::uint8_t>> RecordNameBytes(const TourRecord& record,
                                                               std::vector<std::uint8_t>& scratch);
  std::optional<std::span<const std::uint8_t>> RecordDescriptionBytes(const TourRecord& record,
                                                                      std::vector<std::uint8_t>& scratch);
  // The tour's name and its description (at most 2048 characters).
  WString TourName() const;
  WString TourDescription() const;
  // Altitude in centimetres and speed in 0.1 km/h whatever the file's
  // version (files below version 7 store metres and km/h).
  std::int32_t AltitudeCm(const TourPoint& point) const;
  std::uint32_t SpeedTenths(const TourPoint& point) const;

  StagingBuffer staging_;

 private:
  void WriteOut(std::string_view bytes);
  // Puts the complete part file under its name (see above); false when no
  // name could be given to it.
  bool PlaceOutput();
  bool IsEarlierExport(WStringView path);
  std::optional<std::span<const std::uint8_t>> ReadRecordBytes(std::uint32_t relativeOffset,
                                                               std::vector<std::uint8_t>& scratch);

  DeviceFile output_;
  WString outputPath_;
  WString partPath_;
  WString keptPath_;
  std::uint64_t written_ = 0;      // bytes written to the output
  std::uint64_t headerBytes_ = 0;  // of them, before the walk
  std::vector<std::string> earlierMarks_;
  std::string symbolName_, symbolXml_;  // the last symbol RecordSymbolXml gave
  bool haveSymbol_ = false;
  bool opened_ = false;
  bool walked_ = false;
  bool writeFailed_ = false;
  bool finished_ = false;
  std::uint64_t writes_ = 0;
};

}  // namespace qf
