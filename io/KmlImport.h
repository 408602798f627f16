#pragma once
// The KML reader: placemark points (as Google Earth writes them) become
// waypoints of the tour the import driver prepared, ordered along the
// file's line strings and polygons.
//
// The file is parsed once, in three passes. Pass 1, the parse, collects
// every placemark point with its name, description and style, writing the
// name and description text blocks into the tour file at once, and every
// vertex of the line strings and polygons; pass 2 finds, for every
// placemark, the nearest vertex (the first of equally near ones, by a
// distance that does not depend on the order of the comparisons) through
// a spatial index; pass 3 goes along the vertices and inserts each
// placemark into the tour once, where the lines first reach its vertex.
// Placemarks no line reached are appended at the end, in file order. Only
// waypoints are stored: the lines themselves leave no points. A tuple may
// leave out its altitude ("lon,lat"): the point's altitude is then unknown.
//
// KmlReader is the parse itself (expat's UTF-8 build, fed block by block)
// and the two passes after it; KmlImport is the importer that runs it on the
// worker thread over the source file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "io/Importer.h"
#include "io/XmlLimits.h"
#include "geo/GeoPoint.h"
#include "platform/ExpatCheck.h"
#include "platform/ExpatText.h"
#include "platform/Text.h"
#include "tours/TourFormat.h"

namespace qf {

class DeviceFile;
class TourDocument;

class KmlReader {
 public:
  // Text limits in UTF-16 units (the buffers hold one more for the
  // terminator); character data beyond them is dropped.
  static constexpr std::size_t kNameUnits = 259;
  static constexpr std::size_t kStyleUnits = 259;
  static constexpr std::size_t kDescriptionUnits = 46095;
  static constexpr std::size_t kCoordUnits = 259;
  // The symbol stored in the record is cut to this many characters.
  static constexpr std::size_t kSymbolChars = 31;
  static constexpr std::size_t kBlockBytes = 131072;
  // lon and lat in degrees times this give GeoPoint units.
  static constexpr double kGeoPerDegree = 1745329.2519943295;
  // The distance a placemark starts with: beyond any distance on Earth.
  static constexpr double kNoDistance = 1000000000.0;
  // Every this many vertices of a pass the progress bar moves.
  static constexpr unsigned kVerticesPerProgress = 100;

  // Called with expat's current byte index (of the pass under way).
  using Progress = std::function<void(std::uint64_t byteIndex)>;

  // How pass 2 finds each placemark's nearest vertex: through a spatial
  // index over the vertices, or by comparing it with every vertex (the
  // reference the index is tested against). Both give the same vertex.
  enum class NearestSearch { Indexed, AllPairs };

  // markWaypoints false: inserted points also get the stand-alone flag.
  // The point time of every waypoint is the device's local time now.
  KmlReader(TourDocument& document, bool markWaypoints, Progress progress = {},
            NearestSearch search = NearestSearch::Indexed);
  ~KmlReader();
  KmlReader(const KmlReader&) = delete;
  KmlReader& operator=(const KmlReader&) = delete;

  // The three passes (one parse of source, then two over what it
  // collected), then the placemarks not yet inserted are appended. False
  // after a parse error; what was read before it is stored.
  bool ReadAll(DeviceFile& source, std::size_t blockBytes = kBlockBytes);

  struct Error {
    int pass = 0;
    int code = 0;
    unsigned long line = 0;
    long long byteIndex = 0;
  };
  bool Failed() const { return failed_; }
  const Error& LastError() const { return error_; }
  // "Error 0x%X, line %d, byte %d" after pass 1, else "Error KML file".
  WString ErrorMessage() const;
  // "KML Import" after pass 1, else "Tour Import".
  WStringView ErrorCaption() const;

  std::int32_t Waypoints() const { return waypoints_; }
  std::size_t Placemarks() const { return nodes_.size(); }

  // The handlers' entry points (called by expat through the user data).
  void OnStart(const XML_Char* name, const XML_Char** attributes);
  void OnEnd(const XML_Char* name);
  // Character data as expat hands it over; OnText sees it as UTF-16.
  void OnChunk(const XML_Char* text, int length);
  void OnText(const char16_t* text, std::size_t length);

 private:
  // One placemark point, collected in pass 1.
  struct Node {
    TourPoint point{TourPoint::NoTime{}};    // altitude in centimetres
    GeoPoint nearest;  // nearest line vertex
    bool haveNearest = false;
    std::string symbol;        // at most 31 characters, device code page
    std::uint32_t nameAt = 0;  // tour-file positions of the text blocks, 0 = none
    std::uint32_t descAt = 0;
    double best = kNoDistance;
    bool done = false;
  };

  bool RunPass(DeviceFile& source, int pass, std::size_t blockBytes);
  bool NewParser();
  void FreeParser();
  void ResetTokenizer();
  // UTF-16 units or ASCII bytes.
  template <typename Unit>
  void Tokenize(const Unit* text, std::size_t length);
  // Scans coordText as "lon,lat[,alt]"; true with lon_, lat_, alt_ and
  // altKnown_ set when it holds two or three numbers.
  bool ScanTuple();
  void CompleteTuple();
  // alt_ in centimetres, or unknown when the tuple had no altitude.
  std::int32_t AltitudeCm() const;
  void Vertex();
  // Pass 2: each node's nearest vertex among lineVertices_.
  void FindNearestVertices();
  // Pass 3: the nodes inserted along lineVertices_.
  void InsertAlongLines();
  void EndPoint();
  void EndStyle();
  void InsertNode(Node& node, std::uint32_t flags);
  void AppendRemaining();
  void ResetTexts();
  void ReportProgress();
  static std::uint64_t VertexKey(std::int32_t lon, std::int32_t lat);

  TourDocument& document_;
  bool markWaypoints_ = true;
  Progress progress_;
  NearestSearch search_ = NearestSearch::Indexed;
  XML_Parser parser_ = nullptr;
  ExpatTextPieces pieces_;
  XmlLimits limits_;
  bool failed_ = false;
  Error error_;

  std::int32_t waypoints_ = 0;
  int pass_ = 0;
  std::size_t textLen_ = 0;  // units written into the field being filled
  unsigned vertices_ = 0;    // vertices of the pass so far

  bool inPlacemark_ = false, inPoint_ = false, inLine_ = false, inCoordinates_ = false;
  bool inName_ = false, inStyle_ = false, inDesc_ = false;
  std::uint32_t segmentStart_ = 0;
  bool pointTupleRead_ = false;  // a whole tuple since the Point's start

  WString name_;
  WString style_;
  WString description_;

  // The coordinate tokenizer: the tuple being collected.
  WString coordText_;
  unsigned commas_ = 0;
  bool digitSeen_ = false;

  TourPoint point_;                     // time = creation time
  double lon_ = 0, lat_ = 0, alt_ = 0;  // last tuple (GeoPoint scale, metres)
  bool altKnown_ = true;                // the last tuple had an altitude

  std::vector<Node> nodes_;
  // Every line vertex in file order, with the segment start it carries.
  struct LineVertex {
    GeoPoint at;
    std::uint32_t segmentStart = 0;
  };
  std::vector<LineVertex> lineVertices_;
  // Pass 3: the nodes (indices in list order) by nearest vertex.
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> byVertex_;
};

// The symbol name of a styleUrl text: anything containing "ylw-pushpin"
// (ignoring case) is "ylw-pushpin"; otherwise a leading "#msn_" or else "#"
// is dropped and the rest cut before its first '_'.
WString KmlSymbolName(WStringView styleUrl);

// The markup cleanup of a placemark description, in place and ignoring
// case: "<br>" becomes two spaces and CR LF, "<p>" a space and CR LF; the
// quotation marks U+201C and U+201E become '"', the ellipsis '.', the en
// dash '-'.
void CleanDescriptionMarkup(WString& text);

class KmlImport : public Importer {
 public:
  KmlImport(ImportDriver& driver, std::unique_ptr<TourDocument> document, WString sourcePath,
            bool markWaypoints = true);
  ~KmlImport() override;

 protected:
  WStringView ProgressText() const override { return u"Importing KML file..."; }
  void Parse() override;

 private:
  bool markWaypoints_;
  std::unique_ptr<KmlReader> reader_;
};

}  // namespace qf
