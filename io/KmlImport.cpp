#include "io/KmlImport.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "geo/Geo.h"
#include "geo/NearestVertexIndex.h"
#include "io/XmlScan.h"
#include "platform/DeviceFile.h"
#include "platform/Services.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"

namespace qf {

using xmlscan::Is;

namespace {

bool IsAscii(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

extern "C" void KmlStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  static_cast<KmlReader*>(user)->OnStart(name, attributes);
}
extern "C" void KmlEnd(void* user, const XML_Char* name) { static_cast<KmlReader*>(user)->OnEnd(name); }
extern "C" void KmlText(void* user, const XML_Char* text, int length) {
  static_cast<KmlReader*>(user)->OnChunk(text, length);
}

constexpr char16_t kPushpin[] = u"ylw-pushpin";
constexpr char16_t kCaptionPass1[] = u"KML Import";
constexpr char16_t kCaptionLater[] = u"Tour Import";

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool StartsWithNoCase(WStringView text, WStringView prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
  return true;
}

bool ContainsNoCase(WStringView text, WStringView part) {
  if (part.size() > text.size()) return false;
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
    if (StartsWithNoCase(text.substr(i), part)) return true;
  return false;
}

}  // namespace

WString KmlSymbolName(WStringView styleUrl) {
  if (ContainsNoCase(styleUrl, kPushpin)) return WString(kPushpin);
  WStringView rest = styleUrl;
  if (StartsWithNoCase(rest, u"#msn_"))
    rest.remove_prefix(5);
  else if (!rest.empty() && rest.front() == u'#')
    rest.remove_prefix(1);
  return WString(rest.substr(0, rest.find(u'_')));
}

void CleanDescriptionMarkup(WString& text) {
  // Every replacement is as long as what it replaces.
  for (std::size_t i = 0; i < text.size(); ++i) {
#ifdef __SSE2__
    // Eight units at a time up to the next one that may change.
    while (i + 8 <= text.size()) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      const __m128i hits = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('<')),
                       _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(0x201C)))),
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(0x201E))),
                                    _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(0x2026)))),
                       _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(0x2013)))));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
      if (mask != 0) {
        i += static_cast<unsigned>(__builtin_ctz(mask)) / 2;
        break;
      }
      i += 8;
    }
    if (i >= text.size()) break;
#endif
    if (text[i] < u'<') continue;  // nothing to replace starts below '<'
    if (text[i] == u'<') {
      const WStringView at = WStringView(text).substr(i);
      if (StartsWithNoCase(at, u"<br>")) {
        text.replace(i, 4, u"  \r\n");
        i += 3;
      } else if (StartsWithNoCase(at, u"<p>")) {
        text.replace(i, 3, u" \r\n");
        i += 2;
      }
    } else if (text[i] == u'\u201C' || text[i] == u'\u201E') {
      text[i] = u'"';
    } else if (text[i] == u'\u2026') {
      text[i] = u'.';
    } else if (text[i] == u'\u2013') {
      text[i] = u'-';
    }
  }
}

// --- KmlReader ----------------------------------------------------------------------

KmlReader::KmlReader(TourDocument& document, bool markWaypoints, Progress progress, NearestSearch search)
    : document_(document), markWaypoints_(markWaypoints), progress_(std::move(progress)), search_(search) {
  name_.reserve(kNameUnits + 1);
  style_.reserve(kStyleUnits + 1);
  coordText_.reserve(kCoordUnits + 1);
  style_ = u"!";
}

KmlReader::~KmlReader() { FreeParser(); }

bool KmlReader::NewParser() {
  FreeParser();
  parser_ = XML_ParserCreate(nullptr);
  if (parser_ == nullptr) return false;
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, KmlStart, KmlEnd);
  XML_SetCharacterDataHandler(parser_, KmlText);
  xmlscan::LimitAmplification(parser_);
  return true;
}

void KmlReader::FreeParser() {
  if (parser_ != nullptr) XML_ParserFree(parser_);
  parser_ = nullptr;
}

void KmlReader::ResetTexts() {
  style_ = u"!";
  name_.clear();
  description_.clear();
}

void KmlReader::ResetTokenizer() {
  coordText_.clear();
  commas_ = 0;
  digitSeen_ = false;
}

bool KmlReader::RunPass(DeviceFile& source, int pass, std::size_t blockBytes) {
  pass_ = pass;
  vertices_ = 0;
  textLen_ = 0;
  inPlacemark_ = inPoint_ = inLine_ = inCoordinates_ = false;
  inName_ = inStyle_ = inDesc_ = false;
  segmentStart_ = 0;
  pointTupleRead_ = false;
  lon_ = lat_ = alt_ = 0;
  altKnown_ = true;
  ResetTexts();
  ResetTokenizer();
  error_ = Error{};
  error_.pass = pass;

  if (!NewParser()) {
    error_.code = static_cast<int>(XML_ERROR_NO_MEMORY);
    return false;
  }
  limits_.Reset();
  std::vector<char> block(std::clamp<std::size_t>(blockBytes, 1, INT_MAX / 2));
  for (;;) {
    std::size_t count = 0;
    // A read error ends the source like its end: expat then reports
    // whatever the document still lacks.
    if (!source.Read(block.data(), block.size(), &count)) count = 0;
    if (limits_.Parse(parser_, block.data(), count, count == 0) == XML_STATUS_ERROR) {
      error_.code = limits_.ErrorCode(parser_);
      error_.line = static_cast<unsigned long>(XML_GetCurrentLineNumber(parser_));
      error_.byteIndex = static_cast<long long>(XML_GetCurrentByteIndex(parser_));
      FreeParser();
      return false;
    }
    if (count == 0 || limits_.Stopped()) break;
  }
  FreeParser();
  return true;
}

bool KmlReader::ReadAll(DeviceFile& source, std::size_t blockBytes) {
  failed_ = false;
  nodes_.clear();
  byVertex_.clear();
  lineVertices_.clear();
  // The file is parsed once; the nearest vertices and the walk along the
  // lines work on what the parse collected. After a failed write the list
  // is kept as it was: they would only compute and write what is thrown
  // away.
  if (!RunPass(source, 1, blockBytes)) {
    failed_ = true;
  } else if (!document_.WriteFailed()) {
    pass_ = 2;
    FindNearestVertices();
    for (std::size_t i = 0; i < nodes_.size(); ++i)
      if (nodes_[i].haveNearest) byVertex_[VertexKey(nodes_[i].nearest.lon, nodes_[i].nearest.lat)].push_back(i);
    pass_ = 3;
    InsertAlongLines();
  }
  // Whatever pass ended, the placemarks read are kept: those no vertex
  // took go to the end, in file order.
  AppendRemaining();
  nodes_.clear();
  byVertex_.clear();
  lineVertices_ = {};
  pass_ = 0;
  return !failed_;
}

WString KmlReader::ErrorMessage() const {
  if (error_.pass == 1)
    return WFormat("Error 0x%X, line %lu, byte %lld", static_cast<unsigned>(error_.code), error_.line,
                   error_.byteIndex);
  return u"Error KML file";
}

WStringView KmlReader::ErrorCaption() const { return error_.pass == 1 ? kCaptionPass1 : kCaptionLater; }

std::uint64_t KmlReader::VertexKey(std::int32_t lon, std::int32_t lat) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(lon)) << 32 | static_cast<std::uint32_t>(lat);
}

void KmlReader::ReportProgress() {
  if (!progress_ || parser_ == nullptr) return;
  const XML_Index index = XML_GetCurrentByteIndex(parser_);
  if (index >= 0) progress_(static_cast<std::uint64_t>(index));
}

void KmlReader::OnStart(const XML_Char* tag, const XML_Char** attributes) {
  if (!limits_.Enter(parser_)) return;
  const xmlscan::ElementName name(tag);
  (void)attributes;
  if (Is(name, "Placemark")) {
    inPlacemark_ = true;
    // The name and description of the document or folder before it are
    // not the placemark's own.
    ResetTexts();
  } else if (Is(name, "name")) {
    inName_ = true;
    textLen_ = 0;
  } else if (Is(name, "styleUrl")) {
    inStyle_ = true;
    textLen_ = 0;
  } else if (Is(name, "description")) {
    inDesc_ = true;
    textLen_ = 0;
  } else if (Is(name, "Point")) {
    inPoint_ = true;
    pointTupleRead_ = false;
  } else if (Is(name, "LineString")) {
    inLine_ = true;
    segmentStart_ = kPointSegmentStart;
  } else if (Is(name, "Polygon")) {
    inLine_ = true;
  } else if (Is(name, "coordinates")) {
    inCoordinates_ = true;
    // Each element's tuples stand alone: a broken tail of one never
    // joins the next element's text.
    ResetTokenizer();
  }
}

void KmlReader::OnEnd(const XML_Char* tag) {
  limits_.Leave();
  const xmlscan::ElementName name(tag);
  if (Is(name, "Point")) {
    EndPoint();
  } else if (Is(name, "Placemark")) {
    inPlacemark_ = false;
    ResetTexts();
    ReportProgress();
  } else if (Is(name, "name")) {
    inName_ = false;
  } else if (Is(name, "description")) {
    inDesc_ = false;
    Tour* tour = document_.tour;
    if (!inPlacemark_ && !description_.empty() && tour != nullptr) {
      std::lock_guard<std::recursive_mutex> guard(tour->lock);
      document_.Flush();
      SetDescription(*tour, description_);
    }
  } else if (Is(name, "LineString") || Is(name, "Polygon")) {
    inLine_ = false;
  } else if (Is(name, "coordinates")) {
    inCoordinates_ = false;
    // The last tuple of an element needs no separator after it.
    if (commas_ >= 1) CompleteTuple();
    ResetTokenizer();
  } else if (Is(name, "styleUrl")) {
    inStyle_ = false;
    EndStyle();
  }
}

void KmlReader::OnChunk(const XML_Char* text, int length) {
  // A description alone only joins its chunks: converted into it at once.
  if (pass_ == 1 && inDesc_ && !inName_ && !inStyle_ && !inCoordinates_ && length > 0) {
    const std::size_t bytes = static_cast<std::size_t>(length);
    if (bytes == 1 && text[0] == '\n') {
      static const char16_t kCr = u'\r';
      xmlscan::CopyAt(description_, textLen_, kDescriptionUnits, &kCr, 1);
    }
    const std::size_t at = std::min({textLen_, description_.size(), kDescriptionUnits});
    description_.resize(at + bytes);
    const std::size_t units = ExpatToUtf16(text, bytes, description_.data() + at);
    textLen_ = at + std::min(units, kDescriptionUnits - at);
    description_.resize(textLen_);
    return;
  }
  // Coordinates alone (most of a file's text) are read from the bytes
  // themselves while they are ASCII: the same characters either way.
  if (inCoordinates_ && length > 0 && !(pass_ == 1 && (inName_ || inStyle_ || inDesc_))) {
    const std::size_t n = static_cast<std::size_t>(length);
    if (IsAscii(text, n)) {
      Tokenize(text, n);
      return;
    }
  }
  pieces_.ForEach(parser_, text, length, [this](const char16_t* units, std::size_t n) { OnText(units, n); });
}

void KmlReader::OnText(const char16_t* text, std::size_t n) {
  if (n == 0) return;
  if (pass_ == 1) {
    // Chunks that begin with a control character (a line end, a TAB) are
    // layout between the tags, not part of a name or style.
    if (inName_ && text[0] > 19) xmlscan::CopyAt(name_, textLen_, kNameUnits, text, n);
    if (inStyle_ && text[0] > 19) xmlscan::CopyAt(style_, textLen_, kStyleUnits, text, n);
    if (inDesc_) {
      // Expat hands each line end over as a chunk of its own: a single LF
      // becomes CR LF.
      if (n == 1 && text[0] == '\n') {
        static const char16_t kCr = u'\r';
        xmlscan::CopyAt(description_, textLen_, kDescriptionUnits, &kCr, 1);
      }
      xmlscan::CopyAt(description_, textLen_, kDescriptionUnits, text, n);
    }
  }
  if (inCoordinates_) Tokenize(text, n);
}

template <typename Unit>
void KmlReader::Tokenize(const Unit* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t c = static_cast<char16_t>(text[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // White space after a number ends a tuple once it has a comma (the
      // altitude may be left out); after a comma it is only layout, as in
      // "lon, lat, alt".
      if (digitSeen_ && commas_ >= 1) {
        CompleteTuple();
        ResetTokenizer();
      }
      continue;
    }
    if (coordText_.size() < kCoordUnits) coordText_.push_back(static_cast<char16_t>(c));
    if (c >= '0' && c <= '9') {
      digitSeen_ = true;
    } else if (c == ',') {
      ++commas_;
      digitSeen_ = false;
    }
  }
}

bool KmlReader::ScanTuple() {
  // "lon,lat[,alt]": a separator must follow its number at once; white
  // space may precede each number. Without a third number the altitude is
  // unknown.
  const char16_t* text = coordText_.data();
  const std::size_t length = coordText_.size();
  double values[3] = {};
  std::size_t pos = 0;
  int read = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (pos >= length || text[pos] != u',') break;
      ++pos;
    }
    if (!xmlscan::ScanDouble(text, length, pos, values[k])) break;
    ++read;
  }
  if (read < 2) return false;
  lon_ = values[0] * kGeoPerDegree;
  lat_ = values[1] * kGeoPerDegree;
  alt_ = values[2];
  altKnown_ = read == 3;
  return true;
}

std::int32_t KmlReader::AltitudeCm() const { return altKnown_ ? TruncateToInt32(alt_ * 100) : kUnknownAltitude; }

void KmlReader::CompleteTuple() {
  if (!ScanTuple()) return;  // fewer than two numbers: ignored
  if (inLine_) {
    Vertex();
    return;
  }
  point_.lon = TruncateToInt32(lon_);
  point_.lat = TruncateToInt32(lat_);
  point_.altitude = AltitudeCm();
  if (inPoint_) pointTupleRead_ = true;
}

void KmlReader::Vertex() {
  if (++vertices_ % kVerticesPerProgress == 0) ReportProgress();
  point_.lon = TruncateToInt32(lon_);
  point_.lat = TruncateToInt32(lat_);
  point_.altitude = AltitudeCm();
  point_.satsUsed = 0;
  lineVertices_.push_back(LineVertex{GeoPoint{point_.lon, point_.lat}, segmentStart_});
  lon_ = lat_ = alt_ = 0;
  altKnown_ = true;
  segmentStart_ = 0;
}

void KmlReader::InsertAlongLines() {
  for (const LineVertex& vertex : lineVertices_) {
    if (document_.WriteFailed()) return;  // the list is thrown away
    const auto found = byVertex_.find(VertexKey(vertex.at.lon, vertex.at.lat));
    if (found == byVertex_.end()) continue;
    // A placemark goes in once, at the first pass of the lines by its
    // nearest vertex (a closed ring or a route back passes it again); the
    // first one inserted at a line's first vertex starts the segment.
    std::uint32_t segmentStart = vertex.segmentStart;
    for (std::size_t index : found->second) {
      if (nodes_[index].done) continue;
      InsertNode(nodes_[index], segmentStart | (markWaypoints_ ? 0u : kPointStandAlone));
      segmentStart = 0;
    }
  }
}

void KmlReader::FindNearestVertices() {
  if (lineVertices_.empty() || nodes_.empty()) return;
  std::vector<GeoPoint> vertices;
  vertices.reserve(lineVertices_.size());
  for (const LineVertex& vertex : lineVertices_) vertices.push_back(vertex.at);
  std::unique_ptr<NearestVertexIndex> index;
  if (search_ == NearestSearch::Indexed) index = std::make_unique<NearestVertexIndex>(vertices);
  for (Node& node : nodes_) {
    const GeoPoint at{node.point.lon, node.point.lat};
    const NearestVertexIndex::Found found =
        index ? index->Nearest(at) : NearestVertexIndex::NearestByScan(vertices, at);
    if (found.index != NearestVertexIndex::kNone && found.distance < node.best) {
      node.nearest = vertices[found.index];
      node.best = found.distance;
      node.haveNearest = true;
    }
  }
}

void KmlReader::EndPoint() {
  if (!inPoint_) return;
  inPoint_ = false;
  point_.lon = TruncateToInt32(lon_);
  point_.lat = TruncateToInt32(lat_);
  point_.altitude = AltitudeCm();
  Tour* tour = document_.tour;
  if (pass_ == 1) {
    // A point without a readable tuple has no position: it is no waypoint
    // (rather than one at 0, 0).
    if (pointTupleRead_ && tour != nullptr) {
      Node node;
      node.point = point_;
      node.symbol = ToCodePage(WStringView(style_).substr(0, kSymbolChars));
      {
        std::lock_guard<std::recursive_mutex> guard(tour->lock);
        if (tour->fileHandle.IsOpen()) {
          // The blocks' file positions, for the records of pass 3.
          if (!name_.empty() && (node.nameAt = document_.AppendTextBlock(kTagName, name_)) == 0)
            document_.ReportWriteError();
          if (!description_.empty()) {
            CleanDescriptionMarkup(description_);
            node.descAt = document_.AppendTextBlock(kTagDescription, description_);
            if (node.descAt == 0) document_.ReportWriteError();
          }
        }
      }
      nodes_.push_back(std::move(node));
      if (document_.WriteFailed()) limits_.Stop(parser_);
    }
    ResetTexts();
  }
  lon_ = lat_ = alt_ = 0;
  altKnown_ = true;
  point_.satsUsed = 0;
  segmentStart_ = 0;
  pointTupleRead_ = false;
}

void KmlReader::EndStyle() { style_ = KmlSymbolName(style_); }

void KmlReader::InsertNode(Node& node, std::uint32_t flags) {
  node.done = true;
  // The point and its record in one write; the texts were written in
  // pass 1, before it.
  if (document_.AppendWaypointWithTextsAt(node.point, flags, node.symbol, node.nameAt, node.descAt) != 0) ++waypoints_;
}

void KmlReader::AppendRemaining() {
  for (Node& node : nodes_)
    if (!node.done && !document_.WriteFailed()) InsertNode(node, 0);
}

// --- KmlImport ----------------------------------------------------------------------

KmlImport::KmlImport(ImportDriver& driver, std::unique_ptr<TourDocument> document, WString sourcePath,
                     bool markWaypoints)
    : Importer(driver, std::move(document), std::move(sourcePath)), markWaypoints_(markWaypoints) {
  // Created here, so that every waypoint's time is the import's start.
  reader_ = std::make_unique<KmlReader>(Document(), markWaypoints_,
                                        [this](std::uint64_t byteIndex) { SetProgress(byteIndex); });
  // Every write of the reader goes through the document.
  Document().EnableWriteBehind();
}

KmlImport::~KmlImport() = default;

void KmlImport::Parse() {
  if (!reader_->ReadAll(Source())) ShowImportError(reader_->ErrorMessage(), reader_->ErrorCaption());
  waypoints_ = reader_->Waypoints();
  trackPoints_ = 0;
}

}  // namespace qf
