// The whole-file passes over a tour: repairing its end and its block
// lengths after an interruption, and converting it to format version 9.

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "geo/Geo.h"
#include "geo/Utm.h"
#include "platform/Debug.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "tours/TourDocument.h"
#include "tours/TourWalker.h"

namespace qf {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The walker cannot reach entries beyond 32-bit offsets; such a file is
// never taken for a cut one.
constexpr std::uint64_t kWalkableBytes = UINT32_MAX - 4ull * TourWalker::kLookAheadWords;

// Reopens the tour's file as it was before a pass that closed it.
void Reopen(Tour& tour, bool wasOpen) {
  if (wasOpen && !tour.fileHandle.IsOpen()) tour.fileHandle = OpenTourFile(tour.path, FileOpen::ReadWrite);
  if (!wasOpen) tour.fileHandle.Close();
  if (tour.fileHandle.IsOpen()) tour.fileHandle.Seek(0, SeekOrigin::End);
}

// Why the file cannot be written: the reason opening it for writing fails
// (a read-only file: a descriptor opened for reading only just fails with
// "bad descriptor"), else the failure seen.
FileError WriteFailure(const Tour& tour, FileError seen) {
  FileError error = FileError::None;
  DeviceFile probe = Files().Open(tour.path, FileOpen::ReadWrite, &error);
  return probe.IsOpen() ? seen : error;
}

class BlockRepairWalker : public TourWalker {
 public:
  BlockRepairWalker(Tour* t, RepairReport& report) : TourWalker(t), report_(report) {}
  std::uint32_t lastHeader = 0;

 protected:
  std::uint32_t OnBlock(const BlockHeader& header, std::uint32_t offset) override {
    ++report_.blocks;
    if (haveHeader_) {
      const std::uint32_t correct = offset - lastHeader - 24;
      if (correct != storedLength_) {
        std::uint8_t b[4];
        StoreWord(b, correct);
        if (File().WriteAt(static_cast<std::uint64_t>(lastHeader) + 20, b, 4)) {
          report_.repaired.push_back({lastHeader, storedLength_, correct});
        } else {
          const FileError error = FileErrorFromErrno(errno);
          report_.failed.push_back({lastHeader, storedLength_, correct});
          if (report_.writeError == FileError::None) report_.writeError = error;
        }
      }
    }
    haveHeader_ = true;
    lastHeader = offset;
    storedLength_ = header.length;
    return 1;
  }

 private:
  RepairReport& report_;
  bool haveHeader_ = false;
  std::uint32_t storedLength_ = 0xFFFFFFFF;
};

}  // namespace

TailRepair RepairTail(Tour& tour) {
  TailRepair result;
  Guard g(tour.lock);
  const bool wasOpen = tour.fileHandle.IsOpen();
  std::uint64_t whole = 0;
  {
    TourWalker walker(&tour);
    if (!walker.Walk()) {
      Reopen(tour, wasOpen);
      return result;
    }
    whole = walker.wholeEnd;
  }
  if (!tour.fileHandle.IsOpen()) tour.fileHandle = OpenTourFile(tour.path, FileOpen::ReadWrite);
  // A file that cannot be written is still examined, so that what it
  // needs is reported.
  if (!tour.fileHandle.IsOpen()) tour.fileHandle = OpenTourFile(tour.path, FileOpen::Read);
  DeviceFile& f = tour.fileHandle;
  const std::uint64_t size = f.Size().value_or(0);
  if (whole < size && size <= kWalkableBytes) {
    const std::uint64_t torn = size - whole;
    std::uint8_t head[kTextBlockHeaderBytes] = {};
    const bool haveHead = torn >= sizeof head && f.ReadExactlyAt(whole, head, sizeof head);
    const std::int32_t tag = haveHead ? LoadInt(head) : 0;
    if (haveHead && (tag == kTagName || tag == kTagDescription) && LoadWord(head + 8) <= kMaxTextBytes) {
      // A text block cut short keeps what it has; the padding makes it
      // whole so that what is appended next is read.
      // The end the walk steps to: a damaged length that is no multiple
      // of 4 is stepped over in whole words, so padding further would
      // leave a torn tail again.
      const std::uint64_t blockEnd = whole + kTextBlockHeaderBytes + 4ull * (LoadWord(head + 8) / 4);
      if (blockEnd > size && f.SetSize(blockEnd)) {
        result.padded = blockEnd - size;
      } else {
        if (blockEnd > size) result.writeError = FileErrorFromErrno(errno);
        result.unreadable = torn;
      }
    } else if (torn <= kMaxTornTailBytes) {
      if (f.SetSize(whole)) {
        result.cut = torn;
      } else {
        result.writeError = FileErrorFromErrno(errno);
        result.unreadable = torn;
      }
    } else {
      result.unreadable = torn;
    }
    if (result.cut || result.padded)
      DebugPrint("RepairTail %s: cut %llu, padded %llu", ToUtf8(tour.path).c_str(),
                 static_cast<unsigned long long>(result.cut), static_cast<unsigned long long>(result.padded));
  }
  Reopen(tour, wasOpen);
  return result;
}

std::uint32_t RepairBlocks(Tour& tour, RepairReport* report) {
  RepairReport local;
  RepairReport& r = report ? *report : local;
  r = RepairReport{};
  Guard g(tour.lock);
  const bool wasOpen = tour.fileHandle.IsOpen();
  tour.fileHandle.Close();
  r.tail = RepairTail(tour);
  std::uint32_t last = 0;
  {
    BlockRepairWalker walker(&tour, r);
    r.readable = walker.Walk();
    last = walker.lastHeader;
  }
  if (r.tail.writeError != FileError::None && r.writeError == FileError::None) r.writeError = r.tail.writeError;
  if (r.writeError != FileError::None) r.writeError = WriteFailure(tour, r.writeError);
  Reopen(tour, wasOpen);
  return last;
}

// --- conversion -------------------------------------------------------------------

Seconds1980& ConverterTimeCounter() {
  static Seconds1980 counter = 841320537;
  return counter;
}

namespace {

// The converted file, written in large pieces; words already written can
// still be patched.
class Output {
 public:
  explicit Output(DeviceFile& file) : file_(file) { buffer_.reserve(kPiece); }

  std::uint64_t Position() const { return written_ + buffer_.size(); }
  void Bytes(const std::uint8_t* data, std::size_t size) {
    buffer_.insert(buffer_.end(), data, data + size);
    if (buffer_.size() >= kPiece) Flush();
  }
  void Words(std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t w : words) {
      std::uint8_t b[4];
      StoreWord(b, w);
      Bytes(b, 4);
    }
  }
  void Patch(std::uint64_t offset, std::uint32_t word) {
    if (offset >= written_) {
      StoreWord(buffer_.data() + (offset - written_), word);
      return;
    }
    std::uint8_t b[4];
    StoreWord(b, word);
    ok_ = file_.WriteAt(offset, b, 4) && ok_;
  }
  void Flush() {
    if (buffer_.empty()) return;
    ok_ = file_.Write(buffer_.data(), buffer_.size()) && ok_;
    written_ += buffer_.size();
    buffer_.clear();
  }
  bool ok() const { return ok_; }

 private:
  static constexpr std::size_t kPiece = 1 << 16;
  DeviceFile& file_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t written_ = 0;
  bool ok_ = true;
};

// Walks the old file in its own layout and writes every entry in version 9.
// Points are held back until it is known whether a record follows them:
// deleted records are dropped, and a point keeps bit 30 only with a record.
// Text blocks are copied unchanged; the offsets that point at them (records'
// relative ones, the header's absolute description pointer) are set to
// where the blocks land in the new file once all of them are placed.
class ConvertingWalker : public TourWalker {
 public:
  ConvertingWalker(Tour* t, Output& out) : TourWalker(t), out_(out) {}

  std::uint32_t converted = 0;
  std::uint32_t lastVersion = 0;
  bool startedWithStartTag = false;  // the first entry written was the start tag

  void Finish() {
    FlushPending();
    RescueUnwalkedBlocks();
    for (const Reference& ref : references_) {
      std::uint32_t value = 0;
      if (auto it = blocks_.find(ref.oldTarget); it != blocks_.end()) {
        const std::uint64_t target = it->second;
        value = ref.absolute ? static_cast<std::uint32_t>(target) : static_cast<std::uint32_t>(target - ref.newPoint);
      }
      out_.Patch(ref.wordOffset, value);
    }
  }

 protected:
  void OnPoint(const TourPoint& p) override {
    TourWalker::OnPoint(p);
    FlushPending();
    if (!versionWritten_) {
      // The old file's points may come before any version record (they are
      // read in the walk's start layout); the new ones need the record that
      // says they are version 9.
      out_.Words({Word(kTagVersion), kTourVersion});
      versionWritten_ = true;
    }
    TourPoint q = p;
    const std::uint32_t number = converted;
    ++converted;
    if (version < 5) {
      utm_.SetGeo(q.lat, q.lon);
      q.easting = TruncateToInt32(utm_.Easting());
      q.northing = TruncateToInt32(utm_.Northing());
      q.zone = static_cast<std::int16_t>(utm_.Zone());
      q.SetBand(utm_.Band());
    }
    if (q.IsRelocatedCopy()) {
      // The copy takes the place of its point (in every version: a -9 in
      // point position is skipped by readers).
      q.flags = number & kPointNumberMask;
    }
    q.flags &= ~(kPointRelocated | kPointAnnotated | kPointExtraWord);
    if (version < 7) {
      q.speed = static_cast<std::uint16_t>(q.speed * 10u);
      if (q.altitude != kUnknownAltitude) {
        const std::int64_t cm = static_cast<std::int64_t>(q.altitude) * 100;
        q.altitude = static_cast<std::int32_t>(std::clamp<std::int64_t>(cm, INT32_MIN + 1, INT32_MAX));
      }
      q.time = ConverterTimeCounter();
      ConverterTimeCounter() += 3;
    }
    const TourBox tile = TileOf(q.lon, q.lat);
    if (!haveTile_ || !(tile == tile_)) {
      const std::uint64_t here = out_.Position();
      if (haveTile_) out_.Patch(blockStart_ + 20, static_cast<std::uint32_t>(here - blockStart_ - 24));
      blockStart_ = here;
      tile_ = tile;
      haveTile_ = true;
      out_.Words({Word(kTagBlock), Word(tile.west), Word(tile.north), Word(tile.east), Word(tile.south), 0});
    }
    pending_ = q;
    pendingAt_ = out_.Position();
    hasPending_ = true;
    hasExtra_ = false;
    if (converted % 100 == 0) DebugPrint(".");
  }

  void OnExtraWord(std::uint32_t word) override {
    if (!hasPending_) return;
    extra_ = word;
    hasExtra_ = true;
  }

  std::uint32_t OnRecord(const TourRecord& record) override {
    const std::uint32_t length = RecordLength(record.typeWord, version);
    if (!hasPending_ || record.wordCount != length) {
      FlushPending();
      return length;
    }
    std::uint32_t words[kMaxRecordWords];
    std::copy(record.words, record.words + length, words);
    if (!RecordsHaveOffsets(version)) {
      // Without offset words in the old layout the bits mean nothing; in
      // version 9 they would announce words that are not there.
      words[0] &= ~(kRecordHasName | kRecordHasDescription);
    } else {
      const std::uint64_t recordAt = pendingAt_ + kTourPointBytes + (hasExtra_ ? 4 : 0);
      for (int slot : {RecordNameOffsetWord(words[0], version), RecordDescriptionOffsetWord(words[0], version)}) {
        if (slot < 0 || static_cast<std::uint32_t>(slot) >= length || words[slot] == 0) continue;
        references_.push_back(
            {recordAt + 4ull * static_cast<unsigned>(slot), recordOffset + words[slot], pendingAt_, false});
        words[slot] = 0;  // set when the blocks are placed
      }
    }
    pending_.flags |= kPointAnnotated;
    WritePending();
    std::uint8_t b[4 * kMaxRecordWords];
    for (std::uint32_t i = 0; i < length; ++i) StoreWord(b + 4 * i, words[i]);
    out_.Bytes(b, 4 * length);
    return length;
  }

  void OnStart(Seconds1980 time) override {
    FlushPending();
    if (out_.Position() == 0) startedWithStartTag = true;
    out_.Words({Word(kTagStart), time});
  }
  void OnTimeMark(Seconds1980 time) override {
    FlushPending();
    out_.Words({Word(kTagTimeMark), time});
  }
  void OnFixField(std::uint32_t value) override {
    FlushPending();
    out_.Words({Word(kTagFixField), value});
  }
  void OnEnd(std::uint32_t metres, std::uint32_t seconds, Seconds1980 endTime) override {
    FlushPending();
    out_.Words({Word(kTagEnd), metres, seconds, endTime});
  }
  void OnVersion(std::uint32_t newVersion) override {
    TourWalker::OnVersion(newVersion);  // the walk goes on reading the old layout
    FlushPending();
    lastVersion = newVersion;
    versionWritten_ = true;
    out_.Words({Word(kTagVersion), kTourVersion});
  }
  std::uint32_t OnBlock(const BlockHeader&, std::uint32_t) override {
    FlushPending();  // blocks are rebuilt from the points
    return 1;
  }
  std::uint32_t OnName(const TextBlockView& block) override { return CopyBlock(block); }
  std::uint32_t OnDescription(const TextBlockView& block) override { return CopyBlock(block); }

 private:
  struct Reference {
    std::uint64_t wordOffset;  // in the new file
    std::uint32_t oldTarget;   // absolute offset of the block in the old file
    std::uint64_t newPoint;    // the point the offset is relative to, in the new file
    bool absolute;
  };

  // A text a record reaches but the walk did not meet as an entry (the
  // entries before it are damaged) would be lost: it is written after the
  // last entry, as the readers read it in the old file.
  void RescueUnwalkedBlocks() {
    for (const Reference& ref : references_) {
      if (ref.absolute || blocks_.count(ref.oldTarget) != 0) continue;
      std::uint8_t head[kTextBlockHeaderBytes];
      if (!ReadAt(ref.oldTarget, head, sizeof head)) continue;
      const std::int32_t tag = LoadInt(head);
      WString text;
      if ((tag != kTagName && tag != kTagDescription) || !ReadTextBlockAt(File(), ref.oldTarget, tag, text)) continue;
      const std::uint64_t newOffset = out_.Position();
      const std::vector<std::uint8_t> block =
          EncodeTextBlock(tag, static_cast<std::uint32_t>(newOffset - ref.newPoint), text);
      out_.Bytes(block.data(), block.size());
      blocks_[ref.oldTarget] = newOffset;
    }
  }

  std::uint32_t CopyBlock(const TextBlockView& block) {
    FlushPending();
    // The words the walk steps over (a damaged length that is no multiple
    // of 4 must not shift everything after it off the word grid).
    const std::uint64_t bytes = 4 * (1 + block.Words());
    if (block.offset + bytes > FileSize() || block.offset > UINT32_MAX)
      return static_cast<std::uint32_t>(block.Words());
    const std::uint64_t newOffset = out_.Position();
    blocks_[static_cast<std::uint32_t>(block.offset)] = newOffset;
    if (block.length % 4 != 0) {
      // A damaged length: the walk steps over whole words only, while a
      // reader takes the text from the bytes after the header. Written as
      // that text in a block of whole words, it reads the same and walks.
      WString text;
      ReadTextBlockAt(File(), block.offset, block.tag, text);
      const std::vector<std::uint8_t> clean = EncodeTextBlock(block.tag, block.owner, text);
      out_.Bytes(clean.data(), clean.size());
      return static_cast<std::uint32_t>(block.Words());
    }
    std::uint8_t piece[4096];
    for (std::uint64_t done = 0; done < bytes;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, bytes - done));
      if (!ReadAt(block.offset + done, piece, n)) break;
      out_.Bytes(piece, n);
      done += n;
    }
    // The header's description pointer holds an absolute offset.
    if (block.tag == kTagDescription && block.offset == kDescriptionPointerHeaderOffset && block.length == 4 &&
        block.text.size() == 4) {
      const std::uint32_t target = LoadWord(block.text.data());
      if (target != 0) references_.push_back({newOffset + kTextBlockHeaderBytes, target, 0, true});
      out_.Patch(newOffset + kTextBlockHeaderBytes, 0);
    }
    return static_cast<std::uint32_t>(block.Words());
  }

  void WritePending() {
    std::uint8_t b[kTourPointBytes + 4];
    if (hasExtra_) pending_.flags |= kPointExtraWord;
    pending_.Encode(b);
    std::size_t n = kTourPointBytes;
    if (hasExtra_) {
      StoreWord(b + n, extra_);
      n += 4;
    }
    out_.Bytes(b, n);
    hasPending_ = false;
    hasExtra_ = false;
  }

  void FlushPending() {
    if (hasPending_) WritePending();
  }

  Output& out_;
  bool versionWritten_ = false;
  cUTM utm_;
  TourPoint pending_{TourPoint::NoTime{}};
  std::uint64_t pendingAt_ = 0;
  bool hasPending_ = false;
  std::uint32_t extra_ = 0;
  bool hasExtra_ = false;
  TourBox tile_;
  bool haveTile_ = false;
  std::uint64_t blockStart_ = 0;
  std::map<std::uint32_t, std::uint64_t> blocks_;  // old offset -> new offset
  std::vector<Reference> references_;
};

}  // namespace

namespace {

std::string Describe(WStringView path, const char* what, FileError error) {
  return std::string(what) + " " + ToUtf8(path) + ": " + FileErrorName(error);
}

}  // namespace

ConvertResult ConvertTourFile(WStringView path) {
  ConvertResult result;
  DeviceFileSystem& fs = Files();
  {
    // Only a tour file is converted; anything else stays as it is.
    FileError error = FileError::None;
    DeviceFile probe = fs.Open(path, FileOpen::Read, &error);
    std::uint8_t b[4];
    if (!probe.IsOpen()) {
      result.error = Describe(path, "cannot open", error);
      return result;
    }
    if (!probe.ReadExactlyAt(0, b, 4) || LoadInt(b) != kTagStart) {
      result.error = ToUtf8(path) + ": not a tour file";
      return result;
    }
  }
  result.oldPath = WString(path) + u"_old";
  // A copy kept from an earlier conversion is not overwritten, and the
  // original is not replaced without one.
  if (fs.Exists(result.oldPath)) {
    result.error = ToUtf8(result.oldPath) + " exists already";
    return result;
  }
  // The new file is written aside and takes the original's name only when
  // it is complete: a full disk, a read-only folder or a kill leaves the
  // original as it was.
  fs.RemoveLeftoverParts(path);  // of an interrupted conversion
  WString temp;
  FileError error = FileError::None;
  DeviceFile outFile = fs.CreatePartFile(path, &temp, &error);
  if (!outFile.IsOpen()) {
    result.error = Describe(path, "cannot create the new file beside", error);
    return result;
  }
  Output out(outFile);
  bool walked = false;
  std::uint32_t points = 0;
  bool started = false;
  {
    Tour tour(u"", WString(path));
    ConvertingWalker walker(&tour, out);
    DebugPrint("Converting");
    walked = walker.Walk();
    walker.Finish();
    points = walker.converted;
    result.fromVersion = walker.lastVersion;
    started = walker.startedWithStartTag;
    DebugPrint("\r\n%ld points converted.\r\n", static_cast<long>(points));
  }
  out.Flush();
  const bool written = out.ok() && outFile.Flush();
  const FileError writeError = written ? FileError::None : FileErrorFromErrno(errno);
  outFile.Close();
  auto fail = [&](std::string why) {
    fs.DeleteFile(temp);
    result.error = std::move(why);
    return result;
  };
  if (!walked) return fail(ToUtf8(path) + ": cannot be read");
  // A file that is only the start tag (or whose start entry is cut) would
  // become an empty file, which is no tour file.
  if (!started) return fail(ToUtf8(path) + ": no whole start entry, nothing to convert");
  if (!written) return fail(Describe(temp, "cannot write", writeError));
  if (FileStatus moved = fs.MoveFile(path, result.oldPath); !moved)
    return fail(Describe(result.oldPath, "cannot keep the original as", moved.error));
  if (FileStatus placed = fs.ReplaceFile(temp, path); !placed) {
    fs.MoveFile(result.oldPath, path);
    return fail(Describe(path, "cannot place the converted file at", placed.error));
  }
  result.ok = true;
  result.points = points;
  return result;
}

}  // namespace qf
