#pragma once
// The GPX writer: one wpt element per annotated point of a tour, as GPX 1.0
// or 1.1. Created and destroyed at once (see TourExporter).
//
// A waypoint's children come as ele, time (time stamps), name, desc, sym.
// The GPX 1.1 schema wants the file's name and description inside a
// metadata element; GPX 1.0 has them directly below gpx.

#include <cstdint>
#include <vector>

#include "io/ExportOptions.h"
#include "io/TourExporter.h"

namespace qf {

inline constexpr char kXmlSchemaInstanceNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";

class GpxExporter : public TourExporter {
 public:
  // Writes folder + the tour's base name + ".GPX". minor: '0' for GPX 1.0,
  // anything else for 1.1 (the export options' choice by default).
  GpxExporter(Tour* exportedTour, WStringView folder, bool quiet);
  GpxExporter(Tour* exportedTour, WStringView folder, bool quiet, char minor, bool withTrack = false);
  // "</gpx>", close, summary.
  ~GpxExporter() override;

 protected:
  void OnPoint(const TourPoint& point) override;
  std::uint32_t OnRecord(const TourRecord& record) override;
  void WriteFooter() override;

 private:
  // A second walk writes the track points: the schema wants every wpt
  // before the first trk, and the walk keeps no points. It is left out
  // when the first walk met no point that belongs on the track (a cache
  // list: every point stands alone), which would write nothing.
  void WriteTrack();
  static bool OnTrack(const TourPoint& point);

  char minor_;
  bool withTrack_;
  bool trackPointSeen_ = false;
  // Where a text the walk's window does not hold is read to.
  std::vector<std::uint8_t> nameScratch_, descriptionScratch_;
};

}  // namespace qf
