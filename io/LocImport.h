#pragma once
// The LOC reader: every waypoint element of a LOC file (the waypoint format
// of geocaching sites) becomes a stand-alone waypoint of the tour the import
// driver prepared, with a named-symbol record from its type and a POI with
// its name and, as description, its link (or its id and link caption when
// the link has no text).
//
// LocReader is the event-driven parse (expat's UTF-8 build, fed block by
// block); LocImport is the importer that runs it on the worker thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "io/Importer.h"
#include "io/XmlLimits.h"
#include "platform/ExpatCheck.h"
#include "platform/ExpatText.h"
#include "platform/Text.h"
#include "tours/TourFormat.h"

namespace qf {

class DeviceFile;
class TourDocument;

class LocReader {
 public:
  // Text limits in UTF-16 units; character data beyond them is dropped.
  static constexpr std::size_t kNameUnits = 259;
  static constexpr std::size_t kSymbolUnits = 259;
  static constexpr std::size_t kDescriptionUnits = 46095;
  // The symbol stored in the record is cut to this many characters.
  static constexpr std::size_t kRecordSymbolChars = 31;
  static constexpr std::size_t kBlockBytes = 131072;
  static constexpr double kGeoPerDegree = 1745329.2519943295;

  // Called after each stored waypoint with expat's current byte index.
  using Progress = std::function<void(std::uint64_t byteIndex)>;

  // Every waypoint's time is the device's local time now.
  explicit LocReader(TourDocument& document, Progress progress = {});
  ~LocReader();
  LocReader(const LocReader&) = delete;
  LocReader& operator=(const LocReader&) = delete;

  // Reads source to its end in blocks, the final flag set on the call
  // after a read of 0 bytes. False after a parse error; what was stored
  // before it is kept.
  bool ReadAll(DeviceFile& source, std::size_t blockBytes = kBlockBytes);
  bool Failed() const { return failed_; }
  int ErrorCode() const { return errorCode_; }
  unsigned long ErrorLine() const { return errorLine_; }

  std::int32_t Waypoints() const { return waypoints_; }

  void OnStart(const XML_Char* name, const XML_Char** attributes);
  void OnEnd(const XML_Char* name);
  // Character data as expat hands it over; OnText sees it as UTF-16.
  void OnChunk(const XML_Char* text, int length);
  void OnText(const char16_t* text, std::size_t length);

 private:
  void StoreWaypoint();

  TourDocument& document_;
  Progress progress_;
  XML_Parser parser_ = nullptr;
  ExpatTextPieces pieces_;
  XmlLimits limits_;
  bool failed_ = false;
  int errorCode_ = 0;
  unsigned long errorLine_ = 0;

  std::int32_t waypoints_ = 0;
  std::size_t textLen_ = 0;
  bool inWaypoint_ = false, inType_ = false, inLink_ = false, inName_ = false;

  WString name_;
  WString symbol_;
  WString description_;
  TourPoint point_;           // time = creation time
  double lon_ = 0, lat_ = 0;  // GeoPoint scale, not yet truncated
};

class LocImport : public Importer {
 public:
  LocImport(ImportDriver& driver, std::unique_ptr<TourDocument> document, WString sourcePath);
  ~LocImport() override;

 protected:
  WStringView ProgressText() const override { return u"Importing LOC file..."; }
  void Parse() override;

 private:
  std::unique_ptr<LocReader> reader_;
};

}  // namespace qf
