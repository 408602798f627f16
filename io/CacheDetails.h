#pragma once
// What a geocache's GPX entry says beyond the tour file's name, symbol and
// description: its code, type, container, difficulty and terrain, owner,
// attributes, the hint on its own and the latest logs. Kept in a file
// beside the tour file, so that the tour file itself stays as every reader
// of the format expects it (the hint still appended to the description).
//
// The details file ("<tour>.cachedetails" next to "<tour>.TUR") is UTF-8
// text, one record a line, fields separated by TAB, TAB, CR, LF and
// backslash inside a field written as \t, \r, \n and \\:
//   QUILLFER-CACHE-DETAILS 1
//   C <offset> <lat> <lon> <code> <type> <container> <difficulty> <terrain> <owner> <hint>
//   A <id> <1|0> <text>              an attribute of the cache above (1: it has it)
//   L <date> <type> <finder> <text>  a log of the cache above, latest first
// offset is the cache's point in the tour file, lat and lon its GeoPoint
// position: a record describes the point only while both agree, so that a
// details file left beside a rewritten tour file describes nothing wrong.
// Unknown record letters are skipped (later versions may add some).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DeviceFile.h"
#include "platform/Text.h"

namespace qf {

struct CacheAttribute {
  int id = 0;
  bool has = true;  // inc="1"; inc="0" is the attribute's "no"
  WString text;
};

struct CacheLog {
  WString date;  // as written, ISO 8601 ("2017-11-11T01:44:14Z")
  WString type;  // "Found it", "Didn't find it", ...
  WString finder;
  WString text;
};

struct CacheDetails {
  static constexpr std::size_t kMaxLogs = 5;
  static constexpr std::size_t kFieldUnits = 255;   // code, type, owner, ...
  static constexpr std::size_t kTextUnits = 16000;  // hint, log text

  WString code;  // "GC1234"
  WString type;  // "Traditional Cache"
  WString container;
  WString difficulty;  // as written: "2", "3.5"
  WString terrain;
  WString owner;
  WString hint;
  std::vector<CacheAttribute> attributes;
  std::vector<CacheLog> logs;  // latest first, at most kMaxLogs

  // Keeps log among the latest kMaxLogs by date (later dates first, equal
  // dates in the order they came).
  void AddLog(CacheLog log);
  bool Empty() const;
};

// The details as the GPX reader collects them: UTF-8 straight from the
// parser, so that an import converts its long texts neither to UTF-16 nor
// back. The limits still count UTF-16 units (the fields hold what the
// UTF-16 fields of CacheDetails would hold): a text cut between the two
// units of a surrogate pair ends with the lone high unit in its three-byte
// form (ED A0..AF xx), written out as U+FFFD as ToUtf8 writes it.
struct CacheAttributeText {
  int id = 0;
  bool has = true;
  std::string text;
};

struct CacheLogText {
  std::string date, type, finder, text;
};

struct CacheDetailsText {
  std::string code, type, container, difficulty, terrain, owner, hint;
  std::vector<CacheAttributeText> attributes;

  std::size_t LogCount() const { return logCount_; }
  // The i-th latest log (i < LogCount()).
  const CacheLogText& Log(std::size_t i) const { return slots_[order_[i]]; }
  // The log being read, emptied: none of the kept ones.
  CacheLogText& StartLog();
  // Keeps the log being read among the latest CacheDetails::kMaxLogs by
  // date, as CacheDetails::AddLog does (dates compared in UTF-16 order).
  // No text moves: the slots are ordered by index.
  void AddLog();
  // Empty fields, no attributes or logs; the buffers are kept.
  void Clear();
  bool Empty() const;

 private:
  static constexpr std::size_t kSlots = CacheDetails::kMaxLogs + 1;
  CacheLogText slots_[kSlots];
  std::uint8_t order_[kSlots] = {0, 1, 2, 3, 4, 5};  // kept ones first, latest first; then the spare
  std::size_t logCount_ = 0;
};

// True when a sorts after b as UTF-16 text (the order of WString).
bool LaterAsUtf16(std::string_view a, std::string_view b);
// The number of UTF-16 units of well-formed UTF-8 text (or the three-byte
// form of a lone surrogate).
std::size_t Utf16Units(std::string_view text);

// The type without the words every type has ("Traditional Cache" ->
// "Traditional"); the header line's short form.
WString ShortCacheType(WStringView type);
// "GC1234 · Traditional · Regular · D 2 / T 3.5 · by Owner", leaving out
// what is not known.
WString CacheHeaderLine(const CacheDetails& details);

// "\x\y.TUR" -> "\x\y.cachedetails".
WString CacheDetailsPath(WStringView tourPath);

struct CacheDetailsEntry {
  std::uint32_t offset = 0;
  std::int32_t lat = 0, lon = 0;
  CacheDetails details;
};

// The details of one tour, read from its details file.
class CacheDetailsList {
 public:
  // Empty when the file is missing or not a details file. Without texts
  // only the short fields are kept (no hint, attributes or logs): what a
  // list of many caches shows in its columns.
  static CacheDetailsList Load(WStringView tourPath, bool withTexts = true);
  static CacheDetailsList Parse(std::string_view text, bool withTexts = true);
  // The details of one point, the file read a block at a time and only
  // that point's records kept (a view that needs one cache, not the list).
  static std::optional<CacheDetails> LoadOne(WStringView tourPath, std::uint32_t offset, std::int32_t lat,
                                             std::int32_t lon);

  // The details of the point at offset with that position; null when none.
  const CacheDetails* Find(std::uint32_t offset, std::int32_t lat, std::int32_t lon) const;
  // By code, ignoring case; null when none.
  const CacheDetails* FindCode(WStringView code) const;
  const std::vector<CacheDetailsEntry>& Entries() const { return entries_; }
  bool Empty() const { return entries_.empty(); }

 private:
  std::vector<CacheDetailsEntry> entries_;
  std::map<std::uint32_t, std::size_t> byOffset_;
};

// Writes the details of one import beside its tour: into a part file,
// which takes the details file's place at Commit (the tour file was
// replaced) or goes at Discard (the previous tour stays, and its details).
class CacheDetailsWriter {
 public:
  explicit CacheDetailsWriter(WString tourPath);
  ~CacheDetailsWriter();  // discards when not committed
  CacheDetailsWriter(const CacheDetailsWriter&) = delete;
  CacheDetailsWriter& operator=(const CacheDetailsWriter&) = delete;

  void Add(std::uint32_t offset, std::int32_t lat, std::int32_t lon, const CacheDetails& details);
  void Add(std::uint32_t offset, std::int32_t lat, std::int32_t lon, const CacheDetailsText& details);
  std::size_t Count() const { return count_; }
  // Puts the details in place: the file when there were any, none (an
  // older one removed) when there were none. False when it failed (the
  // details file is then removed: no stale details stay beside the tour).
  bool Commit();
  void Discard();

 private:
  bool WriteOut();
  // Opens the part file before the first record; false when nothing is
  // to be written.
  bool Start(bool empty);
  // The buffer's free space from used_ on, at least bytes long.
  char* Room(std::size_t bytes);
  void Put(std::string_view text);
  template <typename T>
  void PutNumber(T value);
  // TAB and the escaped field.
  void PutField(std::string_view text);
  void PutPosition(std::uint32_t offset, std::int32_t lat, std::int32_t lon);

  WString tourPath_;
  WString partPath_;
  DeviceFile part_;
  std::string buffer_;  // the records not yet written: its first used_ bytes
  std::size_t used_ = 0;
  std::size_t count_ = 0;
  bool failed_ = false;
  bool done_ = false;
};

// Removes the details file of a tour that was replaced without details.
void RemoveCacheDetails(WStringView tourPath);

// "CacheDetails" (DWORD) of the program's settings key: 0 turns keeping the
// details off; missing or any other value keeps them.
inline constexpr char16_t kCacheDetailsValue[] = u"CacheDetails";

}  // namespace qf
