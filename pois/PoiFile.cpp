/*
 * Builds a complete tour file around one hand-entered point and registers it as a cache list. The
 * file grows front to back: start tag and time, header, then tags, point and symbol record from
 * one buffer, and last the two texts, whose offsets are patched back into the record. A single ok
 * flag runs through these steps, so a failed write skips the later ones and ends with the file
 * deleted. The Tour holds the open file during writing and reaches the installed list only after
 * the file is closed.
 */
#include "pois/PoiFile.h"

#include <memory>
#include <vector>

#include "geo/Utm.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "pois/PoiSettings.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"
#include "tours/TourMapList.h"

namespace qf {
namespace {

constexpr char16_t kPoiFolderName[] = u"POIs\\";
constexpr std::uint32_t kPoiPointFlags = kPointAnnotated | kPointStandAlone;

// A name becomes one file name: separators and the characters no file
// name may hold are replaced, so that a typed name cannot lead the file
// out of the POI folder.
WString FileNameOf(WStringView name) {
  // Each replaced character becomes one underscore, so "a:b" and "a?b" both give "a_b" and name
  // the same file.
  WString out(name);
  for (char16_t& c : out) {
    if (c < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
        c == u'>' || c == u'|')
      c = u'_';
  }
  // An empty name becomes "_" and ".." becomes "_..", so the part before the extension is never
  // empty or a bare folder reference.
  if (out.empty() || out == u"." || out == u"..") out.insert(out.begin(), u'_');
  return out;
}

void ShowCreateError(WStringView path) {
  MessageBoxRequest message;
  message.text = WFormat("Error creating POI %s!", ToUtf8(path).c_str());
  message.caption = u"Error";
  message.icon = MessageIcon::Error;
  message.topMost = true;
  message.setForeground = true;
  ShowMessage(message);
}

bool WriteAll(DeviceFile& file, const std::vector<std::uint8_t>& bytes) {
  // The seek makes this an append wherever earlier calls left the file position.
  return file.Seek(0, SeekOrigin::End).has_value() && file.Write(bytes.data(), bytes.size());
}

bool WriteWordAt(DeviceFile& file, std::uint64_t offset, std::uint32_t word) {
  std::uint8_t b[4];
  StoreWord(b, word);
  return file.WriteAt(offset, b, sizeof b);
}

}  // namespace

bool CreatePoiFile(WStringView name, std::string_view symbol, WStringView description, TourPoint point) {
  return CreatePoiFile(name, symbol, description, point, nullptr);
}

bool CreatePoiFile(WStringView name, std::string_view symbol, WStringView description, TourPoint point,
                   Tour** created) {
  // Cleared before anything can fail, so each early return leaves the caller a null pointer.
  if (created) *created = nullptr;
  WString folder = PoiDataFolder();
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  folder += kPoiFolderName;
  CreateFolders(folder);
  const WString fileName = FileNameOf(name);
  const WString path = folder + fileName + u".TUR";

  // A POI of the same name is replaced: its listed tour goes first, unless a
  // writer holds it.
  TourMapList* list = InstalledTourMapList();
  if (list) {
    if (TourMap* old = list->FindByPath(kTourMapCacheList, path); old && !list->Remove(old)) {
      ShowCreateError(path);
      return false;
    }
  }

  DeviceFile file = OpenTourFile(path, FileOpen::CreateAlways);
  if (!file.IsOpen()) {
    ShowCreateError(path);
    return false;
  }

  // One clock reading serves the file start, the point and a time-stamp record, so their times
  // agree.
  const Seconds1980 now = NowSeconds1980();
  auto tour = std::make_unique<Tour>(fileName, path);
  tour->type = kTourMapCacheList;
  tour->SetVisible(1, true);

  bool ok = true;
  {
    std::vector<std::uint8_t> start;
    AppendWord(start, Word(kTagStart));
    AppendWord(start, now);
    ok = file.Write(start.data(), start.size());
  }
  tour->fileHandle = std::move(file);
  // The local file object is moved from; all further writing goes through the tour's handle, which
  // WriteHeader reaches through the tour.
  DeviceFile& f = tour->fileHandle;
  ok = ok && WriteHeader(*tour, false, true);

  std::uint64_t pointOffset = 0;
  if (ok) {
    std::vector<std::uint8_t> body;
    AppendWord(body, Word(kTagVersion));
    AppendWord(body, kTourVersion);
    const TourBox tile = TileOf(point.lon, point.lat);
    AppendWord(body, Word(kTagBlock));
    AppendWord(body, Word(tile.west));
    AppendWord(body, Word(tile.north));
    AppendWord(body, Word(tile.east));
    AppendWord(body, Word(tile.south));
    AppendWord(body, 0);

    const cUTM utm(point.lat, point.lon);
    point.easting = static_cast<std::int32_t>(utm.Easting());
    point.northing = static_cast<std::int32_t>(utm.Northing());
    point.zone = static_cast<std::int16_t>(utm.Zone());
    point.SetBand(utm.Band());
    point.time = now;
    point.flags |= kPoiPointFlags;

    const std::optional<std::uint64_t> end = f.Seek(0, SeekOrigin::End);
    // The offset is cast to 32 bits for AppendText below, so a larger position has to fail here
    // instead of being cut off.
    ok = end.has_value() && *end + body.size() <= 0xFFFFFFFFu;
    if (ok) {
      // Taken before the point joins the buffer: the eight words already in it (two for the
      // version, six for the block) lie between the old file end and the point.
      pointOffset = *end + body.size();
      std::uint8_t encoded[kTourPointBytes];
      point.Encode(encoded);
      body.insert(body.end(), encoded, encoded + kTourPointBytes);
      const TourRecord record =
          symbol == kTimeStampSymbol ? TourRecord::TimeStamp(now) : TourRecord::NamedSymbol(symbol);
      const std::vector<std::uint8_t> recordBytes = record.Encoded(kTourVersion);
      body.insert(body.end(), recordBytes.begin(), recordBytes.end());
      ok = WriteAll(f, body);
    }
  }
  if (ok) {
    const auto o = static_cast<std::uint32_t>(pointOffset);
    const std::uint32_t nameAt = AppendText(f, o, kTagName, name);
    // The texts follow the record, and their offsets fill its second and third words, at 4 and 8
    // bytes. Zero can stand for failure because the start tag occupies offset 0.
    ok = nameAt != 0 && WriteWordAt(f, pointOffset + kTourPointBytes + 4, nameAt);
    const std::uint32_t descriptionAt = ok ? AppendText(f, o, kTagDescription, description) : 0;
    ok = ok && descriptionAt != 0 && WriteWordAt(f, pointOffset + kTourPointBytes + 8, descriptionAt);
  }
  // Flush stands first so that it also runs after a failed step. The handle is closed before the
  // file may be deleted.
  ok = f.Flush() && ok;
  f.Close();
  if (!ok) {
    // A half-written file would show as a broken cache list.
    Files().DeleteFile(path);
    ShowCreateError(path);
    return false;
  }
  SaveProperties(*tour);

  Tour* result = tour.get();
  // Ownership passes to the list only when Add succeeds; otherwise the unique_ptr still frees the
  // tour. With neither a list nor a receiver the object is freed on return and just the file
  // remains.
  if (list) {
    if (!list->Add(tour.get(), true)) return false;
    tour.release();
  } else if (created) {
    tour.release();  // the caller takes it
  }
  if (created) *created = result;
  return true;
}

WString MakeTimedName(WStringView prefix, WStringView suffix) {
  const CalendarTime t = Services().clock->LocalTime();
  const std::string p = ToUtf8(prefix), s = ToUtf8(suffix);
  // Seconds keep two POIs named within one minute apart, since CreatePoiFile replaces a file of
  // the same name. Prefix "poi_" at 07:08:09 on 5 March 2024 gives "poi_2024-03-05_07-08-09"
  // before the suffix.
  if (prefix.size() >= 3 && EqualsNoCase(prefix.substr(0, 3), u"POI")) {
    return WFormat("%s%4.4d-%2.2d-%2.2d_%2.2d-%2.2d-%2.2d%s", p.c_str(), t.year, t.month, t.day, t.hour, t.minute,
                   t.second, s.c_str());
  }
  return WFormat("%s%4.4d-%2.2d-%2.2d_%2.2d-%2.2d%s", p.c_str(), t.year, t.month, t.day, t.hour, t.minute, s.c_str());
}

}  // namespace qf
