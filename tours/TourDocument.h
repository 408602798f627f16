#pragma once
// Appending to a tour file. A TourDocument owns a Tour opened for appending:
// it creates or reopens the file with its header, groups points into tile
// blocks, buffers point records, writes annotation records, time marks and
// the end-of-recording summary, and keeps the running state of a recording.
//
// Recordings (a fix source given) open and close the file around every
// append; imports (no source) keep it open from creation to destruction.
//
// Crash safety: every entry reaches the file in whole writes at its end, a
// header's length word and the box are patched in place, and a file that
// was cut in the middle of an entry is cut back to its last whole entry
// before anything is appended to it again. A killed process therefore leaves
// a file its walker reads, short of the points still buffered.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "geo/Utm.h"
#include "gps/GpsFix.h"
#include "platform/DeviceClock.h"
#include "platform/Text.h"
#include "tours/RecordingStore.h"
#include "tours/Tour.h"
#include "tours/TourFormat.h"

namespace qf {

class TourMapList;

// The receiver whose current fix supplies the positions of a recording.
class FixSource {
 public:
  virtual ~FixSource() = default;
  virtual GpsFix Fix() const = 0;
};

// Called when a time mark was written (the frame redraws its tour views).
void SetTimeMarkListener(std::function<void()> listener);
// The time of the last -2 mark, shared by all documents; 0 at start.
Seconds1980 LastTimeMark();
void SetLastTimeMark(Seconds1980 time);

// The list new documents register their tours in (the program's one list);
// none installed: documents keep their tours.
TourMapList* InstalledTourMapList();
void InstallTourMapList(TourMapList* list);

inline constexpr char16_t kErrorTourName[] = u"&error";
inline constexpr char kTimeStampSymbol[] = " TimeStamp";

// Writes a TourRecord at the end of the tour's open file: the 16-byte time
// stamp when symbol is " TimeStamp", else the 48-byte named symbol (the
// name cut to 31 characters). The offsets are relative to the annotated
// point, 0 = no text. Forces the file to storage. False when the file is
// not open or the write failed.
bool AppendRecord(Tour& tour, std::string_view symbol, std::uint32_t reserved, std::uint32_t nameOffset,
                  std::uint32_t descriptionOffset);

class TourDocument {
 public:
  static constexpr std::size_t kBufferBytes = 4096;
  static constexpr std::uint32_t kTimeMarkSeconds = 600;
  static constexpr std::uint32_t kStoragePoints = 25;

  // Prepares appending to path: an existing .TUR file is reopened with its
  // header, any other target (path with the extension .TUR) is created with
  // one. With a source the recording's registry mirror is read first, and a
  // recording left there is continued in its own file. colourIndex 0...6 is
  // applied (-1 keeps the default); type is given to a file without
  // property header; noProbe skips the test whether it exists. Afterwards
  // tour is the Tour to use (possibly one already listed), or its name is
  // "&error" when the file could not be opened.
  //
  // A new target is written in place (a recording: the file is there from
  // its first point on) or aside (an import: into a part file beside the
  // target, which takes the target's place only at Commit, so that a
  // failed import leaves the previous file as it was). Aside, write
  // failures are not shown but kept for the caller (WriteFailed), who
  // reports them once.
  enum class Target { InPlace, Aside };
  TourDocument(FixSource* source, WStringView path, int colourIndex, std::uint8_t type, bool noProbe,
               Target target = Target::InPlace);
  // Continues an existing tour: appends -3, now, -5, 9 to its file.
  TourDocument(FixSource* source, Tour* continued);
  // Writes what is still buffered, closes the tour's file and frees the
  // tour when it was never handed to the list.
  ~TourDocument();
  TourDocument(const TourDocument&) = delete;
  TourDocument& operator=(const TourDocument&) = delete;

  // Takes the tour's lock, opens the file for reading and writing
  // (creating it when absent) and seeks to its end: the position, or -1
  // (lock released) when it cannot be opened.
  std::int64_t Open();
  // Closes the file and releases the lock Open took.
  void Close();

  // Appends one point: from the position arguments (the receiver's values
  // when there is a source) or from point. annotated sets bit 30 (the
  // caller appends the record next and passes flushNow); extraFlags are
  // ORed into the flags word. False when the file is not open or the
  // position is 0, 0 and not annotated.
  bool AppendPoint(std::int32_t lon, std::int32_t lat, std::int32_t altitude, std::uint32_t speed, bool annotated,
                   std::uint32_t extraFlags, const TourPoint* point, bool flushNow);
  // Writes the buffered points first, then the record (see AppendRecord).
  bool AppendRecord(std::string_view symbol, std::uint32_t reserved, std::uint32_t nameOffset,
                    std::uint32_t descriptionOffset);
  // An imported waypoint: the annotated point (from point, with extraFlags),
  // its named-symbol record and its name and description text blocks (each
  // only when not empty) in one write. The point's file offset, or 0 when
  // nothing was stored.
  std::uint32_t AppendWaypoint(const TourPoint& point, std::uint32_t extraFlags, std::string_view symbol,
                               WStringView name, WStringView description);
  // The same for a waypoint whose text blocks were written before it: the
  // record's offsets lead back to the blocks at the file positions nameAt
  // and descriptionAt (0 = no text). The point and its record go out in
  // one write; the record always holds the symbol as a named symbol.
  std::uint32_t AppendWaypointWithTextsAt(const TourPoint& point, std::uint32_t extraFlags, std::string_view symbol,
                                          std::uint32_t nameAt, std::uint32_t descriptionAt);
  // Writes the buffered points in one write (and, writing behind, all that
  // is held back, the box included), so that the file holds everything
  // given to the document. False when that failed (the points are dropped
  // and "Error while writing file %s!" is shown).
  bool Flush();
  // Write-behind for an import written aside: entries are gathered in
  // memory and written in blocks of kWriteBehindBytes, block lengths are
  // patched in the gathered bytes and the header's box is written once per
  // block, instead of three system calls per waypoint. Only for importers
  // that reach the file through the document alone (or call Flush before
  // they touch it). The crash rule is the part file's: an import that dies
  // leaves the previous list as it was and a part file that the next
  // import of that list removes; the source is untouched and can be read
  // again. No effect on a recording or a document written in place.
  static constexpr std::size_t kWriteBehindBytes = 64 * 1024;
  void EnableWriteBehind();
  // A text block at the end of the file (AppendText with point offset 0):
  // its file position, 0 when it could not be stored. Writing behind, it
  // joins the gathered bytes.
  std::uint32_t AppendTextBlock(std::int32_t tag, WStringView text);
  // A write to the tour file failed since the document was created. In
  // place the first failure is shown ("Error while writing file %s!"),
  // later ones are not.
  bool WriteFailed() const { return writeFailed_; }
  // For a caller that wrote to the tour's file itself: that write failed.
  void ReportWriteError();
  // The target is being written aside (until Commit or Discard).
  bool WritesAside() const { return !partPath_.empty(); }
  // Aside: writes what is buffered, forces the part file to storage and
  // puts it in the target's place (the file stays open). False when a
  // write had failed or the replacement fails; the part file is then
  // removed and the target left as it was. True when not aside.
  bool Commit();
  // Aside: closes and removes the part file; the target stays as it was.
  void Discard();
  // The tour's properties (colour, visibility, date) into its file. Aside
  // they go into the part file's header: the target is neither read nor
  // written before the part replaces it.
  void SaveProperties();
  // Ends the recording: with a source a final point from the fix and the
  // -1 summary; the registry mirror is cleared.
  void Finish();

  // The offset of the current block header (RepairBlocks' result for a
  // continued recording), so that the next block patches its length.
  void SetBlockStart(std::uint32_t offset) { blockStart_ = offset; }
  std::uint32_t BlockStart() const { return blockStart_; }

  Tour* tour = nullptr;
  RecordingState recording;
  bool existing = false;
  bool started = false;
  bool timeMarks = true;
  // Bulk appends (imports): the file is not forced to storage every 25
  // points and after every record but once, when the document goes.
  bool syncAtEnd = false;
  WString basePath;

  FixSource* Source() const { return source_; }
  // The document still owns its tour (it is in no list).
  bool OwnsTour() const { return owned_ != nullptr; }
  // Hands the tour over to the caller (who keeps or lists it).
  Tour* ReleaseTour();
  // Words waiting in the buffer.
  std::size_t BufferedWords() const { return used_; }

  struct Stats {
    std::uint64_t writes = 0;          // write calls on the tour file
    std::uint64_t storageFlushes = 0;  // forced to storage
  };
  const Stats& stats() const { return stats_; }

 private:
  void Init();
  void Start();
  void OpenTarget();
  void Register();
  void Fail();
  bool WriteEnd(const std::uint8_t* data, std::size_t size);
  // The buffered points to the end of the file (writing behind: to the
  // gathered bytes).
  bool WriteBuffered();
  // The offset the next entry goes to.
  std::uint64_t EndOffset();
  // Overwrites bytes already given to the document (in the gathered bytes
  // when they are still there).
  bool PatchAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size);
  // Writing behind: the gathered bytes and a grown box to the file.
  bool DrainPending();
  bool WriteWords(std::initializer_list<std::uint32_t> words);
  bool SyncFile();
  void StartBlock(const TourBox& tile, std::int32_t lon, std::int32_t lat);
  bool EnsureSection();
  void SaveCounters();
  bool IsRecording() const { return source_ != nullptr; }
  bool BulkAppends() const { return syncAtEnd && source_ == nullptr; }
  std::uint32_t WriteWaypoint(const TourPoint& point, std::uint32_t extraFlags, std::string_view symbol,
                              WStringView name, WStringView description, std::uint32_t nameAt,
                              std::uint32_t descriptionAt);
  void StartWriteback(std::uint64_t end);

  FixSource* source_ = nullptr;
  std::unique_ptr<Tour> owned_;
  std::uint32_t blockStart_ = 0;
  TourBox tile_;  // empty: the next point starts a block
  bool haveTile_ = false;
  std::array<std::uint8_t, kBufferBytes> buffer_{};
  std::size_t used_ = 0;  // words
  int openDepth_ = 0;     // Open calls that hold the lock
  // An existing file this document has not yet marked its section in.
  bool needsSection_ = false;
  TourMapList* markedIn_ = nullptr;  // the list that holds the tour as in use
  cUTM utm_;
  Stats stats_;
  // The bytes of one waypoint entry, kept between appends (an import
  // writes thousands of them).
  std::vector<std::uint8_t> entry_;
  // Bulk appends: the file data below this offset has been handed to the
  // system's writeback, so that the sync at the end has little left to do.
  std::uint64_t writebackFrom_ = 0;
  bool aside_ = false;  // a new target is written into a part file
  bool writeBehind_ = false;
  std::vector<std::uint8_t> pending_;  // gathered bytes, from file offset pendingAt_
  std::uint64_t pendingAt_ = 0;
  bool endKnown_ = true;  // pendingAt_ is the file's end (false after a Flush)
  bool boxDirty_ = false;  // the box grew since it was last written
  WString partPath_;    // that part file, until Commit or Discard
  bool writeFailed_ = false;
};

// Makes the end of a file left by an interrupted write whole again, so that
// appending after it is safe: a cut-short point, record or tag is cut off
// (when the cut part is no longer than one buffered write); a cut-short
// text block is padded with zeros to its stated length. A file that is no
// tour file, or whose unreadable tail is longer, is left alone.
struct TailRepair {
  std::uint64_t cut = 0;                   // bytes removed
  std::uint64_t padded = 0;                // zero bytes added
  std::uint64_t unreadable = 0;            // bytes left that the walk cannot read
  FileError writeError = FileError::None;  // a cut or pad that failed (read-only, disk full)
};
inline constexpr std::uint64_t kMaxTornTailBytes = 8192;
TailRepair RepairTail(Tour& tour);

// Rewrites the file in format version 9, keeping the old file as
// path + "_old". The new file is written aside (a part file beside it) and
// renamed into place when complete. Not ok when the file is no tour file
// (or only its start tag), the old copy cannot be made (one exists
// already, or the folder is read-only) or the new file cannot be written
// (a full disk); the original is then left as it was and error says what
// failed.
struct ConvertResult {
  bool ok = false;
  std::uint32_t points = 0;
  std::uint32_t fromVersion = 0;  // the last version record of the old file
  WString oldPath;
  std::string error;  // why not, for messages
};
ConvertResult ConvertTourFile(WStringView path);
// The synthesised point times of converted old files: 841320537
// (2006-08-29 12:08:57) at start, 3 s further per converted point.
Seconds1980& ConverterTimeCounter();

// Repairs the length words of the block headers after an interrupted
// recording and returns the offset of the last block header (0 when there
// is none). A cut-short entry at the end is repaired first (RepairTail).
struct BlockRepair {
  std::uint32_t headerOffset = 0;
  std::uint32_t oldLength = 0;
  std::uint32_t newLength = 0;
};
struct RepairReport {
  std::uint32_t blocks = 0;
  std::vector<BlockRepair> repaired;
  std::vector<BlockRepair> failed;  // length words that could not be written
  TailRepair tail;
  bool readable = false;  // the file was walked
  // Why a needed change could not be written; None when all were.
  FileError writeError = FileError::None;
};
std::uint32_t RepairBlocks(Tour& tour, RepairReport* report = nullptr);

}  // namespace qf
