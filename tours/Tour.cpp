/*
 * Reads and changes tour files in place, and keeps the Tour and TourMap objects that stand for
 * them. The header holds tagged records for properties, box and description pointer; point texts
 * are blocks appended at the end and reached through offset words in the point's record. Changed
 * texts are never rewritten where they lie: a new block is appended and the pointer turned to it.
 * Functions that work on a Tour's file take its recursive lock, so they can call one another, and
 * go through the tour's open handle or one opened for the call.
 */
#include "tours/Tour.h"

#include <algorithm>
#include <mutex>

#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "tours/RememberedTourFiles.h"
#include "tours/TourCompanions.h"

namespace qf {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

std::mutex& DeleterMutex() {
  static std::mutex m;
  return m;
}

// Read and replaced only under DeleterMutex. The callback also runs under it, and that mutex is
// not recursive, so a deleter must not call SetLegacyEntryDeleter, DeleteLegacyTourEntry or
// Tour::Rename.
LegacyEntryDeleter& Deleter() {
  static LegacyEntryDeleter deleter;
  return deleter;
}

WString Truncated(WStringView text, std::size_t chars) { return WString(text.substr(0, std::min(text.size(), chars))); }

bool IsTextTag(std::int32_t tag) { return tag == kTagName || tag == kTagDescription; }

// The file to use for an operation: the tour's open one, or a handle of
// its own opened for this call.
struct TourFileUse {
  DeviceFile own;
  DeviceFile* file = nullptr;

  // The mode matters only for a handle opened here; an open tour handle is used as it is. Because
  // file may point at own inside the same object, a TourFileUse must not be copied or moved.
  // Callers hold the tour's lock for as long as they use it.
  TourFileUse(Tour& tour, FileOpen mode) {
    if (tour.fileHandle.IsOpen()) {
      file = &tour.fileHandle;
    } else {
      own = OpenTourFile(tour.path, mode);
      if (own.IsOpen()) file = &own;
    }
  }
  explicit operator bool() const { return file != nullptr; }
};

std::uint64_t SizeOf(DeviceFile& file) { return file.Size().value_or(0); }

bool ReadWordAt(DeviceFile& file, std::uint64_t offset, std::uint32_t& word) {
  std::uint8_t b[4];
  if (!file.ReadExactlyAt(offset, b, 4)) return false;
  word = LoadWord(b);
  return true;
}

bool WriteWordAt(DeviceFile& file, std::uint64_t offset, std::uint32_t word) {
  std::uint8_t b[4];
  StoreWord(b, word);
  return file.WriteAt(offset, b, 4);
}

// Whether a header record may be written at offset: the file ends at or
// before it (a file being created) or already holds that record's tag.
bool HeaderSlotFree(DeviceFile& file, std::uint64_t offset, std::int32_t tag) {
  if (SizeOf(file) <= offset) return true;
  std::uint32_t w = 0;
  return ReadWordAt(file, offset, w) && static_cast<std::int32_t>(w) == tag;
}

// Where a point's record begins and which of its words hold the text offsets. A word index of -1
// means that this kind of record has no such text.
struct RecordSlots {
  std::uint64_t recordOffset = 0;
  std::uint32_t typeWord = 0;
  int nameWord = -1;
  int descriptionWord = -1;
};

// Locates the TourRecord of the point at pointOffset and its offset words.
bool FindRecord(DeviceFile& file, std::uint32_t pointOffset, std::uint32_t version, RecordSlots& slots) {
  std::uint32_t flags = 0;
  if (!ReadWordAt(file, pointOffset, flags)) return false;
  // The record follows the point, whose length depends on the version and on one optional extra
  // word.
  std::uint64_t at = pointOffset + 4ull * PointWords(version);
  // A first word equal to kTagRelocated is a tag, not a set of flags, so its bits must not be
  // tested for the extra word.
  if (flags != Word(kTagRelocated) && (flags & kPointExtraWord)) at += 4;
  if (!ReadWordAt(file, at, slots.typeWord)) return false;
  slots.recordOffset = at;
  slots.nameWord = RecordNameOffsetWord(slots.typeWord, version);
  slots.descriptionWord = RecordDescriptionOffsetWord(slots.typeWord, version);
  return true;
}

// Reads the text whose block lies relativeOffset bytes after the point;
// an absent or broken block reads as empty.
void ReadRelativeText(DeviceFile& file, std::uint32_t pointOffset, std::uint32_t relativeOffset, WString& text) {
  text.clear();
  if (relativeOffset == 0) return;
  if (!ReadTextBlockAt(file, BlockOffset(pointOffset, relativeOffset), 0, text)) text.clear();
}

// Replaces one text of a record: appends the new block, stores its offset,
// then marks the old block as superseded.
bool ReplaceText(DeviceFile& file, std::uint32_t pointOffset, const RecordSlots& slots, int word, std::int32_t tag,
                 const WString& text) {
  if (word < 0) return false;  // the record has no slot for this text
  const std::uint64_t slot = slots.recordOffset + 4ull * static_cast<unsigned>(word);
  std::uint32_t old = 0;
  if (!ReadWordAt(file, slot, old)) return false;
  // Offset 0 means no text, so an empty text clears the slot and appends nothing.
  std::uint32_t offset = 0;
  if (!text.empty()) {
    offset = AppendText(file, pointOffset, tag, text);
    if (offset == 0) return false;
  }
  // Until this write the record still leads to the old text, so a failed or interrupted append
  // loses nothing.
  if (!WriteWordAt(file, slot, offset)) return false;
  if (old != 0) {
    const std::uint64_t oldBlock = BlockOffset(pointOffset, old);
    std::uint32_t oldTag = 0;
    // The old offset comes from the file and may be broken. Only a block that lies inside the file
    // and carries a text tag is marked, so no other data is overwritten.
    if (oldBlock + kTextBlockHeaderBytes <= SizeOf(file) && ReadWordAt(file, oldBlock, oldTag) &&
        IsTextTag(static_cast<std::int32_t>(oldTag)))
      WriteWordAt(file, oldBlock + 4, 0);
  }
  return true;
}

}  // namespace

// --- helpers ----------------------------------------------------------------

DeviceFile OpenTourFile(WStringView path, FileOpen mode) {
  if (path.empty()) return {};
  return Files().Open(path, mode);
}

// Creates each missing level in turn: "\a/b" gives "\a", then "\a\b". Both separators count, and
// doubled ones are skipped. An empty folder succeeds without doing anything.
bool CreateFolders(WStringView folder) {
  DeviceFileSystem& fs = Files();
  WString prefix;
  std::size_t i = 0;
  bool ok = true;
  while (i < folder.size()) {
    const std::size_t end = folder.find_first_of(u"\\/", i);
    const std::size_t stop = end == WStringView::npos ? folder.size() : end;
    if (stop > i) {
      prefix += u'\\';
      prefix.append(folder.substr(i, stop - i));
      if (!fs.IsFolder(prefix)) {
        const FileStatus st = fs.CreateFolder(prefix);
        // AlreadyExists counts as success, as the folder can appear between the check and the
        // creation.
        ok = st || st == FileError::AlreadyExists;
      }
    }
    i = stop + 1;
  }
  return ok;
}

bool ReadTextBlockAt(DeviceFile& file, std::uint64_t offset, std::int32_t tag, WString& text,
                     std::size_t capacityBytes) {
  const std::uint64_t size = SizeOf(file);
  // Subtracting from the size, after checking the offset, cannot wrap around as adding to a huge
  // offset could.
  if (offset > size || size - offset < kTextBlockHeaderBytes) return false;
  std::uint8_t head[kTextBlockHeaderBytes];
  if (!file.ReadExactlyAt(offset, head, sizeof head)) return false;
  const std::int32_t found = LoadInt(head);
  // Tag 0 accepts either text tag; any other value must match exactly.
  if (tag == 0 ? !IsTextTag(found) : found != tag) return false;
  std::uint64_t bytes = LoadWord(head + 8);
  // The stored length is not taken at its word: it is cut to what the file still holds, then to
  // the caller's capacity and kMaxTextBytes. A block broken off at the end of the file thus yields
  // the part that is there.
  bytes = std::min<std::uint64_t>(bytes, size - offset - kTextBlockHeaderBytes);
  bytes = std::min<std::uint64_t>(bytes, std::min<std::size_t>(capacityBytes, kMaxTextBytes));
  std::vector<std::uint8_t> data(static_cast<std::size_t>(bytes));
  std::size_t got = 0;
  if (!data.empty() && !file.ReadAt(offset + kTextBlockHeaderBytes, data.data(), data.size(), &got)) return false;
  text = DecodeText(data.data(), got);
  // Room for the terminator of a caller's buffer of capacityBytes.
  const std::size_t maxChars = capacityBytes >= 2 ? capacityBytes / 2 - 1 : 0;
  if (text.size() > maxChars) text.resize(maxChars);
  return true;
}

WString TodayDateText() {
  const CalendarTime now = FromSeconds1980(NowSeconds1980());
  return WFormat("%4.4d/%2.2d/%2.2d", now.year, now.month, now.day);
}

WString LegacyTourEntry(WStringView tourName) { return WString(u"Tour\\") + WString(tourName); }

void SetLegacyEntryDeleter(LegacyEntryDeleter deleter) {
  std::lock_guard<std::mutex> g(DeleterMutex());
  Deleter() = std::move(deleter);
}

void DeleteLegacyTourEntry(WStringView tourName) {
  std::lock_guard<std::mutex> g(DeleterMutex());
  if (Deleter()) Deleter()(LegacyTourEntry(tourName));
}

// --- TourMap ------------------------------------------------------------------

void TourMap::SetVisible(std::uint8_t value, bool save) {
  // Only visibleSaved goes into the file, so a change without save lasts no longer than the
  // object.
  visible = value;
  if (save) visibleSaved = value;
}

void TourMap::Rename(WStringView newName) { name = Truncated(newName, kTourMapNameChars); }

// Returns the slot of the view, or -1 when both are taken by others. Attaching a view twice gives
// the same slot; 0 marks a free one.
int TourMap::AttachView(std::uint32_t id) {
  for (int i = 0; i < 2; ++i)
    if (views[i] == id) return i;
  for (int i = 0; i < 2; ++i)
    if (views[i] == 0) {
      views[i] = id;
      return i;
    }
  return -1;
}

// True when no view is left after the removal.
bool TourMap::DetachView(std::uint32_t id) {
  for (auto& v : views)
    if (v == id) v = 0;
  return !IsAttachedAny();
}

void TourMap::DetachAll() { views[0] = views[1] = 0; }

bool TourMap::IsAttached(std::uint32_t id) const { return views[0] == id || views[1] == id; }

bool TourMap::IsAttachedAny() const { return views[0] != 0 || views[1] != 0; }

bool TourMap::MoveTo(WStringView oldRoot, WStringView newRoot) {
  // Length of the part that path shares with oldRoot, compared without regard to case.
  std::size_t n = 0;
  while (n < path.size() && n < oldRoot.size() && FoldCase(path[n]) == FoldCase(oldRoot[n])) ++n;
  // Drops the last component and its separator; a text without a separator stays whole.
  auto cut = [](WStringView s) {
    const std::size_t at = s.find_last_of(u"\\/");
    return WString(at == WStringView::npos ? s : s.substr(0, at));
  };
  // With oldRoot "\Old", newRoot "\New\" and path "\Old\sub\a.TUR", the cuts leave "\New" and
  // "\sub", so the folder becomes "\New\sub\" and the file name is added below.
  WString target = cut(newRoot) + cut(WStringView(path).substr(n)) + u"\\";
  CreateFolders(target);
  const std::size_t slash = path.find_last_of(u'\\');
  target += slash == WString::npos ? path : path.substr(slash + 1);
  const bool moved = static_cast<bool>(Files().MoveFile(path, target));
  if (moved) MoveTourCompanions(path, target);
  path = target;
  return moved;
}

// --- Tour -----------------------------------------------------------------------

Tour::Tour(WStringView tourName, WStringView tourPath) {
  type = kTourMapTour;
  name = Truncated(tourName, kTourMapNameChars);
  path = Truncated(tourPath, kMaxPath);
  loaded = 1;
  date = TodayDateText();
}

Tour::~Tour() = default;

std::uint32_t Tour::Colour() const {
  // An index outside 0 to 6 means that the colour is not in the palette and stands in
  // customColour.
  if (colourIndex < 0 || colourIndex > 6) return customColour;
  return kTourColours[colourIndex];
}

// A colour found in the palette is kept as its index, any other as a custom value; Colour gives
// back the same number either way.
void Tour::SetColour(std::uint32_t value) {
  for (int i = 0; i < 7; ++i)
    if (kTourColours[i] == value) {
      colourIndex = i;
      return;
    }
  colourIndex = kCustomColourIndex;
  customColour = value;
}

void Tour::Rename(WStringView newName) {
  Guard g(lock);
  const std::size_t slash = path.find_last_of(u'\\');
  const WString folder = slash == WString::npos ? WString() : path.substr(0, slash + 1);
  const WString newPath = folder + WString(newName) + u".TUR";
  // The file moves first. If that fails, the user is told and name, path, companions and
  // remembered entry all stay as they were.
  const FileStatus moved = Files().MoveFile(path, newPath);
  if (!moved) {
    MessageBoxRequest message;
    message.text = WFormat("Error while renaming %s!", ToUtf8(path).c_str());
    message.caption = u"Error";
    message.icon = MessageIcon::Error;
    message.setForeground = true;
    message.topMost = true;
    ShowMessage(message);
    return;
  }
  // The legacy entry is filed under the old name, which is needed after the move.
  const WString oldName = name;
  MoveTourCompanions(path, newPath);
  RememberedTourFileMoved(path, newPath);
  path = newPath;
  {
    std::lock_guard<std::mutex> dg(DeleterMutex());
    if (Deleter()) Deleter()(LegacyTourEntry(oldName));
  }
  name = Truncated(newName, kTourMapNameChars);
  // Must come after path is updated, because the header is written to the file that path names.
  SaveProperties(*this);
}

WString Tour::InfoText() {
  std::uint64_t size = 0;
  {
    Guard g(lock);
    DeviceFile f = OpenTourFile(path, FileOpen::Read);
    if (f.IsOpen()) size = SizeOf(f);
  }
  return WFormat("File: %s\r\nDate: %s\r\nSize: %d bytes", ToUtf8(path).c_str(), ToUtf8(date).c_str(),
                 static_cast<int>(size));
}

// A tour has one fixed view: the argument is ignored and slot 0 always receives kTourViewId.
int Tour::AttachView(std::uint32_t) {
  views[0] = kTourViewId;
  return 0;
}

// Always false, unlike TourMap::DetachView, which reports when the last view has gone.
bool Tour::DetachView(std::uint32_t) {
  views[0] = 0;
  return false;
}

bool Tour::MoveTo(WStringView oldRoot, WStringView newRoot) {
  Guard g(lock);
  return TourMap::MoveTo(oldRoot, newRoot);
}

// --- header ---------------------------------------------------------------------

bool ReadHeader(Tour& tour, bool countOnly) {
  Guard g(tour.lock);
  DeviceFile f = OpenTourFile(tour.path, FileOpen::Read);
  if (!f.IsOpen()) return false;
  std::uint8_t head[kTextBlockHeaderBytes];
  if (!f.ReadExactlyAt(kPropertyHeaderOffset, head, sizeof head) || LoadInt(head) != kTagName) return false;
  if (!countOnly) {
    std::uint8_t record[kPropertyRecordBytes];
    if (f.ReadExactlyAt(kPropertyRecordOffset, record, sizeof record)) {
      const TourProperties props = TourProperties::Decode(record);
      tour.SetColour(props.colour);
      // The low byte is the visibility and anything above 255 marks a cache list: 257 is a visible
      // cache list. WriteHeader builds the word the same way, as 1 + 256.
      tour.SetVisible(static_cast<std::uint8_t>(props.flags & 0xFF), true);
      if (props.flags > 255) tour.type = kTourMapCacheList;
      tour.date = props.date;
    }
  }
  if (f.ReadExactlyAt(kBoxHeaderOffset, head, sizeof head) && LoadInt(head) == kTagName) {
    std::uint8_t b[16];
    if (f.ReadExactlyAt(kBoxOffset, b, sizeof b)) {
      tour.box.west = LoadInt(b);
      tour.box.north = LoadInt(b + 4);
      tour.box.east = LoadInt(b + 8);
      tour.box.south = LoadInt(b + 12);
      std::uint32_t offset = 0;
      if (f.ReadExactlyAt(kDescriptionPointerHeaderOffset, head, sizeof head) && LoadInt(head) == kTagDescription &&
          ReadWordAt(f, kDescriptionPointerOffset, offset))
        tour.descriptionOffset = offset;
    }
  }
  return true;
}

bool WriteBox(Tour& tour, DeviceFile& file) {
  if (!HasBoxRecord(tour.version) || !file.IsOpen()) return false;
  Guard g(tour.lock);
  // In a file without a box record, this offset holds other data, which the write would destroy.
  if (!HeaderSlotFree(file, kBoxHeaderOffset, kTagName)) return false;
  std::uint8_t b[28];
  StoreWord(b, Word(kTagName));
  StoreWord(b + 4, 0);
  // Length of the data after the three header words: four coordinates of 4 bytes, 28 bytes in all.
  StoreWord(b + 8, 16);
  StoreWord(b + 12, Word(tour.box.west));
  StoreWord(b + 16, Word(tour.box.north));
  StoreWord(b + 20, Word(tour.box.east));
  StoreWord(b + 24, Word(tour.box.south));
  return file.Seek(static_cast<std::int64_t>(kBoxHeaderOffset), SeekOrigin::Begin) && file.Write(b, sizeof b);
}

// With openFile the record goes to its fixed offset through a separate handle. Without it, the
// bytes land at the current position of the tour's open handle, so the caller must have placed
// that first. withExtras adds the box and the description pointer; a failure there leaves the
// properties already written.
bool WriteHeader(Tour& tour, bool openFile, bool withExtras) {
  Guard g(tour.lock);
  TourProperties props;
  props.colour = tour.Colour();
  props.flags = static_cast<std::uint16_t>(tour.visibleSaved + (tour.type == kTourMapCacheList ? 256 : 0));
  props.date = tour.date;
  std::uint8_t b[kTextBlockHeaderBytes + kPropertyRecordBytes];
  StoreWord(b, Word(kTagName));
  StoreWord(b + 4, 0);
  StoreWord(b + 8, kPropertyRecordBytes);
  props.Encode(b + kTextBlockHeaderBytes);

  DeviceFile own;
  DeviceFile* file = &tour.fileHandle;
  if (openFile) {
    own = OpenTourFile(tour.path, FileOpen::ReadWrite);
    if (!own.IsOpen() || !own.Seek(static_cast<std::int64_t>(kPropertyHeaderOffset), SeekOrigin::Begin)) return false;
    file = &own;
  }
  if (!file->IsOpen() || !file->Write(b, sizeof b)) return false;
  if (!withExtras) return true;
  if (!WriteBox(tour, *file)) return false;
  if (!HeaderSlotFree(*file, kDescriptionPointerHeaderOffset, kTagDescription)) return false;
  std::uint8_t d[16];
  StoreWord(d, Word(kTagDescription));
  StoreWord(d + 4, 0);
  StoreWord(d + 8, 4);
  StoreWord(d + 12, tour.descriptionOffset);
  return file->Seek(static_cast<std::int64_t>(kDescriptionPointerHeaderOffset), SeekOrigin::Begin) &&
         file->Write(d, sizeof d);
}

void SaveProperties(Tour& tour) {
  Guard g(tour.lock);
  // Reading first proves that a property record exists at the offset about to be overwritten; a
  // file without a header is left untouched.
  if (ReadHeader(tour, true)) WriteHeader(tour, true, false);
}

// --- description ------------------------------------------------------------------

bool GetDescription(Tour* tour, WString& text, std::size_t capacityBytes) {
  if (!tour) {
    text.clear();
    return true;
  }
  Guard g(tour->lock);
  DeviceFile f = OpenTourFile(tour->path, FileOpen::Read);
  if (!f.IsOpen()) return false;
  std::uint8_t d[16];
  WString found;
  if (f.ReadExactlyAt(kDescriptionPointerHeaderOffset, d, sizeof d) && LoadInt(d) == kTagDescription) {
    const std::uint32_t offset = LoadWord(d + 12);
    // The tour's description block carries kTagName, as SetDescription writes it; only the pointer
    // record uses kTagDescription.
    if (offset != 0 && !ReadTextBlockAt(f, offset, kTagName, found, capacityBytes)) found.clear();
  }
  text = std::move(found);
  return true;
}

bool CanStoreDescription(Tour& tour) {
  Guard g(tour.lock);
  DeviceFile f = OpenTourFile(tour.path, FileOpen::Read);
  std::uint8_t d[kTextBlockHeaderBytes];
  return f.IsOpen() && f.ReadExactlyAt(kDescriptionPointerHeaderOffset, d, sizeof d) &&
         LoadInt(d) == kTagDescription;
}

bool SetDescription(Tour& tour, WStringView text) {
  Guard g(tour.lock);
  TourFileUse use(tour, FileOpen::ReadWrite);
  if (!use) return false;
  DeviceFile& f = *use.file;
  const std::uint64_t end = SizeOf(f);
  std::uint8_t d[kTextBlockHeaderBytes];
  if (!f.ReadExactlyAt(kDescriptionPointerHeaderOffset, d, sizeof d) || LoadInt(d) != kTagDescription) return false;
  // The pointer is a 32-bit word, so a block starting beyond that range could not be reached.
  if (end > UINT32_MAX) return false;
  // The block first, then the pointer: an interruption never leaves the
  // header pointing past the end.
  const std::vector<std::uint8_t> block = EncodeTextBlock(kTagName, 0, text);
  if (!f.Seek(0, SeekOrigin::End) || !f.Write(block.data(), block.size())) return false;
  if (!WriteWordAt(f, kDescriptionPointerOffset, static_cast<std::uint32_t>(end))) return false;
  tour.descriptionOffset = static_cast<std::uint32_t>(end);
  return true;
}

// --- point texts -------------------------------------------------------------------

std::uint32_t AppendText(DeviceFile& file, std::uint32_t pointOffset, std::int32_t tag, WStringView text) {
  const std::uint64_t end = SizeOf(file);
  if (end < pointOffset || end - pointOffset > UINT32_MAX) return 0;
  const std::uint32_t relative = static_cast<std::uint32_t>(end - pointOffset);
  const std::vector<std::uint8_t> block = EncodeTextBlock(tag, relative, text);
  if (!file.Seek(0, SeekOrigin::End) || !file.Write(block.data(), block.size())) return 0;
  return relative;
}

std::uint32_t RecordOffsetOfPoint(Tour& tour, std::uint32_t pointOffset) {
  Guard g(tour.lock);
  TourFileUse use(tour, FileOpen::Read);
  RecordSlots slots;
  if (!use || !FindRecord(*use.file, pointOffset, tour.version, slots)) return 0;
  return static_cast<std::uint32_t>(slots.recordOffset);
}

bool ReadPointTexts(Tour* tour, std::uint32_t pointOffset, WString* name, WString* description) {
  if (!tour) {
    if (name) name->clear();
    if (description) description->clear();
    return false;
  }
  Guard g(tour->lock);
  DeviceFile f = OpenTourFile(tour->path, FileOpen::Read);
  if (!f.IsOpen()) return false;
  RecordSlots slots;
  if (!FindRecord(f, pointOffset, tour->version, slots)) return false;
  auto read = [&](int word, WString* out) {
    if (!out) return;
    std::uint32_t relative = 0;
    // A missing slot or an unreadable word leaves 0, which ReadRelativeText turns into an empty
    // text.
    if (word >= 0 && !ReadWordAt(f, slots.recordOffset + 4ull * static_cast<unsigned>(word), relative)) relative = 0;
    ReadRelativeText(f, pointOffset, relative, *out);
  };
  read(slots.nameWord, name);
  read(slots.descriptionWord, description);
  return true;
}

// A null text is left as it is, while an empty one is removed.
bool WritePointTexts(Tour& tour, std::uint32_t pointOffset, const WString* name, const WString* description) {
  Guard g(tour.lock);
  TourFileUse use(tour, FileOpen::ReadWrite);
  if (!use) return false;
  // Reads and writes of one file are coherent on this system, so nothing
  // buffered needs pushing out first; a per-text fsync would make importing
  // a pocket query of thousands of caches crawl.
  DeviceFile& f = *use.file;
  RecordSlots slots;
  if (!FindRecord(f, pointOffset, tour.version, slots)) return false;
  bool ok = true;
  // ReplaceText stands before "&& ok" so that the description is still tried when the name failed,
  // and the result remembers either failure.
  if (name) ok = ReplaceText(f, pointOffset, slots, slots.nameWord, kTagName, *name) && ok;
  if (description) ok = ReplaceText(f, pointOffset, slots, slots.descriptionWord, kTagDescription, *description) && ok;
  // The slot writes worked in the middle of the file; this puts the handle back at the end, where
  // a following sequential write appends.
  f.Seek(0, SeekOrigin::End);
  return ok;
}

bool DeleteRecord(Tour& tour, std::uint32_t recordOffset) {
  Guard g(tour.lock);
  bool ok = false;
  {
    DeviceFile f = OpenTourFile(tour.path, FileOpen::ReadWrite);
    std::uint32_t w = 0;
    // Only a flag is set and the bytes stay in place, so offsets to everything else in the file
    // remain valid.
    if (f.IsOpen() && ReadWordAt(f, recordOffset, w)) ok = WriteWordAt(f, recordOffset, w | kRecordDeleted);
  }
  // Closed whether or not the flag was written; later calls through TourFileUse then open the file
  // for themselves.
  tour.fileHandle.Close();
  return ok;
}

}  // namespace qf
