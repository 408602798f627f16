/*
 * Builds and keeps the program's lists of tours, raster maps and cache lists. Rescan empties the
 * lists, walks the search folders, adds remembered files from elsewhere, then restores the
 * selection by name and hides what the tree states mark. ReadTourFile turns one file into an item
 * and Add links it into the chain of its type, which owns it from then on. StartupScan runs the
 * stages in order: scan, registry tours, header upgrade. Marks set by SetInUse keep an item
 * through Remove and RemoveAll, and the upgrade leaves such a tour alone; they sit behind their
 * own mutex, while the chains have no lock.
 */
#include "tours/TourMapList.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <mutex>

#include "platform/DeviceFileSystem.h"
#include "platform/DevicePath.h"
#include "platform/Registry.h"
#include "platform/Services.h"
#include "platform/Debug.h"
#include "tours/RememberedTourFiles.h"
#include "tours/TourDocument.h"
#include "tours/TourWalker.h"

namespace qf {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr char16_t kProductKey[] = u"SOFTWARE\\Morvane\\Quillfer";
// Holds one subkey per tour, named after the tour; LoadRegistryTours reads its Filename, Date,
// Visible and Colour values.
constexpr char16_t kLegacyToursKey[] = u"SOFTWARE\\Morvane\\Quillfer\\Tour";
constexpr std::size_t kCopyPiece = 10240;
// Three 4-byte words make 12 bytes and the record adds 48, hence 60. WriteUpgraded checks the new
// file's size against this.
constexpr std::uint64_t kUpgradeGrowth = 60;  // -7, 0, 48 and the property record
// Seconds between the two epochs: ten years with two leap days are 3652 days, times 86400 gives
// 315532800.
constexpr std::int64_t kUnixTo1980 = 315532800;

bool HasTurExtension(WStringView name) { return HasExtension(name, u"TUR"); }

// A host file time (UTC seconds since 1970) in the device's local time: the
// device clock runs at its own offset from the host's UTC.
CalendarTime DeviceLocalTime(std::int64_t unixSeconds) {
  // Both clocks are read now and brought to the 1980 epoch, so their difference is the device's
  // offset. If the device reads two hours ahead of the host's UTC, offset is 7200 and a file time
  // of 1000 seconds after 1980 becomes 8200.
  const std::int64_t offset =
      static_cast<std::int64_t>(NowSeconds1980()) - (static_cast<std::int64_t>(std::time(nullptr)) - kUnixTo1980);
  std::int64_t local = unixSeconds - kUnixTo1980 + offset;
  // A time before 1980 becomes 0 and one beyond the type's range its maximum; without the clamp
  // the cast would wrap to an unrelated date.
  local = std::clamp<std::int64_t>(local, 0, std::numeric_limits<Seconds1980>::max());
  return FromSeconds1980(static_cast<Seconds1980>(local));
}

bool BeginsWithNoCase(WStringView text, WStringView prefix) {
  // The length test comes first so that a name shorter than the prefix fails instead of being
  // compared on a shortened piece.
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// --- hooks ---------------------------------------------------------------------

WString TourListHooks::TreeState(std::uint8_t type) {
  // Without a registry or a readable value the state is empty, which HiddenFolders turns into no
  // hidden folders.
  if (!Services().registry) return {};
  const char16_t* value = type == kTourMapTour ? u"TMan" : type == kTourMapRaster ? u"MMan" : u"PMan";
  WString text;
  if (Reg().GetString(RegRoot::LocalMachine, kProductKey, value, &text, 1024) != RegStatus::Ok) return {};
  return text;
}

// --- tree states ------------------------------------------------------------------

std::vector<WString> HiddenFolders(WStringView state) {
  // The state is a run of entries: a label, ";", the mark v and one more character, then the
  // children in brackets. "Trips;1,(Alps;0,)" opens Trips as a parent, joins the next label to it
  // and yields "Trips\Alps" as the only hidden folder.
  std::vector<WString> hidden;
  std::vector<WString> parents;  // folder path of each open "("
  std::size_t i = 0;
  while (i < state.size()) {
    const char16_t c = state[i];
    if (c == u'|') break;  // firstVisible follows
    if (c == u')') {
      // A ")" without an open bracket ends the parse; the folders found so far are still returned.
      // The same holds for an entry cut short below.
      if (parents.empty()) break;
      parents.pop_back();
      ++i;
      continue;
    }
    const std::size_t semi = state.find(u';', i);
    // Both the mark and the character after it must be present, so state[semi + 1] is within the
    // text.
    if (semi == WStringView::npos || semi + 2 >= state.size()) break;
    const WStringView label = state.substr(i, semi - i);
    const char16_t v = state[semi + 1];
    WString path = parents.empty() ? WString(label) : parents.back() + u"\\" + WString(label);
    // Steps over the ";", the mark and the character behind it, whatever that is.
    i = semi + 3;
    // Must come before the bracket test, which moves path into parents and leaves it unusable.
    if (v == u'0') hidden.push_back(path);
    if (i < state.size() && state[i] == u'(') {
      parents.push_back(std::move(path));
      ++i;
    }
  }
  return hidden;
}

bool InHiddenFolder(WStringView path, const std::vector<WString>& hidden) {
  // Hidden folder paths carry no leading separator, so one is taken off here to make the two
  // comparable.
  if (!path.empty() && (path[0] == u'\\' || path[0] == u'/')) path.remove_prefix(1);
  const std::size_t slash = path.find_last_of(u"\\/");
  // A file directly in the root has no folder that could be hidden.
  if (slash == WStringView::npos) return false;
  WString folder(path.substr(0, slash));
  std::replace(folder.begin(), folder.end(), u'/', u'\\');
  for (const WString& h : hidden) {
    if (folder.size() < h.size() || !EqualsNoCase(WStringView(folder).substr(0, h.size()), h)) continue;
    // The match has to end at a folder boundary: "Trips" hides files in "Trips" and "Trips\Alps",
    // but not in "Trips2".
    if (folder.size() == h.size() || folder[h.size()] == u'\\') return true;
  }
  return false;
}

// --- the list -----------------------------------------------------------------------

TourMapList::TourMapList(TourListHooks* hooks) { SetHooks(hooks); }

TourMapList::~TourMapList() {
  // Uninstalled first, so that the installed pointer does not refer to a list whose items are
  // being deleted.
  if (InstalledTourMapList() == this) InstallTourMapList(nullptr);
  for (std::uint8_t type = 0; type < kTourMapTypes; ++type) {
    TourMap* item = heads_[type];
    while (item) {
      // The link is read before the delete, as the item is gone afterwards. Items go directly
      // here, without Forget and regardless of in-use marks.
      TourMap* next = item->next;
      delete item;
      item = next;
    }
    heads_[type] = tails_[type] = nullptr;
    counts_[type] = 0;
  }
}

// The hooks are not owned and must outlive their use here. Null goes back to the built-in
// defaults, so hooks_ can be called without a test.
void TourMapList::SetHooks(TourListHooks* hooks) { hooks_ = hooks ? hooks : &defaultHooks_; }

std::vector<TourMap*> TourMapList::Items(std::uint8_t type) const {
  // A snapshot of the pointers: callers may unlink, delete or reorder items while they go through
  // it.
  std::vector<TourMap*> items;
  for (TourMap* item = Head(type); item; item = item->next) items.push_back(item);
  return items;
}

bool TourMapList::Add(TourMap* item, bool atHead) {
  // Linking an item a second time would overwrite its prev and next and break the chain, hence the
  // Contains test.
  if (!item || item->type >= kTourMapTypes || Contains(item)) return false;
  const std::uint8_t type = item->type;
  if (atHead) {
    item->prev = nullptr;
    item->next = heads_[type];
    if (heads_[type]) heads_[type]->prev = item;
    heads_[type] = item;
    // The first item of a type is both head and tail; the other branch does the same for the head.
    if (!tails_[type]) tails_[type] = item;
  } else {
    item->next = nullptr;
    item->prev = tails_[type];
    if (tails_[type]) tails_[type]->next = item;
    tails_[type] = item;
    if (!heads_[type]) heads_[type] = item;
  }
  ++counts_[type];
  return true;
}

TourMap* TourMapList::FindByName(std::uint8_t type, WStringView name) const {
  // The first match in list order wins when names repeat. An unknown type has a null Head and so
  // finds nothing.
  for (TourMap* item = Head(type); item; item = item->next)
    if (EqualsNoCase(item->name, name)) return item;
  return nullptr;
}

TourMap* TourMapList::FindByPath(std::uint8_t type, WStringView path) const {
  for (TourMap* item = Head(type); item; item = item->next)
    if (EqualsNoCase(item->path, path)) return item;
  return nullptr;
}

bool TourMapList::Contains(const TourMap* item) const {
  if (!item) return false;
  // Compares addresses only and does not read through item, so a pointer to an item that may
  // already be destroyed can be tested.
  for (std::uint8_t type = 0; type < kTourMapTypes; ++type)
    for (TourMap* it = heads_[type]; it; it = it->next)
      if (it == item) return true;
  return false;
}

TourMap* TourMapList::Nth(std::uint8_t type, int n) const {
  if (n < 0) return nullptr;
  TourMap* item = Head(type);
  while (item && n-- > 0) item = item->next;
  return item;
}

void TourMapList::Unlink(TourMap* item) {
  // The item must be in the chain of its present type: at either end the head or tail of that type
  // is moved instead of a neighbour's link. Nothing is deleted here.
  const std::uint8_t type = item->type;
  if (item->prev)
    item->prev->next = item->next;
  else
    heads_[type] = item->next;
  if (item->next)
    item->next->prev = item->prev;
  else
    tails_[type] = item->prev;
  item->prev = item->next = nullptr;
  --counts_[type];
}

bool TourMapList::Remove(TourMap* item) {
  if (!item || item->type >= kTourMapTypes || IsInUse(item)) return false;
  bool listed = false;
  // Only the chain of the item's own type is searched, so an item's type must stay as it was when
  // it was added.
  for (TourMap* it = heads_[item->type]; it && !listed; it = it->next) listed = it == item;
  if (!listed) return false;
  // Forget runs while the item is still linked and alive, so the hooks can look at it while
  // dropping their references. Unlink and delete must follow in this order.
  hooks_->Forget(*item);
  Unlink(item);
  delete item;
  return true;
}

void TourMapList::RemoveAll(std::uint8_t type) {
  // Goes through a snapshot because Remove deletes the item whose next link a direct walk would
  // need.
  for (TourMap* item : Items(type))
    if (!IsInUse(item)) Remove(item);
}

void TourMapList::SetInUse(const TourMap* item, bool inUse) {
  if (!item) return;
  std::lock_guard<std::mutex> g(inUseMutex_);
  if (inUse) {
    // Marks are counted: after two calls with true, the item stays in use until two calls with
    // false.
    ++inUse_[item];
    return;
  }
  auto it = inUse_.find(item);
  // The entry is dropped at zero, because IsInUse only tests whether there is one. Releasing an
  // unmarked item does nothing.
  if (it != inUse_.end() && --it->second <= 0) inUse_.erase(it);
}

bool TourMapList::IsInUse(const TourMap* item) const {
  std::lock_guard<std::mutex> g(inUseMutex_);
  return inUse_.count(item) != 0;
}

void TourMapList::Relink(std::uint8_t type, const std::vector<TourMap*>& order) {
  // Rewrites every link from order, which must hold exactly the present items of the type: one
  // left out would be lost to the list, and counts_ is not touched.
  heads_[type] = tails_[type] = nullptr;
  TourMap* prev = nullptr;
  for (TourMap* item : order) {
    item->prev = prev;
    item->next = nullptr;
    if (prev)
      prev->next = item;
    else
      heads_[type] = item;
    prev = item;
  }
  tails_[type] = prev;
}

void TourMapList::SortByName(std::uint8_t type, bool ascending) {
  // Relink indexes heads_ with the type unchecked, so an unknown type has to stop here.
  if (type >= kTourMapTypes) return;
  std::vector<TourMap*> order = Items(type);
  // Descending swaps the operands rather than negating the result, so equal names still compare as
  // equal and keep their order both ways.
  std::stable_sort(order.begin(), order.end(), [ascending](const TourMap* a, const TourMap* b) {
    return ascending ? CompareNoCase(a->name, b->name) < 0 : CompareNoCase(b->name, a->name) < 0;
  });
  Relink(type, order);
}

void TourMapList::SortByDate(std::uint8_t type, bool ascending) {
  if (type >= kTourMapTypes) return;
  std::vector<TourMap*> order = Items(type);
  // Equal dates keep their present order, so sorting by name and then by date leaves items of the
  // same date in name order.
  std::stable_sort(order.begin(), order.end(), [ascending](const TourMap* a, const TourMap* b) {
    return ascending ? a->date < b->date : b->date < a->date;
  });
  Relink(type, order);
}

// --- scans ------------------------------------------------------------------------------

void TourMapList::Rescan(const void* owner) {
  WaitCursorScope wait;
  // Taken before the removal, because Forget may clear the selection and the old objects are
  // deleted; afterwards only the name can lead to the new item.
  const WString selected = hooks_->SelectedTourName();
  RemoveAll(kTourMapCacheList);
  RemoveAll(kTourMapTour);
  RemoveAll(kTourMapRaster);
  std::vector<WString> folders = hooks_->SearchFolders();
  // Cut before both uses, so a remembered file below a dropped folder does not count as found by
  // the scan and is still read.
  if (folders.size() > kMaxSearchFolders) folders.resize(kMaxSearchFolders);
  for (const WString& folder : folders)
    if (!folder.empty()) ScanFolder(folder, owner);
  ReadRememberedFiles(folders);
  if (!selected.empty()) {
    // A selected cache list is found again as well as a tour.
    TourMap* again = FindByName(kTourMapTour, selected);
    if (!again) again = FindByName(kTourMapCacheList, selected);
    // The cast gives null when nothing was found, and then no tour is selected.
    if (Tour* tour = dynamic_cast<Tour*>(again)) hooks_->SelectTour(tour);
  }
  // Done last, when the items exist. This pass only hides: an item outside the hidden folders
  // keeps the visibility its file gave it.
  for (std::uint8_t type : {kTourMapTour, kTourMapRaster, kTourMapCacheList}) {
    const std::vector<WString> hidden = HiddenFolders(hooks_->TreeState(type));
    if (hidden.empty()) continue;
    for (TourMap* item = Head(type); item; item = item->next)
      if (InHiddenFolder(item->path, hidden)) item->SetVisible(0, false);
  }
  scanned = true;
}

void TourMapList::ReadRememberedFiles(const std::vector<WString>& folders) {
  for (const WString& path : RememberedTourFiles()) {
    // Now below a search folder: the scan has found it.
    if (InFolders(path, folders)) continue;
    // Catches a tour that was in use and so survived the removal at the start of Rescan.
    if (FindByPath(kTourMapTour, path) || FindByPath(kTourMapCacheList, path)) continue;
    // A file that cannot be read in is dropped from the remembered ones, so later scans do not try
    // it again.
    if (!ReadTourFile(path)) {
      DebugPrint("TourMapList: remembered list %s is gone", ToUtf8(path).c_str());
      ForgetTourFile(path);
    }
  }
}

void TourMapList::RememberIfOutside(const Tour& tour) {
  if (!InFolders(tour.path, hooks_->SearchFolders())) RememberTourFile(tour.path);
}

void TourMapList::ScanFolder(WStringView folder, const void* owner) {
  std::unique_ptr<ProgressWindow> progress = Services().progress->Create(u"Scanning tours...", owner != nullptr);
  // Shared by reference through the whole recursion, so the bar does not jump back on entering a
  // subfolder.
  int position = 0;
  ScanFolderIn(WString(folder), progress.get(), position);
  if (progress) progress->Close();
}

void TourMapList::ScanFolderIn(WString folder, ProgressWindow* progress, int& position) {
  // Ends the folder with a separator so that names can simply be appended: "\Tours" becomes
  // "\Tours\" and is searched as "\Tours\*.*". An empty folder becomes the root.
  if (folder != u"\\" && (folder.empty() || (folder.back() != u'\\' && folder.back() != u'/'))) folder += u'\\';
  if (progress) progress->SetText(WFormat("Scanning %s", ToUtf8(folder).c_str()));
  std::vector<FileInfo> entries;
  // A folder that cannot be listed is skipped, and the scan goes on with its siblings.
  if (!Files().FindFiles(folder + u"*.*", entries)) return;
  for (const FileInfo& entry : entries) {
    const WString full = folder + entry.name;
    if (entry.isFolder) {
      // Following these two entries would recurse without end.
      if (entry.name == u"." || entry.name == u"..") continue;
      if (BeginsWithNoCase(entry.name, u"OSM")) continue;
      // "\Host" is the host's whole file system, not a folder of the device.
      if (EqualsNoCase(full, kHostMountPath)) continue;
      ScanFolderIn(full, progress, position);
    } else if (HasTurExtension(entry.name)) {
      // The number of files is not known beforehand, so each one adds 4 percent; from the 25th
      // file on the bar stays at 100.
      position = std::min(position + 4, 100);
      if (progress) progress->SetPercent(position);
      // A tour kept through a rescan (one being written) is not listed twice.
      if (FindByPath(kTourMapTour, full) || FindByPath(kTourMapCacheList, full)) continue;
      ReadTourFile(full);
    }
  }
}

Tour* TourMapList::ReadTourFile(WStringView path) {
  {
    // Tests that the file opens before an item is made. The inner block closes the probe again
    // before the header is read.
    DeviceFile probe = OpenTourFile(path, FileOpen::Read);
    if (!probe.IsOpen()) return nullptr;
  }
  Tour* tour = new Tour(BaseName(path), path);
  // Without a readable header the tour gets a placeholder date and is made visible; the date is
  // replaced below once the file's creation time is known.
  if (!ReadHeader(*tour, false)) {
    tour->date = u"today";
    tour->SetVisible(0, true);
  }
  tour->loaded = 1;
  tour->views[0] = kTourViewId;
  tour->fileHandle.Close();
  // A refused item still belongs to this function, so it has to be deleted here.
  if (!Add(tour, false)) {
    delete tour;
    return nullptr;
  }
  SaveProperties(*tour);
  // Opened afresh after SaveProperties to get the file's information. The creation time in device
  // time becomes the date, so 5 March 2021 reads "05/03/2021"; if the file no longer opens, the
  // tour stays listed with loaded at 0.
  DeviceFile again = OpenTourFile(path, FileOpen::Read);
  const std::optional<FileInfo> info = again.IsOpen() ? again.Stat() : std::nullopt;
  if (!info) {
    tour->loaded = 0;
  } else {
    const CalendarTime created = DeviceLocalTime(info->created);
    tour->date = WFormat("%2.2d/%2.2d/%4.4d", created.day, created.month, created.year);
    tour->loaded = 1;
  }
  return tour;
}

void TourMapList::LoadRegistryTours() {
  if (!Services().registry) return;
  Registry& reg = Reg();
  for (const WString& name : reg.SubkeyNames(RegRoot::LocalMachine, kLegacyToursKey)) {
    const WString key = WString(kLegacyToursKey) + u"\\" + name;
    WString file;
    reg.GetString(RegRoot::LocalMachine, key, u"Filename", &file, kMaxPath);
    // A tour the scan has already listed under this name keeps its own settings; only its loaded
    // flag is renewed below.
    Tour* tour = dynamic_cast<Tour*>(FindByName(kTourMapTour, name));
    if (!tour) {
      tour = new Tour(name, file);
      WString date;
      // Any status but NotFound is accepted, and the text is cut to the length a date may have.
      if (reg.GetString(RegRoot::LocalMachine, key, u"Date", &date, kTourMapDateChars + 1) != RegStatus::NotFound)
        tour->date = date.substr(0, kTourMapDateChars);
      std::uint32_t v = 0;
      if (reg.GetDword(RegRoot::LocalMachine, key, u"Visible", &v) == RegStatus::Ok)
        tour->visibleSaved = static_cast<std::uint8_t>(v);
      tour->SetVisible(tour->visibleSaved, true);
      if (reg.GetDword(RegRoot::LocalMachine, key, u"Colour", &v) == RegStatus::Ok) tour->SetColour(v);
      tour->fileHandle.Close();
      // Each new tour goes to the head, so registry tours stand before the scanned ones, the last
      // subkey first.
      if (!Add(tour, true)) {
        delete tour;
        continue;
      }
    }
    DeviceFile probe = OpenTourFile(tour->path, FileOpen::Read);
    // A tour whose file is missing stays in the list, marked as not loaded.
    tour->loaded = probe.IsOpen() ? 1 : 0;
  }
}

namespace {

// Writes old with a property header inserted at offset 8 to the file at
// tmpPath; true when the new file is exactly 60 bytes longer.
bool WriteUpgraded(Tour& tour, DeviceFile& old, std::uint64_t oldSize, WStringView tmpPath) {
  DeviceFile out = OpenTourFile(tmpPath, FileOpen::CreateAlways);
  if (!out.IsOpen()) return false;
  // Holds the old file's first 8 bytes, the three words of the block header at 8, 12 and 16, and
  // the property record from 20. With a 48-byte record that is 68 bytes, 60 more than were taken
  // from the old file.
  std::vector<std::uint8_t> head(8 + kTextBlockHeaderBytes + kPropertyRecordBytes);
  if (!old.ReadExactlyAt(0, head.data(), 8)) return false;
  StoreWord(head.data() + 8, Word(kTagName));
  StoreWord(head.data() + 12, 0);
  StoreWord(head.data() + 16, kPropertyRecordBytes);
  TourProperties props;
  props.colour = tour.Colour();
  props.flags = tour.visibleSaved;
  props.date = tour.date;
  props.Encode(head.data() + 20);
  if (!out.Write(head.data(), head.size())) return false;
  std::vector<std::uint8_t> piece(kCopyPiece);
  // The copy resumes right after the 8 bytes already written, so the old content follows the new
  // header unchanged.
  std::uint64_t at = 8;
  while (at < oldSize) {
    std::size_t got = 0;
    if (!old.ReadAt(at, piece.data(), piece.size(), &got)) return false;
    // An early end of the old file is not an error here; the size comparison at the end then
    // fails.
    if (got == 0) break;
    if (!out.Write(piece.data(), got)) return false;
    at += got;
  }
  out.Flush();  // on storage before it replaces the old file
  // An old file of 1000 bytes must give 1060. An unknown size counts as 0 and cannot match, so the
  // old file is kept.
  return out.Size().value_or(0) == oldSize + kUpgradeGrowth;
}

}  // namespace

void TourMapList::UpgradeHeaders() {
  DeviceFileSystem& fs = Files();
  for (TourMap* item : Items(kTourMapTour)) {
    Tour* tour = dynamic_cast<Tour*>(item);
    if (!tour || IsInUse(tour)) continue;
    Guard g(tour->lock);
    // A tour a writer holds open is left alone: the move would pull the
    // file from under it.
    if (tour->fileHandle.IsOpen()) continue;
    DeviceFile old = OpenTourFile(tour->path, FileOpen::Read);
    if (!old.IsOpen()) continue;
    std::uint8_t first[20] = {};
    std::size_t got = 0;
    // Twelve bytes are needed to see both the signature at 0 and the tag at 8, where an existing
    // property header would stand.
    if (!old.ReadAt(0, first, sizeof first, &got) || got < 12) continue;
    // Only a tour file (signature -3) is given a header.
    if (LoadInt(first) != kTagStart || LoadInt(first + 8) == kTagName) continue;
    const std::uint64_t oldSize = old.Size().value_or(0);
    const WString tmpPath = tour->path + u"tmp";
    const bool written = WriteUpgraded(*tour, old, oldSize, tmpPath);
    // Closed before the moves below, which rename the very file this handle reads.
    old.Close();
    if (!written) continue;
    const WString origPath = tour->path + u"_orig";
    // The old file is moved aside rather than overwritten. If this move fails, the tour's path
    // still holds the old file.
    if (!fs.MoveFile(tour->path, origPath)) continue;
    if (!fs.MoveFile(tmpPath, tour->path)) fs.MoveFile(origPath, tour->path);  // put the old file back
  }
}

void TourMapList::ComputeLength(Tour& tour) {
  if (tour.type != kTourMapTour) return;
  TourWalker walker(&tour);
  // A walk that cannot start leaves the previous length in place.
  if (!walker.Walk()) return;
  double metres = walker.distance;
  if (!(metres >= 0)) metres = 0;  // also NaN
  // Capped before the cast, since converting a double beyond the int32 range is undefined. The
  // cast drops the fraction: 1234.9 becomes 1234.
  tour.length = static_cast<std::int32_t>(std::min(metres, static_cast<double>(INT32_MAX)));
}

void TourMapList::ComputeAllLengths() {
  WaitCursorScope wait;
  for (TourMap* item : Items(kTourMapTour))
    if (Tour* tour = dynamic_cast<Tour*>(item)) ComputeLength(*tour);
}

void TourMapList::StartupScan(const void* owner) {
  // The order matters: the registry pass looks up the scanned tours by name to avoid doubles, and
  // the upgrade then covers the tours of both.
  Rescan(owner);
  LoadRegistryTours();
  UpgradeHeaders();
}

}  // namespace qf
