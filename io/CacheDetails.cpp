/*
 * Keeps the details of a tour's caches in a text file beside it, one record a line with
 * tab-separated fields: a C line for the cache, then its A lines (attributes) and L lines (logs).
 * CacheDetailsWriter gathers escaped lines in a buffer, writes them to a part file and puts that
 * in place on Commit. Load parses the whole file, while LoadOne scans it in blocks and parses just
 * one cache's lines. Both the wide and the UTF-8 form of the details give the same layout, so a
 * change to the fields must be made in both Add methods and in Parse.
 */
#include "io/CacheDetails.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/DeviceFileSystem.h"
#include "platform/ExpatText.h"
#include "platform/DevicePath.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "tours/TourCompanions.h"

namespace qf {

namespace {

// "by %s" before the owner in the cache header.
constexpr unsigned kOwnerText = 41901;

// The file's first line. Parse and LoadOne refuse a file that starts otherwise.
constexpr char kMagic[] = "QUILLFER-CACHE-DETAILS 1";
// 256 MiB; Load treats a larger file as having no details.
constexpr std::size_t kMaxFileBytes = 256u << 20;
// 64 KiB: once a finished record brings the buffer to this size, it is written out.
constexpr std::size_t kWriteChunk = 64u << 10;

#ifdef __SSE2__
// The separators and 0xED among sixteen bytes, as a bit mask.
unsigned SpecialBytes(__m128i bytes) {
  const __m128i special = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))),
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xED)))));
  // Bit i stands for byte i, so the lowest set bit gives the number of plain bytes before the
  // first special one.
  return static_cast<unsigned>(_mm_movemask_epi8(special));
}
#endif

// The field with its separators escaped, in one pass; a lone surrogate
// (ED A0..BF xx, only ever the end of a cut text) becomes U+FFFD. Log
// texts and hints are most of an import's details, nearly all plain ASCII;
// most other fields are shorter than sixteen bytes. out has room for
// twice the text's bytes and sixteen more.
char* Escape(char* o, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
#ifdef __SSE2__
    // Sixteen bytes at a time, written as they are; only those before the
    // first separator or 0xED count.
    while (end - p >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // All sixteen bytes are stored before it is known how many are plain. o then moves past the
      // plain ones alone, and later output overwrites the others; this is why out needs sixteen
      // spare bytes.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
      const unsigned mask = SpecialBytes(bytes);
      if (mask != 0) {
        // A mask of 0b1000 gives 3: three bytes are kept, and the fourth is handled singly below.
        const unsigned plain = static_cast<unsigned>(__builtin_ctz(mask));
        o += plain;
        p += plain;
        break;
      }
      o += 16;
      p += 16;
    }
    if (p == end) break;
    if (end - p < 16) {
      // The rest, through a copy (the text may end at its buffer's end).
      const auto rest = static_cast<std::size_t>(end - p);
      alignas(16) char tail[16] = {};
      std::memcpy(tail, p, rest);
      const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
      // Limits the mask to the bytes of the text: with 5 left, 0x1F keeps bits 0 to 4.
      const unsigned mask = SpecialBytes(bytes) & ((1u << rest) - 1);
      const std::size_t plain = mask == 0 ? rest : static_cast<std::size_t>(__builtin_ctz(mask));
      o += plain;
      p += plain;
      if (p == end) break;
    }
#endif
    // With SSE2 this byte is a separator or 0xED; without it every byte comes through here.
    const unsigned char c = static_cast<unsigned char>(*p++);
    if (c == '\t' || c == '\r' || c == '\n' || c == '\\') {
      *o++ = '\\';
      *o++ = c == '\t' ? 't' : c == '\r' ? 'r' : c == '\n' ? 'n' : '\\';
    } else if (c == 0xED && p < end && static_cast<unsigned char>(*p) >= 0xA0) {
      // Skips the surrogate's other two bytes, or fewer when the text ends inside it. 0xED
      // followed by a byte below 0xA0 is an ordinary character and is copied.
      p += std::min<std::ptrdiff_t>(2, end - p);
      *o++ = static_cast<char>(0xEF);
      *o++ = static_cast<char>(0xBF);
      *o++ = static_cast<char>(0xBD);
    } else {
      *o++ = static_cast<char>(c);
    }
  }
  return o;
}

WString Unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    // A backslash at the very end has nothing to escape and stays as it is.
    if (c != '\\' || i + 1 >= field.size()) {
      out += c;
      continue;
    }
    switch (field[++i]) {
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case '\\': out += '\\'; break;
      // An unknown escape keeps both characters, so "\x" is read as "\x".
      default:
        out += '\\';
        out += field[i];
    }
  }
  return FromUtf8(out);
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  // The part after the last tab is a field even when empty, so the result has at least one entry,
  // and Parse may read f[0] of an empty line.
  for (;;) {
    const std::size_t tab = line.find('\t', pos);
    fields.push_back(line.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos));
    if (tab == std::string_view::npos) return fields;
    pos = tab + 1;
  }
}

template <typename T>
bool Number(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "12a", an empty field and a value too large for T are
  // refused.
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

void CacheDetails::AddLog(CacheLog log) {
  // Later dates first; ISO dates compare as text.
  const auto at = std::upper_bound(logs.begin(), logs.end(), log,
                                   [](const CacheLog& a, const CacheLog& b) { return a.date > b.date; });
  // Older than all the logs of a full list: dropped before anything is moved. Equal dates go
  // behind those already there.
  if (static_cast<std::size_t>(at - logs.begin()) >= kMaxLogs) return;
  logs.insert(at, std::move(log));
  if (logs.size() > kMaxLogs) logs.resize(kMaxLogs);
}

bool CacheDetails::Empty() const {
  return code.empty() && type.empty() && container.empty() && difficulty.empty() && terrain.empty() &&
         owner.empty() && hint.empty() && attributes.empty() && logs.empty();
}

// Whether a sorts strictly after b in UTF-16 order, mostly without converting; equal texts answer
// false. It gives CacheDetailsText::AddLog the order that CacheDetails::AddLog gets by comparing
// wide strings.
bool LaterAsUtf16(std::string_view a, std::string_view b) {
  // UTF-8 sorts as UTF-16 does unless the first characters that differ
  // both lie at or above U+D000 (lead byte 0xED and up): there U+E000..
  // U+FFFF sort after the supplementary characters in UTF-16 only. Within
  // one character (the same lead byte) the orders agree.
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  // One text begins with the other: the longer one is later.
  if (i == n) return a.size() > b.size();
  const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
  if (x < 0xED || y < 0xED) return x > y;
  const auto wide = [](std::string_view t) {
    WString w(t.size(), u'\0');
    // UTF-16 needs no more units than UTF-8 has bytes, so the string sized by t is large enough
    // before it is cut to the real length.
    w.resize(ExpatToUtf16(t.data(), t.size(), w.data()));
    return w;
  };
  return wide(a) > wide(b);
}

std::size_t Utf16Units(std::string_view text) {
  // One unit a character, two for a four-byte one: every byte but the
  // continuation bytes, and the four-byte leads once more.
  std::size_t units = 0;
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    // "é" (C3 A9) counts 1. A four-byte character such as F0 9F 98 80 counts 1 here and 1 more on
    // the next line, making its surrogate pair.
    units += (b & 0xC0) != 0x80;
    units += b >= 0xF0;
  }
  return units;
}

// Hands out the spare slot, emptied, for the caller to fill; AddLog then keeps it or not. Calling
// StartLog again without AddLog reuses the same slot. The slots go round, so no log text is
// copied.
CacheLogText& CacheDetailsText::StartLog() {
  CacheLogText& log = slots_[order_[logCount_ < CacheDetails::kMaxLogs ? logCount_ : CacheDetails::kMaxLogs]];
  for (std::string* f : {&log.date, &log.type, &log.finder, &log.text}) f->clear();
  return log;
}

void CacheDetailsText::AddLog() {
  // The log being read is the slot after the kept ones.
  const std::size_t spare = logCount_ < CacheDetails::kMaxLogs ? logCount_ : CacheDetails::kMaxLogs;
  const std::string& date = slots_[order_[spare]].date;
  // Later dates first, equal dates in the order they came.
  std::size_t pos = 0;
  while (pos < logCount_ && !LaterAsUtf16(date, slots_[order_[pos]].date)) ++pos;
  // Older than all the kept logs: the slot stays spare, and the next StartLog empties it.
  if (pos >= CacheDetails::kMaxLogs) return;
  // Turned into place; when all were kept, the last one becomes the spare.
  const std::uint8_t slot = order_[spare];
  // Only slot numbers move. With three logs kept, order_ 0 1 2 3 and a new log for position 1, the
  // result is 0 3 1 2. In a full list the oldest log's number ends up in the spare place.
  for (std::size_t i = spare; i > pos; --i) order_[i] = order_[i - 1];
  order_[pos] = slot;
  if (logCount_ < CacheDetails::kMaxLogs) ++logCount_;
}

// The log slots keep their old text; with logCount_ at 0 it is out of use, and StartLog empties
// each slot before it is filled.
void CacheDetailsText::Clear() {
  for (std::string* f : {&code, &type, &container, &difficulty, &terrain, &owner, &hint}) f->clear();
  attributes.clear();
  logCount_ = 0;
}

bool CacheDetailsText::Empty() const {
  return code.empty() && type.empty() && container.empty() && difficulty.empty() && terrain.empty() &&
         owner.empty() && hint.empty() && attributes.empty() && logCount_ == 0;
}

WString ShortCacheType(WStringView type) {
  WString out(type);
  for (WStringView tail : {WStringView(u" Cache"), WStringView(u"-cache")}) {
    // "Traditional Cache" becomes "Traditional" and "Multi-cache" becomes "Multi". The text must
    // be longer than the tail, so a type is not cut down to nothing.
    if (out.size() > tail.size() && EqualsNoCase(WStringView(out).substr(out.size() - tail.size()), tail)) {
      out.resize(out.size() - tail.size());
      break;
    }
  }
  return out;
}

WString CacheHeaderLine(const CacheDetails& d) {
  WString line;
  const auto add = [&line](WStringView part) {
    if (part.empty()) return;
    if (!line.empty()) line += u" \u00B7 ";
    line += part;
  };
  add(d.code);
  add(ShortCacheType(d.type));
  add(d.container);
  // Difficulty 2 and terrain 3.5 give "D 2 / T 3.5"; terrain alone gives "T 3.5".
  WString rating;
  if (!d.difficulty.empty()) rating = u"D " + d.difficulty;
  if (!d.terrain.empty()) rating += (rating.empty() ? u"T " : u" / T ") + d.terrain;
  add(rating);
  // "by %s", the owner in the program's language.
  if (!d.owner.empty()) add(FormatText(LoadString(kOwnerText), {d.owner}));
  return line;
}

WString CacheDetailsPath(WStringView tourPath) { return CacheDetailsPathOf(tourPath); }

// --- reading --------------------------------------------------------------------------

CacheDetailsList CacheDetailsList::Load(WStringView tourPath, bool withTexts) {
  DeviceFile file = Files().Open(CacheDetailsPath(tourPath), FileOpen::Read);
  if (!file) return {};
  // A size that cannot be read counts as 0 and, like a missing file, gives an empty list.
  const std::uint64_t size = file.Size().value_or(0);
  if (size == 0 || size > kMaxFileBytes) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!file.ReadExactly(text.data(), text.size())) return {};
  return Parse(text, withTexts);
}

// Finds one point's details without holding the file in memory: blocks are cut into lines, and
// only the header and the matching record are kept. Scanning ends at the next C line, so what
// follows is not read.
std::optional<CacheDetails> CacheDetailsList::LoadOne(WStringView tourPath, std::uint32_t offset, std::int32_t lat,
                                                      std::int32_t lon) {
  DeviceFile file = Files().Open(CacheDetailsPath(tourPath), FileOpen::Read);
  if (!file) return std::nullopt;
  // The closing tab matters: without it a longitude of 12 would also match 123.
  const std::string wanted =
      "C\t" + std::to_string(offset) + '\t' + std::to_string(lat) + '\t' + std::to_string(lon) + '\t';
  std::string captured;  // the header, then the point's records
  std::string carry;     // a line cut by the block's end
  bool header = true, capturing = false;
  std::vector<char> block(64 * 1024);
  // Answers the captured records once they are complete.
  const auto answer = [&]() -> std::optional<CacheDetails> {
    // The captured text begins with the header line, so Parse takes it as a small file of its own.
    const CacheDetailsList one = Parse(captured);
    if (const CacheDetails* d = one.Find(offset, lat, lon)) return *d;
    return std::nullopt;
  };
  for (bool end = false; !end;) {
    std::size_t count = 0;
    if (!file.Read(block.data(), block.size(), &count)) return std::nullopt;
    // An empty read marks the end, but the line loop still runs once more for a last line without
    // a line end.
    end = count == 0;
    carry.append(block.data(), count);
    std::size_t pos = 0;
    for (;;) {
      std::size_t eol = carry.find('\n', pos);
      if (eol == std::string::npos) {
        if (!end || pos >= carry.size()) break;
        eol = carry.size();  // the last line without its line end
      }
      const std::string_view line(carry.data() + pos, eol - pos);
      // For such a last line pos ends one past the text, which is why the erase below limits it.
      pos = eol + 1;
      if (header) {
        std::string_view magic = line;
        if (!magic.empty() && magic.back() == '\r') magic.remove_suffix(1);
        if (magic != kMagic) return std::nullopt;
        captured.assign(line).push_back('\n');
        header = false;
        continue;
      }
      const bool cache = line.size() >= 2 && line[0] == 'C' && line[1] == '\t';
      // The next cache begins, so the captured record is complete with its attributes and logs.
      if (capturing && cache) return answer();
      if (!capturing && cache && line.substr(0, wanted.size()) == wanted) capturing = true;
      if (capturing) captured.append(line).push_back('\n');
    }
    carry.erase(0, std::min(pos, carry.size()));
  }
  if (capturing) return answer();
  return std::nullopt;
}

CacheDetailsList CacheDetailsList::Parse(std::string_view text, bool withTexts) {
  CacheDetailsList list;
  std::size_t pos = 0;
  bool first = true;
  // The entry that A and L lines belong to: the latest C line that was read. It is null before the
  // first one and after a C line with a bad number, whose attributes and logs are then skipped.
  CacheDetailsEntry* current = nullptr;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (line != kMagic) return {};
      first = false;
      continue;
    }
    // Attributes and logs left unsplit when only the short fields count.
    if (!withTexts && line.size() >= 2 && (line[0] == 'A' || line[0] == 'L') && line[1] == '\t') continue;
    const std::vector<std::string_view> f = Fields(line);
    if (f[0] == "C" && f.size() >= 11) {
      CacheDetailsEntry entry;
      if (!Number(f[1], entry.offset) || !Number(f[2], entry.lat) || !Number(f[3], entry.lon)) {
        current = nullptr;
        continue;
      }
      CacheDetails& d = entry.details;
      d.code = Unescape(f[4]);
      d.type = Unescape(f[5]);
      d.container = Unescape(f[6]);
      d.difficulty = Unescape(f[7]);
      d.terrain = Unescape(f[8]);
      d.owner = Unescape(f[9]);
      if (withTexts) d.hint = Unescape(f[10]);
      // Stores the index the entry is about to get. When an offset occurs twice, the later entry
      // is the one Find sees.
      list.byOffset_[entry.offset] = list.entries_.size();
      list.entries_.push_back(std::move(entry));
      // Taken anew after each push_back, since the vector may have moved its entries.
      current = &list.entries_.back();
    } else if (f[0] == "A" && f.size() >= 4 && current) {
      CacheAttribute a;
      if (!Number(f[1], a.id)) continue;
      a.has = f[2] != "0";
      a.text = Unescape(f[3]);
      current->details.attributes.push_back(std::move(a));
    } else if (f[0] == "L" && f.size() >= 5 && current) {
      // The first kMaxLogs logs in file order are kept; the writer puts them out in the order of
      // its details.
      if (current->details.logs.size() >= CacheDetails::kMaxLogs) continue;
      current->details.logs.push_back({Unescape(f[1]), Unescape(f[2]), Unescape(f[3]), Unescape(f[4])});
    }
  }
  return list;
}

// The offset finds the entry, and the position must agree too, so details of another point at that
// offset are not returned. The pointer leads into this list and must not outlive it.
const CacheDetails* CacheDetailsList::Find(std::uint32_t offset, std::int32_t lat, std::int32_t lon) const {
  const auto it = byOffset_.find(offset);
  if (it == byOffset_.end()) return nullptr;
  const CacheDetailsEntry& e = entries_[it->second];
  return e.lat == lat && e.lon == lon ? &e.details : nullptr;
}

const CacheDetails* CacheDetailsList::FindCode(WStringView code) const {
  for (const CacheDetailsEntry& e : entries_)
    if (!code.empty() && EqualsNoCase(e.details.code, code)) return &e.details;
  return nullptr;
}

// --- writing --------------------------------------------------------------------------

CacheDetailsWriter::CacheDetailsWriter(WString tourPath) : tourPath_(std::move(tourPath)) {}

// A writer that goes away without Commit deletes its part file and leaves the existing details
// alone.
CacheDetailsWriter::~CacheDetailsWriter() {
  if (!done_) Discard();
}

// Whether a record is to be written. The part file is made at the first one with content, so a
// tour without details creates none; a failure here makes later calls answer false.
bool CacheDetailsWriter::Start(bool empty) {
  if (failed_ || done_ || empty) return false;
  if (count_ == 0) {
    const WString path = CacheDetailsPath(tourPath_);
    Files().RemoveLeftoverParts(path);
    part_ = Files().CreatePartFile(path, &partPath_);
    if (!part_) {
      failed_ = true;
      return false;
    }
    used_ = 0;
    Put(kMagic);
    Put("\n");
  }
  ++count_;
  return true;
}

// Makes room behind the used bytes but does not count them: the caller adds to used_ what it
// wrote. The pointer holds until the next call, which may move the buffer. The first call
// allocates at least 128 KiB.
char* CacheDetailsWriter::Room(std::size_t bytes) {
  if (buffer_.size() - used_ < bytes) buffer_.resize(std::max({used_ + bytes, buffer_.size() * 2, kWriteChunk * 2}));
  return buffer_.data() + used_;
}

void CacheDetailsWriter::Put(std::string_view text) {
  std::memcpy(Room(text.size()), text.data(), text.size());
  used_ += text.size();
}

template <typename T>
void CacheDetailsWriter::PutNumber(T value) {
  // Enough for any 64-bit integer, which takes at most 20 characters with its sign.
  char* const at = Room(24);
  used_ += static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - at);
}

void CacheDetailsWriter::PutField(std::string_view text) {
  // One byte for the tab, two for each byte of text in case all are escaped, and the sixteen that
  // Escape may store beyond its result.
  char* const at = Room(1 + 2 * text.size() + 16);
  *at = '\t';
  used_ += static_cast<std::size_t>(Escape(at + 1, text) - at);
}

void CacheDetailsWriter::PutPosition(std::uint32_t offset, std::int32_t lat, std::int32_t lon) {
  Put("C\t");
  PutNumber(offset);
  Put("\t");
  PutNumber(lat);
  Put("\t");
  PutNumber(lon);
}

void CacheDetailsWriter::Add(std::uint32_t offset, std::int32_t lat, std::int32_t lon, const CacheDetails& d) {
  if (!Start(d.Empty())) return;
  PutPosition(offset, lat, lon);
  // These seven follow C and the three numbers, making the eleven fields Parse requires, in the
  // order it reads them.
  for (const WString* field : {&d.code, &d.type, &d.container, &d.difficulty, &d.terrain, &d.owner, &d.hint})
    PutField(ToUtf8(*field));
  Put("\n");
  for (const CacheAttribute& a : d.attributes) {
    Put("A\t");
    PutNumber(a.id);
    Put(a.has ? "\t1" : "\t0");
    PutField(ToUtf8(a.text));
    Put("\n");
  }
  for (const CacheLog& log : d.logs) {
    // No tab here, as PutField puts one before each field.
    Put("L");
    for (const WString* field : {&log.date, &log.type, &log.finder, &log.text}) PutField(ToUtf8(*field));
    Put("\n");
  }
  // Checked after a whole record, so a long one may carry the buffer well past the limit.
  if (used_ >= kWriteChunk) WriteOut();
}

void CacheDetailsWriter::Add(std::uint32_t offset, std::int32_t lat, std::int32_t lon, const CacheDetailsText& d) {
  if (!Start(d.Empty())) return;
  PutPosition(offset, lat, lon);
  for (const std::string* field : {&d.code, &d.type, &d.container, &d.difficulty, &d.terrain, &d.owner, &d.hint})
    PutField(*field);
  Put("\n");
  for (const CacheAttributeText& a : d.attributes) {
    Put("A\t");
    PutNumber(a.id);
    Put(a.has ? "\t1" : "\t0");
    PutField(a.text);
    Put("\n");
  }
  for (std::size_t i = 0; i < d.LogCount(); ++i) {
    const CacheLogText& log = d.Log(i);
    Put("L");
    for (const std::string* field : {&log.date, &log.type, &log.finder, &log.text}) PutField(*field);
    Put("\n");
  }
  if (used_ >= kWriteChunk) WriteOut();
}

bool CacheDetailsWriter::WriteOut() {
  // A failed write is remembered and ends further writing; the buffer is emptied all the same so
  // that it does not keep growing.
  if (!failed_ && used_ != 0 && !part_.Write(buffer_.data(), used_)) failed_ = true;
  used_ = 0;
  return !failed_;
}

bool CacheDetailsWriter::Commit() {
  if (done_) return !failed_;
  done_ = true;
  const WString path = CacheDetailsPath(tourPath_);
  // Nothing was added, so details left from before are removed rather than kept for the new tour.
  if (count_ == 0 && !failed_) {
    RemoveCacheDetails(tourPath_);
    return true;
  }
  // The part file is flushed and closed before it replaces the real one, so the final name does
  // not stand for a half-written file.
  bool ok = WriteOut() && part_.Flush();
  part_.Close();
  if (ok && !Files().ReplaceFile(partPath_, path)) ok = false;
  if (!ok) {
    if (!partPath_.empty()) Files().DeleteFile(partPath_);
    // On failure the earlier details go as well: the tour is left with none rather than with old
    // ones.
    RemoveCacheDetails(tourPath_);
  }
  return ok;
}

void CacheDetailsWriter::Discard() {
  done_ = true;
  used_ = 0;
  part_.Close();
  // The path is empty when no part file was made.
  if (!partPath_.empty()) Files().DeleteFile(partPath_);
  partPath_.clear();
}

void RemoveCacheDetails(WStringView tourPath) {
  const WString path = CacheDetailsPath(tourPath);
  if (Files().IsFile(path)) Files().DeleteFile(path);
}

}  // namespace qf
