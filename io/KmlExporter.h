#pragma once
// The KML writer (Google Earth, KML 2.1): one Placemark per annotated point
// of a tour inside one Folder, after a fixed set of styles. Created and
// destroyed at once (see TourExporter).

#include "io/TourExporter.h"

namespace qf {

inline constexpr char kKmlNamespace[] = "http://earth.google.com/kml/2.1";
// String resource 1, the program's name.
inline constexpr char kApplicationName[] = "Quillfer";

class KmlExporter : public TourExporter {
 public:
  // Writes folder + the tour's base name + ".KML".
  KmlExporter(Tour* exportedTour, WStringView folder, bool quiet);
  // "</Folder>", "</Document>", "</kml>", close, summary.
  ~KmlExporter() override;

 protected:
  std::uint32_t OnRecord(const TourRecord& record) override;
  void WriteFooter() override;
};

}  // namespace qf
