#pragma once
// The LOC writer (the waypoint format of geocaching sites): one waypoint
// element per annotated point of a tour. Created and destroyed at once (see
// TourExporter).

#include "io/TourExporter.h"

namespace qf {

class LocExporter : public TourExporter {
 public:
  // Writes folder + the tour's base name + ".LOC".
  LocExporter(Tour* exportedTour, WStringView folder, bool quiet);
  // "</loc>", close, summary.
  ~LocExporter() override;

 protected:
  std::uint32_t OnRecord(const TourRecord& record) override;
  void WriteFooter() override;
};

}  // namespace qf
