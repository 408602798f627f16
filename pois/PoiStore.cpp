/*
 * Keeps the symbols in one vector sorted by CompareSymbolNames, which insertion, lookup and
 * hotspot assignment all search by bisection. A scan empties the vector, adds the built-in symbol,
 * then the bitmap files, and applies the hotspot file last, because hotspots can only be set on
 * symbols already listed. Legacy category codes are looked up in a second sorted table that stays
 * fixed after construction. The pending point is plain shared state that the dialogs fill and
 * clear. The instance mutex covers creating and dropping the store, not the use of its contents.
 */
#include "pois/PoiStore.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <mutex>

#include "platform/DeviceFileSystem.h"
#include "platform/Services.h"
#include "pois/PoiSettings.h"
#include "tours/Tour.h"

namespace qf {
namespace {

// The legacy symbol codes, sorted by code; the names are stored exactly so.
constexpr Category kCategories[] = {
    {512, "Tanken"},         {513, "Werkstatt"}, {514, "Telefon"},
    {515, "change"},         {516, "Bank"},      {517, "shop"},
    {518, "Essen"},          {519, "WC"},        {520, "Rastplatz"},
    {521, "Text"},           {522, "Bild"},      {523, "Post"},
    {524, "Aussichtspunkt"}, {525, "Flugplatz"}, {526, "Hotel"},
    {527, "Youth Hostel"},   {528, "BB"},        {529, "camping"},
    {530, "Meer"},           {531, "Berg"},      {532, "Schloss"},
    {533, "Schwimmen"},      {534, "Fluss"},     {535, "Datemark"},
    {536, "crossing"},       {537, "outdoor"},   {768, "Summit"},
    {769, "Pass"},           {770, "Hut"},       {771, "Forking"},
    {772, "Dive Site"},      {773, "Reef"},      {774, "Island"},
    {775, "Harbour"},
};

// The symbol folder below the program folder (string 56).
constexpr char16_t kSymbolFolderName[] = u"POI";
constexpr std::size_t kHotspotFileBytes = 4096;
// Longest symbol name taken from a hotspot line (a record holds 31).
constexpr std::size_t kMaxHotspotName = 255;

// Function-local statics are built at the first call, so Instance() also works during the static
// initialisation of other files.
std::mutex& InstanceMutex() {
  static std::mutex m;
  return m;
}
std::unique_ptr<PoiStore>& InstanceSlot() {
  static std::unique_ptr<PoiStore> store;
  return store;
}

// The inner cast matters: passing a negative char to std::tolower is undefined, and letters beyond
// ASCII may be negative.
unsigned char Lower(char c) { return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c))); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// %d after the whitespace it skips: optional sign, at least one digit.
bool ScanInt(std::string_view& s, std::int32_t& value) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  const char* begin = s.data() + i;
  // std::from_chars accepts a minus sign but no plus, so the plus is skipped by hand.
  if (i < s.size() && s[i] == '+') ++begin, ++i;
  auto [end, ec] = std::from_chars(begin, s.data() + s.size(), value);
  // Missing digits and values outside 32 bits both end here, with the input view left unmoved.
  if (ec != std::errc()) return false;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return true;
}

// One hotspot line in the form name, a run of non-digits, x, a comma, y
// ("Cache: 7,9", "Cache.bmp 7,9"): the name runs to the first colon or dot.
// Only a line that yields all four parts sets a hotspot.
bool ParseHotspotLine(std::string_view line, std::string& name, std::int32_t& x, std::int32_t& y) {
  // For "Cache.bmp 7,9" the name ends at index 5; the five characters ".bmp " are skipped as
  // separator, leaving "7,9" for x = 7 and y = 9.
  const std::size_t nameEnd = line.find_first_of(":.");
  if (nameEnd == 0 || nameEnd == std::string_view::npos) return false;
  name.assign(line.substr(0, std::min(nameEnd, kMaxHotspotName)));
  std::string_view rest = line.substr(nameEnd);
  std::size_t separator = 0;
  while (separator < rest.size() && !IsDigit(rest[separator])) ++separator;
  if (separator == 0) return false;
  rest.remove_prefix(separator);
  if (!ScanInt(rest, x)) return false;
  // The comma must directly follow x, so "7 ,9" is rejected, while "7, 9" passes because ScanInt
  // skips leading whitespace.
  if (rest.empty() || rest.front() != ',') return false;
  rest.remove_prefix(1);
  return ScanInt(rest, y);
}

Symbol* FindIn(std::vector<Symbol>& symbols, std::string_view name) {
  // Works only while the vector is sorted by the same comparison. The returned pointer lasts until
  // the vector is next changed.
  auto it = std::lower_bound(symbols.begin(), symbols.end(), name,
                             [](const Symbol& s, std::string_view n) { return CompareSymbolNames(s.name, n) < 0; });
  return it != symbols.end() && CompareSymbolNames(it->name, name) == 0 ? &*it : nullptr;
}

}  // namespace

int CompareSymbolNames(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ca = Lower(a[i]), cb = Lower(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // When one name is the beginning of the other, the shorter sorts first: "Hut" comes before
  // "hut2", while "HUT" and "Hut" compare equal.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int ApplyHotspots(std::vector<Symbol>& symbols, std::string_view text) {
  // A line that straddles the limit is cut there and parsed as far as it goes.
  text = text.substr(0, std::min(text.size(), kHotspotFileBytes));
  int applied = 0;
  std::string name;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      text = {};
    } else {
      // A CR LF pair is consumed as one line end; a lone CR or LF ends a line too. Empty lines
      // yield no name and are passed over.
      const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
      text.remove_prefix(end + (crlf ? 2 : 1));
    }
    std::int32_t x = 0, y = 0;
    if (!ParseHotspotLine(line, name, x, y)) continue;
    // Names the list lacks are ignored. If two lines name the same symbol, the later one wins and
    // both are counted.
    if (Symbol* symbol = FindIn(symbols, name)) {
      symbol->hotspotX = x;
      symbol->hotspotY = y;
      ++applied;
    }
  }
  return applied;
}

PoiStore::PoiStore() : categories_(std::begin(kCategories), std::end(kCategories)) {
  unknown_.name = kUnknownSymbolName;
  unknown_.bitmap = SymbolBitmap::FromResource(kUnknownSymbolBitmapResource);
  unknown_.hotspotX = 52;
  unknown_.hotspotY = 55;
}

PoiStore& PoiStore::Instance() {
  std::lock_guard lock(InstanceMutex());
  std::unique_ptr<PoiStore>& slot = InstanceSlot();
  // The constructor is private, so std::make_unique could not reach it.
  if (!slot) slot.reset(new PoiStore());
  return *slot;
}

void PoiStore::ResetForTests() {
  std::lock_guard lock(InstanceMutex());
  // References obtained earlier from Instance() dangle after this.
  InstanceSlot().reset();
}

void PoiStore::AddSymbol(Symbol symbol) {
  auto it = std::lower_bound(symbols_.begin(), symbols_.end(), symbol.name,
                             [](const Symbol& s, const std::string& n) { return CompareSymbolNames(s.name, n) < 0; });
  // The first symbol of a name wins. Since the scan adds "GeoCache" first, a file "geocache.bmp"
  // does not replace the built-in bitmap.
  if (it != symbols_.end() && CompareSymbolNames(it->name, symbol.name) == 0) return;
  // Must be read before the symbol is moved into the vector. An empty name counts as named.
  const bool named = symbol.name.empty() || !IsDigit(symbol.name.front());
  symbols_.insert(it, std::move(symbol));
  if (named) ++namedCount_;
}

void PoiStore::ScanSymbols() { ScanSymbolsIn(PoiProgramFolder() + kSymbolFolderName + u"\\"); }

void PoiStore::ScanSymbolsIn(WStringView folderView) {
  const WString folder(folderView);
  // Pointers handed out by FindSymbol become invalid from here on.
  symbols_.clear();
  namedCount_ = 0;
  Symbol geoCache;
  geoCache.name = kGeoCacheSymbol;
  geoCache.bitmap = SymbolBitmap::FromResource(kGeoCacheBitmapResource);
  AddSymbol(std::move(geoCache));

  std::unique_ptr<ProgressWindow> progress = Services().progress->Create(u"Scanning directories...", true);
  if (progress) progress->SetText(WFormat("Scanning %s", ToUtf8(folder).c_str()));

  // Without a file system the list holds just the built-in symbol.
  if (Services().files) {
    DeviceFileSystem& files = Files();
    std::vector<FileInfo> entries;
    files.FindFiles(folder + u"*.bmp", entries);
    int seen = 0;
    for (const FileInfo& entry : entries) {
      if (entry.isFolder) continue;
      if (progress) progress->SetPercent(2 * seen);
      ++seen;
      Symbol symbol;
      const std::size_t dot = entry.name.rfind(u'.');
      // Only the last extension is cut: "a.b.bmp" becomes "a.b".
      symbol.name = ToCodePage(WStringView(entry.name).substr(0, dot));
      // A file without a host path is still listed, with a default bitmap.
      if (auto host = files.ToHostPath(folder + entry.name)) symbol.bitmap = SymbolBitmap::FromFile(*host);
      AddSymbol(std::move(symbol));
    }
    ReadHotspots(folder);
  }
  if (progress) progress->Close();
}

void PoiStore::ReadHotspots(WStringView folder) {
  DeviceFile file = Files().Open(WString(folder) + u"hotspot.txt", FileOpen::Read);
  // The hotspot file is optional; without it symbols keep the -1, -1 they were created with.
  if (!file.IsOpen()) return;
  std::string text(kHotspotFileBytes, '\0');
  std::size_t got = 0;
  if (!file.Read(text.data(), text.size(), &got)) return;
  // Drops the zero padding behind a file shorter than the buffer.
  text.resize(got);
  ApplyHotspots(symbols_, text);
}

const Symbol* PoiStore::FindSymbol(std::string_view name) const {
  // FindIn takes a mutable vector for the sake of ApplyHotspots; it changes nothing itself, and
  // the result is const again here.
  return FindIn(const_cast<std::vector<Symbol>&>(symbols_), name);
}

const char* PoiStore::CategoryName(std::uint32_t code) const {
  auto it = std::lower_bound(categories_.begin(), categories_.end(), code,
                             [](const Category& c, std::uint32_t v) { return c.code < v; });
  // The codes have a gap, so the search may stop at a higher one: 600 lands on 768, fails the
  // comparison and gives null.
  return it != categories_.end() && it->code == code ? it->name : nullptr;
}

bool PoiStore::CreatePoi(const PointRef& ref, WStringView name, WStringView description) {
  if (!ref.tour) return false;
  const WString nameText(name), descriptionText(description);
  // The texts are copied before locking, so the tour's lock is held just for the write.
  std::lock_guard lock(ref.tour->lock);
  return WritePointTexts(*ref.tour, ref.offset, &nameText, &descriptionText);
}

void PoiStore::SetPending(const PointRef& ref, const TourPoint& point) {
  pending_.point = point;
  pending_.ref = ref;
  // The symbol is kept apart from the reference, so either copy can change without the other.
  pending_.symbol = ref.symbol;
  pending_.isNew = false;
  pending_.active = true;
}

void PoiStore::ClearPending() {
  pending_.point = TourPoint(TourPoint::NoTime{});
  pending_.symbol.clear();
  pending_.ref = PointRef{};
  pending_.isNew = false;
  pending_.active = false;
}

}  // namespace qf
