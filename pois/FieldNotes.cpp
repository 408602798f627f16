/*
 * Turns visits into lines of text and back, and keeps them in one file. Loading reads the whole
 * file, decodes it and splits it into lines and fields; appending loads again, encodes the full
 * list into a part file and swaps that in. The lookups search only the list in memory, so Load or
 * Append must have run before they can find anything.
 */
#include "pois/FieldNotes.h"

#include <cstdio>
#include <ctime>

#include "platform/DeviceFileSystem.h"
#include "platform/DevicePath.h"
#include "platform/Services.h"
#include "tours/Tour.h"

namespace qf {

namespace {

// 64 MiB, or 67108864 bytes; Load refuses a larger file before allocating memory for it.
constexpr std::size_t kMaxFileBytes = 64u << 20;

// Writes the low byte first whatever the processor's own order: "G" becomes 47 00. Surrogate pairs
// pass through as two units.
std::string ToUtf16Le(WStringView text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

WString FromUtf16Le(std::string_view bytes) {
  WString out;
  out.reserve(bytes.size() / 2);
  // An odd byte at the end is dropped. The casts to unsigned char below keep bytes from 0x80 up
  // from being sign-extended into the other half.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  return out;
}

// Splits one line into CSV fields; a quoted field may hold commas and
// doubled quotes. False when a quote is left open.
bool SplitCsv(WStringView line, std::vector<WString>& fields) {
  fields.clear();
  WString field;
  bool quoted = false, wasQuoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one and a single quote ends the quoted part: "a
      // ""b"", c" is the one field a "b", c.
      if (c == u'"') {
        if (i + 1 < line.size() && line[i + 1] == u'"') {
          field += u'"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
    } else if (c == u'"' && !wasQuoted && field.empty()) {
      quoted = wasQuoted = true;
    } else if (c == u',') {
      fields.push_back(std::move(field));
      // A moved-from string has no defined content, so it is emptied before the next field.
      field.clear();
      wasQuoted = false;
    } else {
      field += c;
    }
  }
  if (quoted) return false;
  // The last field has no comma behind it; an empty line therefore gives one empty field.
  fields.push_back(std::move(field));
  return true;
}

}  // namespace

WStringView VisitTypeText(VisitType type) {
  switch (type) {
    case VisitType::Found: return u"Found it";
    case VisitType::DidNotFind: return u"Didn't find it";
    case VisitType::Note: return u"Write note";
    case VisitType::NeedsMaintenance: return u"Needs Maintenance";
    case VisitType::Other: break;
  }
  return u"";
}

VisitType VisitTypeOf(WStringView text) {
  // Compares with the words VisitTypeText gives, so reading and writing cannot drift apart. A new
  // type has to be added to this list as well.
  for (VisitType t : {VisitType::Found, VisitType::DidNotFind, VisitType::Note, VisitType::NeedsMaintenance})
    if (EqualsNoCase(text, VisitTypeText(t))) return t;
  return VisitType::Other;
}

// Seconds are dropped, not rounded: 119 gives 1970-01-01T00:01Z.
std::string FormatVisitTime(std::int64_t utcSeconds) {
  const std::time_t t = static_cast<std::time_t>(utcSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min);
  return text;
}

std::optional<std::int64_t> ParseVisitTime(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char z = 0;
  const std::string t(text);
  // The trailing %c makes the closing letter count as a conversion, so a text that stops early
  // falls short of 7. For "T10:05Z" this scan ends at the Z, and the shorter pattern below takes
  // over.
  int n = std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z);
  if (n != 7) {
    s = 0;
    n = std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d%c", &y, &mo, &d, &h, &mi, &z);
    if (n != 6) return std::nullopt;
  }
  // Second 60 admits a leap second.
  if (z != 'Z' || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || y < 1970) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm reads the fields as UTC, so the device's time zone has no influence.
  return static_cast<std::int64_t>(timegm(&tm));
}

std::string FormatVisitLine(const Visit& visit) {
  WString text;
  for (char16_t c : visit.text) {
    if (c == u'\r' || c == u'\n') {
      // A CR LF pair gives one space, as the LF finds the space already there; breaks at the very
      // start vanish.
      if (!text.empty() && text.back() != u' ') text += u' ';
      continue;
    }
    if (c == u'"') text += u'"';
    text += c;
  }
  return ToUtf8(visit.code) + "," + FormatVisitTime(visit.utcSeconds) + "," + ToUtf8(visit.TypeText()) + ",\"" +
         ToUtf8(text) + "\"";
}

std::string EncodeFieldNotes(const std::vector<Visit>& visits) {
  // The UTF-16 little-endian byte-order mark, written once for the whole file.
  std::string out = "\xFF\xFE";
  for (const Visit& v : visits) out += ToUtf16Le(FromUtf8(FormatVisitLine(v)) + u"\r\n");
  return out;
}

std::vector<Visit> ParseFieldNotes(std::string_view bytes) {
  WString text;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    text = FromUtf8(bytes.substr(3));
  } else {
    // Without any mark the bytes are still taken as UTF-16 little endian.
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") bytes.remove_prefix(2);
    text = FromUtf16Le(bytes);
  }
  std::vector<Visit> visits;
  std::vector<WString> fields;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(u'\n', pos);
    const bool whole = end != WString::npos;
    if (!whole) end = text.size();
    WStringView line = WStringView(text).substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    // The fields vector is reused between lines; SplitCsv empties it first.
    if (line.empty() || !SplitCsv(line, fields) || fields.size() < 4) continue;
    // A text with commas outside quotes is taken whole.
    for (std::size_t i = 4; i < fields.size(); ++i) fields[3] += u"," + fields[i];
    Visit v;
    v.code = fields[0];
    const std::optional<std::int64_t> time = ParseVisitTime(ToUtf8(fields[1]));
    if (v.code.empty() || !time) continue;
    v.utcSeconds = *time;
    v.type = VisitTypeOf(fields[2]);
    // Unknown wording is kept, so that Append, which writes all visits anew, gives it back
    // unchanged.
    if (v.type == VisitType::Other) v.typeText = fields[2];
    v.text = fields[3];
    // A cut last line reads as a visit only when its quote closed.
    if (!whole && line.size() > 0 && line.back() != u'"') continue;
    visits.push_back(std::move(v));
  }
  return visits;
}

FieldNotes::FieldNotes(WString path) : path_(std::move(path)) {}

bool FieldNotes::Load() {
  visits_.clear();
  FileError error = FileError::None;
  DeviceFile file = Files().Open(path_, FileOpen::Read, &error);
  // A missing file is an empty list and a success, which lets Append create it. Other errors must
  // fail, or Append would replace a file it could not read.
  if (!file) return error == FileError::NotFound || error == FileError::PathNotFound;
  const std::uint64_t size = file.Size().value_or(0);
  if (size > kMaxFileBytes) return false;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!file.ReadExactly(bytes.data(), bytes.size())) return false;
  visits_ = ParseFieldNotes(bytes);
  return true;
}

bool FieldNotes::Append(const Visit& visit) {
  // What is on disk now counts, not what was read earlier: another writer
  // (the tool) may have added visits since.
  if (!Load()) return false;
  std::vector<Visit> visits = visits_;
  visits.push_back(visit);
  const std::string bytes = EncodeFieldNotes(visits);
  // The data folder of a new device does not exist until something is
  // kept there; the first visit must not fail on it.
  if (const WString folder = FolderOf(path_); !folder.empty() && !Files().IsFolder(folder)) CreateFolders(folder);
  // Parts left by an interrupted write are removed before a new one is made.
  Files().RemoveLeftoverParts(path_);
  WString part;
  DeviceFile out = Files().CreatePartFile(path_, &part);
  if (!out) return false;
  // The content is flushed before the rename, so the final name never refers to unwritten data.
  const bool written = out.Write(bytes.data(), bytes.size()) && out.Flush();
  out.Close();
  if (!written || !Files().ReplaceFile(part, path_)) {
    Files().DeleteFile(part);
    return false;
  }
  // The list changes only after the file has been replaced; after a failure it holds what Load
  // read.
  visits_ = std::move(visits);
  return true;
}

bool FieldNotes::IsFound(WStringView code) const {
  for (const Visit& v : visits_)
    if (v.type == VisitType::Found && EqualsNoCase(v.code, code)) return true;
  return false;
}

const Visit* FieldNotes::LatestVisit(WStringView code) const {
  const Visit* latest = nullptr;
  // With equal times the later entry wins, as times are kept only to the minute. The returned
  // pointer goes stale at the next Load or Append.
  for (const Visit& v : visits_)
    if (EqualsNoCase(v.code, code) && (latest == nullptr || v.utcSeconds >= latest->utcSeconds)) latest = &v;
  return latest;
}

WString FieldNotesPath(WStringView dataFolder) {
  WString path(dataFolder);
  // An empty folder also gets the separator, which makes the path start at the root.
  if (path.empty() || path.back() != u'\\') path += u'\\';
  return path + kFieldNotesFileName;
}

}  // namespace qf
