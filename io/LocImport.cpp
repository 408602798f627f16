/*
 * Reads waypoints from a LOC file in a single expat parse and adds each one to the tour document
 * when its end tag arrives. Start tags set flags and take values from attributes; the flags then
 * decide which field the character data goes to. StoreWaypoint hands over the collected fields and
 * clears them for the next element. LocImport runs the reader over the source and passes on its
 * progress, count and failure.
 */
#include "io/LocImport.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "geo/Geo.h"
#include "io/XmlScan.h"
#include "platform/DeviceFile.h"
#include "tours/Tour.h"
#include "tours/TourDocument.h"

namespace qf {

using xmlscan::Is;

namespace {

extern "C" void LocStart(void* user, const XML_Char* name, const XML_Char** attributes) {
  static_cast<LocReader*>(user)->OnStart(name, attributes);
}
extern "C" void LocEnd(void* user, const XML_Char* name) { static_cast<LocReader*>(user)->OnEnd(name); }
extern "C" void LocText(void* user, const XML_Char* text, int length) {
  static_cast<LocReader*>(user)->OnChunk(text, length);
}

// The attribute value when the element's first attribute is key.
const XML_Char* FirstAttribute(const XML_Char** attributes, const char* key) {
  if (attributes == nullptr || attributes[0] == nullptr || attributes[1] == nullptr) return nullptr;
  return Is(attributes[0], key) ? attributes[1] : nullptr;
}

}  // namespace

LocReader::LocReader(TourDocument& document, Progress progress) : document_(document), progress_(std::move(progress)) {
  name_.reserve(kNameUnits + 1);
  symbol_.reserve(kSymbolUnits + 1);
  // The symbol that is stored when no type text was read since the previous waypoint.
  symbol_ = u"!";
}

LocReader::~LocReader() {
  if (parser_ != nullptr) XML_ParserFree(parser_);
}

bool LocReader::ReadAll(DeviceFile& source, std::size_t blockBytes) {
  if (parser_ != nullptr) XML_ParserFree(parser_);
  parser_ = XML_ParserCreate(nullptr);
  if (parser_ == nullptr) {
    failed_ = true;
    errorCode_ = static_cast<int>(XML_ERROR_NO_MEMORY);
    return false;
  }
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, LocStart, LocEnd);
  XML_SetCharacterDataHandler(parser_, LocText);
  xmlscan::LimitAmplification(parser_);
  limits_.Reset();

  // At least one byte, since a read of zero bytes would look like the end of the source; at most
  // half of INT_MAX, since expat takes its lengths as int.
  std::vector<char> block(std::clamp<std::size_t>(blockBytes, 1, INT_MAX / 2));
  for (;;) {
    std::size_t count = 0;
    // A failed read is treated as the end of the source. Expat then gets its final, empty block
    // and reports an error if elements are still open.
    if (!source.Read(block.data(), block.size(), &count)) count = 0;
    if (limits_.Parse(parser_, block.data(), count, count == 0) == XML_STATUS_ERROR) {
      failed_ = true;
      errorCode_ = limits_.ErrorCode(parser_);
      errorLine_ = static_cast<unsigned long>(XML_GetCurrentLineNumber(parser_));
      break;
    }
    if (count == 0 || limits_.Stopped()) break;
  }
  XML_ParserFree(parser_);
  // Cleared so that the destructor does not free the same parser again.
  parser_ = nullptr;
  return !failed_;
}

void LocReader::OnStart(const XML_Char* name, const XML_Char** attributes) {
  if (!limits_.Enter(parser_)) return;
  if (Is(name, "waypoint")) {
    inWaypoint_ = true;
  } else if (Is(name, "type")) {
    inType_ = true;
    textLen_ = 0;
  } else if (Is(name, "name")) {
    if (!inWaypoint_) return;
    inName_ = true;
    textLen_ = 0;
    if (const XML_Char* id = FirstAttribute(attributes, "id")) {
      // The id starts the description afresh, and a link's text attribute then goes on a line of
      // its own: id "A1" and text "Old mill" give "A1", CR LF, "Old mill" at that point.
      description_.clear();
      xmlscan::Append(description_, kDescriptionUnits, id);
    }
  } else if (Is(name, "link")) {
    if (!inWaypoint_) return;
    inLink_ = true;
    textLen_ = 0;
    if (const XML_Char* text = FirstAttribute(attributes, "text")) {
      if (!description_.empty()) {
        static const char16_t kLineEnd[2] = {u'\r', u'\n'};
        xmlscan::Append(description_, kDescriptionUnits, kLineEnd, 2);
      }
      xmlscan::Append(description_, kDescriptionUnits, text);
    }
  } else if (Is(name, "coord")) {
    if (!inWaypoint_ || attributes == nullptr) return;
    double v = 0;
    std::size_t pos = 0;
    if (const XML_Char* lat = xmlscan::Attribute(attributes, "lat");
        lat != nullptr && xmlscan::ScanDouble(lat, xmlscan::Length(lat), pos, v))
      lat_ = v * kGeoPerDegree;
    // ScanDouble moves pos past the number it read, so the second attribute has to start from 0
    // again.
    pos = 0;
    if (const XML_Char* lon = xmlscan::Attribute(attributes, "lon");
        lon != nullptr && xmlscan::ScanDouble(lon, xmlscan::Length(lon), pos, v))
      lon_ = v * kGeoPerDegree;
  }
}

void LocReader::OnEnd(const XML_Char* name) {
  limits_.Leave();
  if (Is(name, "type")) {
    inType_ = false;
  } else if (Is(name, "name")) {
    inName_ = false;
  } else if (Is(name, "link")) {
    inLink_ = false;
  } else if (Is(name, "waypoint")) {
    // With nested waypoint elements only the inner end tag stores: it clears the flag, and the
    // outer end tag then finds nothing to do.
    if (inWaypoint_) {
      inWaypoint_ = false;
      StoreWaypoint();
    }
  }
}

void LocReader::OnChunk(const XML_Char* text, int length) {
  // Expat may split one run of text over several calls; textLen_ carries the write position from
  // one to the next.
  pieces_.ForEach(parser_, text, length, [this](const char16_t* units, std::size_t n) { OnText(units, n); });
}

void LocReader::OnText(const char16_t* text, std::size_t n) {
  if (n == 0) return;
  // Chunks that begin with a control character are layout, not text.
  if (inName_ && text[0] > 19) xmlscan::CopyAt(name_, textLen_, kNameUnits, text, n);
  if (inLink_) {
    // The chunks "ab", LF, "cd" become "ab", CR LF, "cd", six units in all.
    if (n == 1 && text[0] == '\n') {
      static const char16_t kCr = u'\r';
      xmlscan::CopyAt(description_, textLen_, kDescriptionUnits, &kCr, 1);
    }
    xmlscan::CopyAt(description_, textLen_, kDescriptionUnits, text, n);
  }
  if (inType_ && text[0] > 19) xmlscan::CopyAt(symbol_, textLen_, kSymbolUnits, text, n);
}

// Called at a waypoint's end tag, while the parser is still running. The fields must be handed
// over before they are reset below.
void LocReader::StoreWaypoint() {
  Tour* tour = document_.tour;
  if (tour == nullptr) return;
  point_.lon = TruncateToInt32(lon_);
  point_.lat = TruncateToInt32(lat_);
  point_.altitude = 0;
  point_.speed = 0;

  const std::string symbol = ToCodePage(WStringView(symbol_).substr(0, kRecordSymbolChars));
  // The point, its record and its POI texts go out in one write, as the
  // POI store would lay them out after the record.
  const bool stored = document_.AppendWaypoint(point_, kPointStandAlone, symbol, name_, description_) != 0;

  // Reset whether or not the waypoint was stored; otherwise one without a name or type would take
  // over those of the waypoint before it.
  symbol_ = u"!";
  name_.clear();
  description_.clear();
  lon_ = lat_ = 0;
  point_.satsUsed = 0;
  if (stored) ++waypoints_;
  // The list is kept as it was when a write failed: nothing more to read.
  if (document_.WriteFailed() && parser_ != nullptr) limits_.Stop(parser_);
  if (progress_ && parser_ != nullptr) {
    const XML_Index index = XML_GetCurrentByteIndex(parser_);
    // Expat gives -1 when it has no position, which the cast would turn into a huge byte index.
    if (index >= 0) progress_(static_cast<std::uint64_t>(index));
  }
}

// --- LocImport ----------------------------------------------------------------------

LocImport::LocImport(ImportDriver& driver, std::unique_ptr<TourDocument> document, WString sourcePath)
    : Importer(driver, std::move(document), std::move(sourcePath)) {
  // The callback captures this, which holds because reader_ is a member and is destroyed before
  // the Importer base it calls into.
  reader_ = std::make_unique<LocReader>(Document(), [this](std::uint64_t byteIndex) { SetProgress(byteIndex); });
}

LocImport::~LocImport() = default;

void LocImport::Parse() {
  // A parse error does not undo the waypoints stored before it, so the count is taken over in
  // either case.
  if (!reader_->ReadAll(Source())) ShowImportError(u"Error LOC file");
  waypoints_ = reader_->Waypoints();
  trackPoints_ = 0;
}

}  // namespace qf
