#pragma once
// Field notes: the visits the user logs at caches, kept in the file the
// geocaching site takes for upload, "geocache_visits.txt": UTF-16 little
// endian with a byte-order mark, one visit a line,
//   GC1234,2026-12-18T10:05Z,Found it,"text"
// (time in UTC to the minute, quotes inside the text doubled, CR LF line
// ends). A found cache is known by a "Found it" visit in this file; the
// tour files' symbol records are left as they are.
//
// Appending is crash-safe: the whole file is written anew beside the old
// one and put in its place in one rename, so that a process killed at any
// moment leaves either the file before the visit or the file with it,
// never a half line, and never loses an earlier visit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DeviceFile.h"
#include "platform/Text.h"

namespace qf {

inline constexpr char16_t kFieldNotesFileName[] = u"geocache_visits.txt";

enum class VisitType { Found, DidNotFind, Note, NeedsMaintenance, Other };

// "Found it", "Didn't find it", "Write note", "Needs Maintenance" (the
// site's words); Other has none.
WStringView VisitTypeText(VisitType type);
// The type of a text, ignoring case; Other for any other text.
VisitType VisitTypeOf(WStringView text);

struct Visit {
  WString code;                 // "GC1234"
  std::int64_t utcSeconds = 0;  // since 1970-01-01 UTC; written to the minute
  VisitType type = VisitType::Found;
  WString typeText;  // as read (kept for Other); empty: VisitTypeText(type)
  WString text;

  WStringView TypeText() const { return typeText.empty() ? VisitTypeText(type) : WStringView(typeText); }
};

// One line without its line end. Line breaks in the text become spaces
// (one visit is one line), quotes are doubled.
std::string FormatVisitLine(const Visit& visit);  // UTF-8
// "2026-12-18T10:05Z".
std::string FormatVisitTime(std::int64_t utcSeconds);
// Reads "YYYY-MM-DDTHH:MMZ" (seconds allowed); nothing when it is no time.
std::optional<std::int64_t> ParseVisitTime(std::string_view text);

// The whole file: BOM, then every line with CR LF, in UTF-16 LE.
std::string EncodeFieldNotes(const std::vector<Visit>& visits);
// The visits of a file's bytes: UTF-16 LE with or without BOM (UTF-8 when
// it starts with a UTF-8 BOM). Lines that are no visit are skipped; so is
// a last line without its line end that does not read whole.
std::vector<Visit> ParseFieldNotes(std::string_view bytes);

class FieldNotes {
 public:
  // A device path; the file need not exist.
  explicit FieldNotes(WString path);

  const WString& Path() const { return path_; }
  // Reads the file again; false when it exists but cannot be read.
  bool Load();
  const std::vector<Visit>& Visits() const { return visits_; }
  // Appends one visit to the file (and the list). False when the file
  // could not be written: it is then left as it was.
  bool Append(const Visit& visit);
  // Whether the list has a "Found it" visit for the code (ignoring case).
  bool IsFound(WStringView code) const;
  // The latest visit of a code, or null.
  const Visit* LatestVisit(WStringView code) const;

 private:
  WString path_;
  std::vector<Visit> visits_;
};

// The field-notes file of a data folder (the first search folder).
WString FieldNotesPath(WStringView dataFolder);

}  // namespace qf
