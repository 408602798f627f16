#include "io/CacheDetails.h"

#include <algorithm>
#include <charconv>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/DeviceFileSystem.h"
#include "platform/DevicePath.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "tours/TourCompanions.h"

namespace qf {

namespace {

// "by %s" before the owner in the cache header.
constexpr unsigned kOwnerText = 41901;

constexpr char kMagic[] = "QUILLFER-CACHE-DETAILS 1";
constexpr std::size_t kMaxFileBytes = 256u << 20;
constexpr std::size_t kWriteChunk = 64u << 10;

// The field as UTF-8 (what ToUtf8 gives: an unpaired surrogate becomes
// U+FFFD) with its separators escaped, in one pass. Log texts and hints
// are most of an import's details, nearly all plain ASCII.
void Escape(std::string& out, WStringView text) {
  const std::size_t start = out.size();
  // At most three bytes a unit, two for an escaped ASCII character.
  out.resize(start + text.size() * 3);
  char* const first = out.data() + start;
  char* o = first;
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  while (p < end) {
#ifdef __SSE2__
    // Eight units at a time while they are ASCII without a separator.
    while (end - p >= 8) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i wide = _mm_cmpgt_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                           _mm_setzero_si128());
      const __m128i high = _mm_cmplt_epi16(units, _mm_setzero_si128());  // 0x8000 and above
      const __m128i special =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('\t')), _mm_cmpeq_epi16(units, _mm_set1_epi16('\r'))),
                       _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('\n')), _mm_cmpeq_epi16(units, _mm_set1_epi16('\\'))));
      // Written as if all plain (there is room: three bytes a unit are
      // left); only the plain units before the first other one count.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(units, units));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(wide, high), special)));
      if (mask != 0) {
        const unsigned plain = static_cast<unsigned>(__builtin_ctz(mask)) / 2;
        o += plain;
        p += plain;
        break;
      }
      o += 8;
      p += 8;
    }
    if (p == end) break;
#endif
    const char32_t c = *p++;
    if (c < 0x80) {
      if (c == '\t' || c == '\r' || c == '\n' || c == '\\') {
        *o++ = '\\';
        *o++ = c == '\t' ? 't' : c == '\r' ? 'r' : c == '\n' ? 'n' : '\\';
      } else {
        *o++ = static_cast<char>(c);
      }
    } else if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | c >> 6);
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
      const char32_t v = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
      *o++ = static_cast<char>(0xF0 | v >> 18);
      *o++ = static_cast<char>(0x80 | (v >> 12 & 0x3F));
      *o++ = static_cast<char>(0x80 | (v >> 6 & 0x3F));
      *o++ = static_cast<char>(0x80 | (v & 0x3F));
    } else {
      const char32_t v = c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c;
      *o++ = static_cast<char>(0xE0 | v >> 12);
      *o++ = static_cast<char>(0x80 | (v >> 6 & 0x3F));
      *o++ = static_cast<char>(0x80 | (v & 0x3F));
    }
  }
  out.resize(start + static_cast<std::size_t>(o - first));
}

WString Unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c != '\\' || i + 1 >= field.size()) {
      out += c;
      continue;
    }
    switch (field[++i]) {
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case '\\': out += '\\'; break;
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
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

void CacheDetails::AddLog(CacheLog log) {
  // Later dates first; ISO dates compare as text.
  const auto at = std::upper_bound(logs.begin(), logs.end(), log,
                                   [](const CacheLog& a, const CacheLog& b) { return a.date > b.date; });
  if (static_cast<std::size_t>(at - logs.begin()) >= kMaxLogs) return;
  logs.insert(at, std::move(log));
  if (logs.size() > kMaxLogs) logs.resize(kMaxLogs);
}

bool CacheDetails::Empty() const {
  return code.empty() && type.empty() && container.empty() && difficulty.empty() && terrain.empty() &&
         owner.empty() && hint.empty() && attributes.empty() && logs.empty();
}

WString ShortCacheType(WStringView type) {
  WString out(type);
  for (WStringView tail : {WStringView(u" Cache"), WStringView(u"-cache")}) {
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
  const std::uint64_t size = file.Size().value_or(0);
  if (size == 0 || size > kMaxFileBytes) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!file.ReadExactly(text.data(), text.size())) return {};
  return Parse(text, withTexts);
}

std::optional<CacheDetails> CacheDetailsList::LoadOne(WStringView tourPath, std::uint32_t offset, std::int32_t lat,
                                                      std::int32_t lon) {
  DeviceFile file = Files().Open(CacheDetailsPath(tourPath), FileOpen::Read);
  if (!file) return std::nullopt;
  const std::string wanted =
      "C\t" + std::to_string(offset) + '\t' + std::to_string(lat) + '\t' + std::to_string(lon) + '\t';
  std::string captured;  // the header, then the point's records
  std::string carry;     // a line cut by the block's end
  bool header = true, capturing = false;
  std::vector<char> block(64 * 1024);
  // Answers the captured records once they are complete.
  const auto answer = [&]() -> std::optional<CacheDetails> {
    const CacheDetailsList one = Parse(captured);
    if (const CacheDetails* d = one.Find(offset, lat, lon)) return *d;
    return std::nullopt;
  };
  for (bool end = false; !end;) {
    std::size_t count = 0;
    if (!file.Read(block.data(), block.size(), &count)) return std::nullopt;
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
      list.byOffset_[entry.offset] = list.entries_.size();
      list.entries_.push_back(std::move(entry));
      current = &list.entries_.back();
    } else if (f[0] == "A" && f.size() >= 4 && current) {
      CacheAttribute a;
      if (!Number(f[1], a.id)) continue;
      a.has = f[2] != "0";
      a.text = Unescape(f[3]);
      current->details.attributes.push_back(std::move(a));
    } else if (f[0] == "L" && f.size() >= 5 && current) {
      if (current->details.logs.size() >= CacheDetails::kMaxLogs) continue;
      current->details.logs.push_back({Unescape(f[1]), Unescape(f[2]), Unescape(f[3]), Unescape(f[4])});
    }
  }
  return list;
}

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

CacheDetailsWriter::~CacheDetailsWriter() {
  if (!done_) Discard();
}

void CacheDetailsWriter::Add(std::uint32_t offset, std::int32_t lat, std::int32_t lon, const CacheDetails& d) {
  if (failed_ || done_ || d.Empty()) return;
  if (count_ == 0) {
    const WString path = CacheDetailsPath(tourPath_);
    Files().RemoveLeftoverParts(path);
    part_ = Files().CreatePartFile(path, &partPath_);
    if (!part_) {
      failed_ = true;
      return;
    }
    buffer_ = std::string(kMagic) + "\n";
  }
  ++count_;
  buffer_ += "C\t" + std::to_string(offset) + '\t' + std::to_string(lat) + '\t' + std::to_string(lon);
  for (const WString* field : {&d.code, &d.type, &d.container, &d.difficulty, &d.terrain, &d.owner, &d.hint}) {
    buffer_ += '\t';
    Escape(buffer_, *field);
  }
  buffer_ += '\n';
  for (const CacheAttribute& a : d.attributes) {
    buffer_ += "A\t" + std::to_string(a.id) + (a.has ? "\t1\t" : "\t0\t");
    Escape(buffer_, a.text);
    buffer_ += '\n';
  }
  for (const CacheLog& log : d.logs) {
    buffer_ += "L";
    for (const WString* field : {&log.date, &log.type, &log.finder, &log.text}) {
      buffer_ += '\t';
      Escape(buffer_, *field);
    }
    buffer_ += '\n';
  }
  if (buffer_.size() >= kWriteChunk) WriteOut();
}

bool CacheDetailsWriter::WriteOut() {
  if (!failed_ && !buffer_.empty() && !part_.Write(buffer_.data(), buffer_.size())) failed_ = true;
  buffer_.clear();
  return !failed_;
}

bool CacheDetailsWriter::Commit() {
  if (done_) return !failed_;
  done_ = true;
  const WString path = CacheDetailsPath(tourPath_);
  if (count_ == 0 && !failed_) {
    RemoveCacheDetails(tourPath_);
    return true;
  }
  bool ok = WriteOut() && part_.Flush();
  part_.Close();
  if (ok && !Files().ReplaceFile(partPath_, path)) ok = false;
  if (!ok) {
    if (!partPath_.empty()) Files().DeleteFile(partPath_);
    RemoveCacheDetails(tourPath_);
  }
  return ok;
}

void CacheDetailsWriter::Discard() {
  done_ = true;
  buffer_.clear();
  part_.Close();
  if (!partPath_.empty()) Files().DeleteFile(partPath_);
  partPath_.clear();
}

void RemoveCacheDetails(WStringView tourPath) {
  const WString path = CacheDetailsPath(tourPath);
  if (Files().IsFile(path)) Files().DeleteFile(path);
}

}  // namespace qf
