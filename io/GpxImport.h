#pragma once
// The GPX reader: every wpt of a GPX file (with Groundspeak's geocache
// extension elements) becomes a stand-alone waypoint of the tour the import
// driver prepared, with a named-symbol record and, when it has a name or a
// description, a POI. Track and route elements are recognised but store no
// points; the file-level description becomes the tour's description.
//
// GpxReader is the event-driven parse itself (expat's UTF-8 build, fed
// block by block); TourGpxImport is the importer that runs it on the worker
// thread over the source file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "io/CacheDetails.h"
#include "io/Importer.h"
#include "io/XmlLimits.h"
#include "platform/ExpatCheck.h"
#include "platform/ExpatText.h"
#include "platform/Text.h"
#include "tours/TourFormat.h"

namespace qf {

// "GpxTracks" (DWORD) of the program's settings key: 0 keeps GPX tracks and
// routes out of the imported list; missing or any other value keeps them.
inline constexpr char16_t kGpxTracksValue[] = u"GpxTracks";
class Settings;
// The value of "GpxTracks": imports keep GPX tracks and GPX exports write
// the track points.
bool GpxTracksSetting(const Settings& settings);

class DeviceFile;
class TourDocument;
struct GpxElementName;
enum class GpxTag : std::uint8_t;

// One waypoint as the reader read it, handed to a GpxWaypointListener.
struct GpxWaypoint {
  const TourPoint& point;   // lon, lat, altitude, speed, time as stored
  std::string_view symbol;  // the record's symbol (cut, code page)
  WStringView name;         // the POI name (a cache's name)
  WStringView description;  // the POI description (hint appended)
  WStringView code;         // the wpt's own name: "GC1234", "PK1234"
  // A geocache's details (with SetReadDetails); null for other waypoints.
  const CacheDetailsText* details = nullptr;
};

// Sees every waypoint the reader completes. Called on the reading thread.
class GpxWaypointListener {
 public:
  virtual ~GpxWaypointListener() = default;
  // Before the waypoint is stored: true takes it away from the reader (it
  // stores nothing and does not count it).
  virtual bool Divert(const GpxWaypoint&) { return false; }
  // After the reader stored it; offset is the point's file offset.
  virtual void Stored(const GpxWaypoint& waypoint, std::uint32_t offset) = 0;
};

class GpxReader {
 public:
  // Text limits in UTF-16 units (the buffers hold one more for the
  // terminator); character data beyond them is dropped.
  static constexpr std::size_t kNameUnits = 259;
  static constexpr std::size_t kSymbolUnits = 259;
  static constexpr std::size_t kCodeUnits = 31;
  static constexpr std::size_t kDescriptionUnits = 46095;
  // The symbol stored in the record is cut to this many characters.
  static constexpr std::size_t kRecordSymbolChars = 31;
  static constexpr std::size_t kBlockBytes = 300000;
  // Entity expansion may grow the input at most this many times (expat's
  // protection against "billion laughs" documents).
  static constexpr float kMaxAmplification = 100.0f;
  // lat/lon in degrees times this give GeoPoint units.
  static constexpr double kGeoPerDegree = 1745329.2519943295;

  // Called after each stored waypoint with expat's current byte index.
  using Progress = std::function<void(std::uint64_t byteIndex)>;

  // The point time starts as the device's local time now.
  explicit GpxReader(TourDocument& document, Progress progress = {});
  // Not owned; null: none.
  void SetListener(GpxWaypointListener* listener) { listener_ = listener; }
  // Reads the geocache details (type, container, ratings, owner,
  // attributes, hint, the latest logs) for the listener. Off by default:
  // the logs are most of a pocket query's text, which the reader otherwise
  // passes over.
  void SetReadDetails(bool read) { readDetails_ = read; }
  // Track and route points become the tour's track points, a new segment
  // at each trkseg and rte (off: they are read and dropped).
  void SetReadTracks(bool read) { readTracks_ = read; }
  ~GpxReader();
  GpxReader(const GpxReader&) = delete;
  GpxReader& operator=(const GpxReader&) = delete;

  // Feeds one block to expat; final on the call after the source's end.
  // False once expat reported an error (Error() tells which).
  bool Feed(const char* data, std::size_t size, bool final);
  // Reads source to its end in blocks of blockBytes, the final flag set on
  // the call after a read of 0 bytes. False after a parse error.
  bool ReadAll(DeviceFile& source, std::size_t blockBytes = kBlockBytes);

  struct Error {
    long line = 0;
    long column = 0;
    int code = 0;
    std::string text;  // expat's text for the code
  };
  bool Failed() const { return failed_; }
  const Error& LastError() const { return error_; }
  // "Error GPS file!\r\nLine=%d Column=%d, err=%d, %hs".
  WString ErrorMessage() const;

  std::int32_t Waypoints() const { return waypoints_; }
  std::int32_t TrackPoints() const { return trackPoints_; }
  std::size_t LongestDescription() const { return longestDescription_; }

  // The handlers' entry points (called by expat through the user data).
  // True when the element may have changed the handler's state
  // (UpdateTextHandler); false for elements the reader passes over.
  bool OnStart(const XML_Char* name, const XML_Char** attributes);
  bool OnEnd(const XML_Char* name);
  // True when the handler's state may have changed (UpdateTextHandler).
  bool OnChunk(const XML_Char* text, int length);
  // Character data reaches the reader only while an element whose text it
  // keeps is open: the rest (logs, layout), most of a pocket query's text,
  // is neither handed over nor converted to UTF-16.
  void UpdateTextHandler();

 private:
  // Records the parse error (the bound's or expat's) and answers false.
  bool Fail();
  void StoreWaypoint();
  void ResetWaypoint();
  void StoreTrackPoint();
  void PointStored();
  void EndHints();
  void ReadPosition(const XML_Char** attributes);
  // A piece of character data, as UTF-16.
  void OnText(const char16_t* text, std::size_t length);
  // Copies a chunk into field at the shared write position, within limit.
  void CopyInto(WString& field, std::size_t limit, const char16_t* text, std::size_t length);
  void AppendToDescription(const char16_t* text, std::size_t length);
  void ReadTime(const char16_t* text, std::size_t length);
  // The start and end of the details' elements; false when name is none.
  bool StartDetail(const GpxElementName& name, const XML_Char** attributes);
  bool EndDetail(const GpxElementName& name);
  void Capture(std::string* field, std::size_t limit);
  // Appends what of a chunk fits the detail being read (its limit counts
  // UTF-16 units).
  void AppendDetail(const XML_Char* text, std::size_t length);

  TourDocument& document_;
  Progress progress_;
  GpxWaypointListener* listener_ = nullptr;
  bool readDetails_ = false;
  bool readTracks_ = false;
  bool inTrackPoint_ = false;
  bool segmentStart_ = false;    // the next track point starts a segment
  Seconds1980 carriedTime_ = 0;  // the time before the track point being read
  XML_Parser parser_ = nullptr;
  ExpatTextPieces pieces_;
  XmlLimits limits_;
  bool failed_ = false;
  Error error_;

  std::int32_t waypoints_ = 0;
  std::int32_t trackPoints_ = 0;
  std::size_t textLen_ = 0;  // units written into the field being filled
  std::size_t longestDescription_ = 0;

  bool inGpx_ = false, inTrk_ = false, inTrkseg_ = false, inRte_ = false, inWpt_ = false;
  bool inName_ = false, inSym_ = false, inDesc_ = false, inEle_ = false, inSpeed_ = false, inTime_ = false,
       inSat_ = false;
  bool inCache_ = false, cacheNameSeen_ = false, inHints_ = false, hintHeaderDone_ = false;
  bool inCode_ = false;  // the wpt's own name element
  bool haveCache_ = false, inLog_ = false, inAttribute_ = false;
  CacheDetailsText details_;
  CacheLogText* log_ = nullptr;  // while inLog_: the log being read, in details_
  CacheAttributeText attribute_;
  std::string placedBy_;
  std::string* detailField_ = nullptr;  // the details' text being read
  std::size_t detailLimit_ = 0;
  // The field's UTF-16 units once counted (SIZE_MAX: not yet; while its
  // bytes stay within the limit, so do its units).
  std::size_t detailUnits_ = 0;
  std::size_t hintAt_ = 0;  // where the hint's header went into the description
  // The open elements' tags (beyond kOpenTags, deeper than any document
  // the bounds admit, end tags are classified again).
  static constexpr std::size_t kOpenTags = kMaxXmlDepth + 1;
  GpxTag openTags_[kOpenTags] = {};
  std::size_t open_ = 0;
  bool textHandlerSet_ = false;
  bool joinOnly_ = false;  // only the description or only a detail takes text

  WString name_;
  WString code_;
  WString symbol_;
  WString description_;
  TourPoint point_;
  double lon_ = 0, lat_ = 0;    // GeoPoint scale, not yet truncated
  double elevation_ = 0;        // metres
  bool elevationSeen_ = false;  // the waypoint has an ele element
  double speed_ = 0;            // as written (taken as km/h)
};

// Hands the details of every stored geocache to the import's details
// writer (when it keeps details).
class CacheDetailsRecorder : public GpxWaypointListener {
 public:
  explicit CacheDetailsRecorder(CacheDetailsWriter* writer) : writer_(writer) {}
  void Stored(const GpxWaypoint& waypoint, std::uint32_t offset) override;

 private:
  CacheDetailsWriter* writer_;
};

class TourGpxImport : public Importer {
 public:
  TourGpxImport(ImportDriver& driver, std::unique_ptr<TourDocument> document, WString sourcePath);
  ~TourGpxImport() override;

 protected:
  WStringView ProgressText() const override { return u"Importing GPX file..."; }
  void Parse() override;

 private:
  std::unique_ptr<GpxReader> reader_;
  std::unique_ptr<CacheDetailsRecorder> recorder_;
};

}  // namespace qf
