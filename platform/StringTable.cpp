/*
 * Answers text lookups by numeric id from two sources: a constant English array and, while one is
 * loaded, a catalog parsed from a file. LoadLanguageModule reads the file, lets ParseStringCatalog
 * turn its bytes into a map and publishes the result as a shared pointer to constant data.
 * LoadString copies that pointer under the mutex, searches the map after letting go of the lock
 * and turns to the English array for an id the map lacks. The mutex guards just the current
 * pointer and the read counter, so file access and parsing do not hold up readers. FormatText then
 * puts arguments into a text that may come from a module, without involving printf.
 */
#include "platform/StringTable.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Debug.h"
#include "platform/DeviceFile.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"

namespace qf {

namespace {

// The array is constexpr and text points to a string literal, so a view of an entry stays valid
// for the whole run of the program.
struct Entry {
  unsigned id;
  // Zero-terminated: the view made from it ends at the first zero unit, so an entry cannot carry
  // an embedded zero.
  const char16_t* text;
};

// Sorted by id (checked by the lookup's binary search in the tests).
constexpr Entry kEnglish[] = {
    {52,
     u"TUR files\n*.tur\nTXT files\n*.txt\nGPX files\n*.gpx\nKML files\n*.kml\nLOC files\n*.loc\nAll files\n*.*\n\n"},
    {54, u"Tour"},
    {56, u"POI"},
    {61, u"New Tour"},
    {62, u"TOUR Files\n*.tur\n\n"},
    {64, u"Select file"},
    {2061, u"File: %s\r\nDate: %s\r\nSize: %d bytes"},
    {40002, u"Info"},
    {40003, u"Tracking"},
    {40004, u"Profile"},
    {40005, u"Roadbook-Navi"},
    {40006, u"GeoCaching"},
    {40007, u"Satellites"},
    {40008, u"NMEA"},
    {40015, u"New Cache list"},
    {40018, u"Manager"},
    {40054, u"Options"},
    {40056, u"Exit"},
    {40064, u"Continue"},
    {40065, u"Stop"},
    {40066, u"View"},
    {40069, u"Tools"},
    {40088, u"%ld track points and %ld waypoints/POI's imported!"},
    {40089, u"Tour Import"},
    {40091, u"Tour file"},
    {40117, u"Delete"},
    {40128, u"Import Cache list"},
    {40131, u"No Fix"},
    {40133, u"Error"},
    {40135, u"Error while renaming %s!"},
    {40137, u"Do you like to close %s ?"},
    {40139, u"Close"},
    {40141, u"Add GeoCache"},
    {40143, u"New POI"},
    {40147, u"Point-Of-Interest"},
    {40148, u"Please enter a name of the POI!"},
    {40149, u"Set Destination"},
    {40162, u"Auto Config GPS"},
    {40163, u"Found GPS at Port %s\r\nBaudrate is %d"},
    {40164, u"No GPS found\r\nPlease check the device and try maunally"},
    {40166, u"Set Local Time"},
    {40168,
     u"You are about to remove the tour from the manager.\r\n\r\nDo you want to remove the tour file '%s' as well?"},
    {40169, u"View"},
    {40182, u"Settings"},
    {40200, u"A POI with this name is already existing!\r\n\r\nPlease enter a new name for the POI!"},
    {40202, u"Unrecoverably delete point(s)?"},
    {40204, u"GPS Settings"},
    {40209, u"Error while writing file %s!"},
    {40216, u"Dest: "},
    {40218, u"Description"},
    {40221, u"Dim"},
    {40225, u"Do you want to delete '%s' ?"},
    {40226, u"Do you want to delete '%s' with all files and sub directories?"},
    {40230, u"Presentation"},
    {40231, u"Info Bar"},
    {40248, u"Actions"},
    {40251, u"Cache"},
    {40252, u"New Cache list"},
    {40253, u"Close Cache list"},
    {40276, u"TOUR Files\n*.tur\nAll files\n*.*\n\n"},
    {40277, u"Open file"},
    {40324, u"GPS Help"},
    {40325,
     u"Auto Config tries to find the GPS receiver on every port. A Bluetooth receiver must be switched on and "
     u"paired with the device first.\r\n\r\n"},
    {40326,
     u"Port: the port the internal receiver is connected to. Baudrate: must match the rate of the "
     u"receiver.\r\n\r\n"},
    {40327,
     u"Bluetooth/external/virtual: optimises the communication with a Bluetooth receiver; it also helps some "
     u"internal receivers.\r\n\r\n"},
    {40328,
     u"The position arrow blinks red and yellow with every message received. It stays red with a black cross "
     u"while there is no communication. A lost Bluetooth connection is re-established after about 15 "
     u"seconds.\r\n\r\n"},
    {40329,
     u"Static navigation filters the data of a SiRFstar receiver: at slow movement (below 4 km/h) position and "
     u"speed may not change. Switch it off when hiking."},
    {41001, u"Menu bar hidden. To show it again, press 2 or Escape, or double-tap the screen."},
    {41002, u"The file %s could not be found."},
    {41003, u"Data:"},
    {41010, u"Time"},
    {41011, u"UTC offset (h)"},
    {41012, u"Sync with GPS"},
    {41020, u"GPS port %s not found: connect the receiver or choose its port in the GPS settings."},
    {41021, u"GPS port %s: permission denied. Add your user to the dialout group (then log in again)."},
    {41022, u"GPS port %s is in use by another program: close that program or choose another port."},
    {41023, u"GPS port %s could not be opened: %s."},
    {41024, u"GPS port %s not found: looking for the receiver on the USB and Bluetooth ports and gpsd."},
    {41025, u"GPS receiver found at port %s (%d baud); it is now the GPS port."},
    {41026, u"No GPS receiver found: connect the receiver or choose its port in the GPS settings."},
    {41032, u"&Yes"},
    {41033, u"&No"},
    {41034, u"Retry"},
    {41035, u"Abort"},
    {41036, u"Ignore"},
    {41037, u"Close"},
    {41100, u"OK"},
    {41101, u"Cancel"},
    {41102, u"Rename"},
    {41103, u"Old name"},
    {41104, u"New name"},
    {41105, u"Network"},
    {41106, u"Own address"},
    {41107, u"Target address"},
    {41108, u"Target port"},
    {41109, u"Send"},
    {41110, u"Help"},
    {41120, u"Select Folder"},
    {41121, u"Copy"},
    {41122, u"'%s' cannot be deleted: it is the device's root or a mount point."},
    {41123, u"%s lies outside the device and cannot be opened."},
    {41124, u"'%s' could not be deleted."},
    {41125, u"'%s' could not be copied to '%s'."},
    {41126, u"File type"},
    // The "View" settings sheet.
    {41300, u"45°07.407'N"},
    {41301, u"45°07'24\"N"},
    {41302, u"45.1234567°N"},
    {41303, u"Metric"},
    {41304, u"Imperial"},
    {41305, u"Nautical"},
    {41306, u"Cache coordinates"},
    {41307, u"Rotate screen"},
    {41308, u"Coordinates"},
    {41309, u"Units"},
    {41310, u"Upper row"},
    {41311, u"Lower row"},
    {41312, u"WGS84"},
    {41313, u"UTM"},
    {41314, u"Course over ground"},
    {41315, u"Navigation Sound"},
    {41316, u"Position"},
    // The "GPS Settings" dialog.
    {41340, u"Auto Config"},
    {41341, u"Close Port"},
    {41342, u"Bluetooth/external/virtual"},
    {41343, u"Stat. Nav. (SirfStarIII)"},
    {41344, u"Help"},
    {41345, u"Port"},
    {41346, u"Baudrate"},
    {41347, u"Driver"},
    {41348, u"Failed to open COM GPS driver."},
    // The "Tour Export" dialog and the writers' summaries.
    {41370, u"Tour Export"},
    {41371, u"%ld points exported to %s!"},
    {41372, u"\r\n%s is another file and was kept."},
    {41373, u"GPX Export"},
    {41374, u"GPX 1.0"},
    {41375, u"GPX 1.1"},
    {41376, u"with <speed>-tag"},
    {41377, u"KML Export (Google Earth)"},
    {41378, u"LOC Export"},
    {41379, u"TXT/CSV Export"},
    // Field notes and cache details (41400 ... 41449).
    {41400, u"Log visit"},
    {41401, u"Found it"},
    {41402, u"Didn't find it"},
    {41403, u"Write note"},
    {41404, u"Needs maintenance"},
    {41405, u"Time (UTC):"},
    {41406, u"Text:"},
    {41407, u"Code:"},
    {41408, u"Hint:"},
    {41409, u"Decode"},
    {41410, u"Encode"},
    {41411, u"Logs"},
    {41412, u"no"},
    {41413, u"Log Visit..."},
    {41414, u"Choose a cache as destination or in the roadbook first."},
    // The tracking and profile views.
    {41502, u"Point"},
    {41503, u"No track with heights in the open list"},
    {41504, u"min %s   max %s   ascent %s"},
    {41700, u"Rename"},
    {41701, u"Delete"},
    {41702, u"Move"},
    {41703, u"On/Off"},
    {41704, u"Selected"},
    {41705, u"Export"},
    {41707, u"Properties"},
    {41708, u"Sort"},
    {41709, u"GeoCache"},
    {41710, u"Search Paths"},
    {41711, u"Add"},
    {41712, u"Search New"},
    {41714, u"English"},
    {41715, u"German"},
    {41716, u"Position"},
    {41717, u"Cur. GPS Position"},
    {41718, u"Delete POI"},
    {41719, u"isolated"},
    {41720, u"m height"},
    {41721, u"WGS84: Longitude         Latitude"},
    {41722, u"UTM: Easting    Zone     Northing"},
    {41723, u"Enter Position"},
    {41724, u"Select POI"},
    {41725, u"Cancel"},
    {41726, u"OK"},
    {41729, u"Language"},
    {41730, u"Deleting"},
    {41731, u"Old name"},
    {41732, u"New name"},
    // The found mark and the roadbook's detail columns (41800 ... 41849).
    {41800, u"Found"},
    {41801, u"Code"},
    {41802, u"Type"},
    {41803, u"Size"},
    {41804, u"D/T"},
    {41805, u"Owner"},
    {41806, u"Found"},
    {41810, u"Roadbook"},
    {41811, u"Column %d"},
    {41820, u"(none)"},
    {41821, u"Distance"},
    {41822, u"Distance to next"},
    {41823, u"Symbol (H)"},
    {41824, u"Name"},
    {41825, u"Height (S)"},
    {41826, u"Cache code"},
    {41827, u"Cache type"},
    {41828, u"Container size"},
    {41829, u"Difficulty / terrain"},
    {41830, u"Owner"},
    {41831, u"Found (field notes)"},
    {41840, u"The cache list '%s' is being recorded or imported and cannot be removed now.\r\n\r\nClose it first."},
    {41841, u"This folder holds the cache list '%s', which is being recorded: the folder keeps its name and place until the list is closed."},
    {41900,
     u"TUR files\n*.tur\nTXT files\n*.txt\nGPX files\n*.gpx\nKML files\n*.kml\nLOC files\n*.loc\nZIP files\n*.zip\n"
     u"All files\n*.*\n\n"},
    {41901, u"by %s"},
    {41902, u"Ctrl"},
    {41903, u"Shift"},
    // The import's own warnings (41904 ... 41949).
    {41904, u"%s is still being written! Import it again when it is done."},
    {41905, u"%s was not imported: %s is imported from another file of the folder!"},
    {41906, u"The list kept its previous content."},
    {41907, u"Nothing was stored."},
    {41908, u"%s cannot be imported: the import takes GPX, LOC, KML, TXT and ZIP files and cache lists (TUR)."},
    {41909, u"%s cannot be read."},
    {41910, u"%s holds no file of the chosen type to import."},
    {41911, u"%s is the cache list being recorded! Close it (Close Cache list) to import into it."},
};

// The code and its texts travel in one object, so the name reported by LoadedLanguageModule and
// the texts served by LoadString change in the same step.
struct Loaded {
  WString code;
  StringCatalog catalog;
};

// Guards Current() and g_reads. As a function-local static it is built on first use, whatever the
// order in which other static objects are initialised. It is not recursive: do not call a function
// that takes it while holding it.
std::mutex& TableMutex() {
  static std::mutex m;
  return m;
}
// Replaced as a whole, so that a reader keeps a consistent table.
std::shared_ptr<const Loaded>& Current() {
  // Null means that no module is loaded and English serves. The pointee is const, so several
  // threads may search one catalog at once without a lock.
  static std::shared_ptr<const Loaded> current;
  return current;
}
// Guarded by TableMutex, being a plain integer.
unsigned g_reads = 0;

// Accepts decimal digits alone: a sign or a blank makes it fail. Leading zeros pass within the
// length limit, so "00052" is 52 while "000052" is refused. *id is written only on success.
bool ParseId(std::string_view text, unsigned* id) {
  // Five digits give at most 99999, so the multiplication below cannot overflow.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // Five digits can still exceed the 16-bit range: "70000" passes the loop and is turned down
  // here.
  if (value == 0 || value > 65535) return false;
  *id = value;
  return true;
}

// Works in one pass from left to right, so an escaped backslash followed by n yields a backslash
// and the letter n, not a line feed. It may run on raw UTF-8 because the bytes of a multi-byte
// character all have the top bit set and cannot be mistaken for a backslash.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash at the very end has no partner and falls through to be copied as it is.
    if (c == '\\' && i + 1 < text.size()) {
      const char n = text[i + 1];
      // Zero marks an unknown escape. Then just the backslash is copied, and the character after
      // it gets its own turn in the next round, so both are kept.
      const char replaced = n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n == '\\' ? '\\' : 0;
      if (replaced) {
        out += replaced;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace

// Relies on kEnglish being in ascending order of id: an entry out of place could be missed. The
// result is a view of the literal, not a copy.
WStringView EnglishString(unsigned id) {
  const Entry* end = std::end(kEnglish);
  const Entry* at =
      std::lower_bound(std::begin(kEnglish), end, id, [](const Entry& e, unsigned v) { return e.id < v; });
  // The search gives the first entry whose id is not smaller. For 53 that is the entry 54, hence
  // the comparison; for an id above the last one it is end, which must be ruled out before reading
  // from it.
  if (at == end || at->id != id) return {};
  return at->text;
}

std::vector<unsigned> EnglishStringIds() {
  std::vector<unsigned> ids;
  for (const Entry& e : kEnglish) ids.push_back(e.id);
  return ids;
}

// Returns a string of its own, so the caller may keep it after the module has been released or
// replaced.
WString LoadString(unsigned id) {
  std::shared_ptr<const Loaded> loaded;
  {
    std::lock_guard<std::mutex> g(TableMutex());
    // The copied pointer keeps this catalog alive during the search, even if ReleaseLanguageModule
    // clears the current one meanwhile.
    loaded = Current();
  }
  if (loaded) {
    auto it = loaded->catalog.texts.find(id);
    // Being present is what counts: a module line with nothing after the tab gives an empty text
    // here and does not fall back to English.
    if (it != loaded->catalog.texts.end()) return it->second;
  }
  return WString(EnglishString(id));
}

// Works line by line on a view of the bytes and copies only the texts it keeps. A bad first line
// fails the whole catalog, whereas a bad later line is merely counted in ignoredLines.
std::optional<StringCatalog> ParseStringCatalog(std::string_view bytes) {
  if (bytes.size() > kMaxCatalogBytes) return std::nullopt;
  // An editor may have put a byte-order mark first.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::size_t pos = 0;
  bool first = true;
  StringCatalog catalog;
  // The test of first lets empty input enter the loop once. Its single empty line then fails the
  // comparison with the magic line, so empty input gives nothing instead of a catalog without
  // texts.
  while (pos < bytes.size() || first) {
    std::size_t eol = bytes.find('\n', pos);
    // The last line may lack a line feed. It then ends at the end of the input, and pos moves one
    // past the size, which ends the loop before another substr.
    if (eol == std::string_view::npos) eol = bytes.size();
    std::string_view line = bytes.substr(pos, eol - pos);
    pos = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      // An exact comparison: a trailing blank or a different case is enough to refuse the file.
      if (line != kStringCatalogMagic) return std::nullopt;
      first = false;
      continue;
    }
    // Comments and empty lines are skipped without being counted as ignored.
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    unsigned id = 0;
    // The first tab ends the id; later ones belong to the text and are kept. The id may have no
    // blanks around it, since ParseId would refuse them.
    if (tab == std::string_view::npos || !ParseId(line.substr(0, tab), &id)) {
      ++catalog.ignoredLines;
      continue;
    }
    WString text = FromUtf8(Unescape(line.substr(tab + 1)));
    // The limit applies after unescaping and decoding and counts UTF-16 units: an escaped line
    // feed counts as one, a character above U+FFFF as two. A line refused here leaves an earlier
    // text of the same id in place.
    if (text.size() > kMaxStringChars) {
      ++catalog.ignoredLines;
      continue;
    }
    catalog.texts[id] = std::move(text);
  }
  return catalog;
}

// The parser splits at raw line feeds before it unescapes, so a line break inside a text has to be
// written as an escape to stay on its line. The backslash is escaped too; otherwise a backslash
// followed by n would be read back as a line feed.
std::string EscapeCatalogText(WStringView text) {
  std::string out;
  for (char c : ToUtf8(text)) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

// The conversion letter is not examined, as the arguments are texts already: "%ld points exported
// to %s!" with "12" and "a.gpx" gives "12 points exported to a.gpx!". Arguments are taken strictly
// in order, and surplus ones are dropped.
WString FormatText(WStringView format, std::initializer_list<WStringView> args) {
  WString out;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char16_t c = format[i];
    // A percent sign that is the last character starts no conversion and is copied.
    if (c != u'%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    // Has to come before the scan for modifiers, which would take the second percent sign for a
    // conversion letter and use up an argument.
    if (format[i + 1] == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    // Flags, width, precision and length modifiers up to the conversion.
    std::size_t j = i + 1;
    // For "%2.2d" this passes over 2, the dot and 2 and stops at d. The blank is a flag as well,
    // so a literal percent sign before a word must be doubled: in "50% off" the characters "% o"
    // would be taken as a conversion.
    while (j < format.size() && std::u16string_view(u"-+ #0123456789.hlLqjzt").find(format[j]) != WStringView::npos)
      ++j;
    // The format ended among the modifiers, as in "%-2": the unfinished piece is copied unchanged
    // and takes no argument.
    if (j >= format.size()) {
      out.append(format.substr(i));
      break;
    }
    if (next != args.end()) out.append(*next++);
    // Leaves i on the conversion letter, and the loop's own increment then steps past it.
    i = j;
  }
  return out;
}

// Joins the parts without checking the code; LoadLanguageModule does that before it calls this.
WString LanguageModuleName(WStringView code) { return u"Zub" + WString(code) + u".DLL"; }

// Threads that already copied the pointer finish with the old texts. The catalog is freed when the
// last copy goes.
void ReleaseLanguageModule() {
  std::lock_guard<std::mutex> g(TableMutex());
  Current().reset();
}

// The old module goes first, so each failure below leaves the program with English and not with
// the previous language. Calling it with the code already loaded reads the file again.
bool LoadLanguageModule(WStringView code) {
  ReleaseLanguageModule();
  // The file service may not be set, so this is tested before Files() is used.
  if (code.empty() || code.size() > 8 || !Services().files) return false;
  // Separators and dots are refused too, so the code cannot lead the path out of the program
  // folder.
  for (char16_t c : code)
    if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))) return false;
  DeviceFileSystem& fs = Files();
  const WString path = fs.ProgramFolder() + u"\\" + LanguageModuleName(code);
  DeviceFile file = fs.Open(path, FileOpen::Read);
  if (!file.IsOpen()) {
    DebugPrint("LoadLanguage: %s not found\r\n", ToUtf8(path).c_str());
    return false;
  }
  {
    std::lock_guard<std::mutex> g(TableMutex());
    // Counted once the file is open, so a file that turns out to be too large or no catalog counts
    // as well.
    ++g_reads;
  }
  const std::optional<std::uint64_t> size = file.Size();
  // Checked before the buffer is allocated, which bounds the allocation by kMaxCatalogBytes.
  // ParseStringCatalog repeats the test because it can be called with bytes from elsewhere.
  if (!size || *size > kMaxCatalogBytes) return false;
  std::string bytes(static_cast<std::size_t>(*size), '\0');
  // An empty file skips the read and is then refused by the parser for want of the magic line.
  if (!bytes.empty() && !file.ReadExactlyAt(0, bytes.data(), bytes.size())) return false;
  std::optional<StringCatalog> catalog = ParseStringCatalog(bytes);
  if (!catalog) {
    DebugPrint("LoadLanguage: %s is no string catalog\r\n", ToUtf8(path).c_str());
    return false;
  }
  // Filled completely while still private to this call; after the assignment to Current() other
  // threads may read it and it must not change.
  auto loaded = std::make_shared<Loaded>();
  loaded->code = WString(code);
  loaded->catalog = std::move(*catalog);
  std::lock_guard<std::mutex> g(TableMutex());
  Current() = std::move(loaded);
  return true;
}

// Both uses of Current() happen under one lock, so the pointer cannot become null between the test
// and the access. The code is copied out before the lock is released.
WString LoadedLanguageModule() {
  std::lock_guard<std::mutex> g(TableMutex());
  return Current() ? Current()->code : WString();
}

unsigned LanguageModuleReads() {
  std::lock_guard<std::mutex> g(TableMutex());
  return g_reads;
}

}  // namespace qf
