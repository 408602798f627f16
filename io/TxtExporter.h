#pragma once
// The TXT writer: a comma-separated list of every point of a tour, in the
// device's code page, as the TXT import reads it back:
//
//   latitude, longitude, altitude (m), speed (km/h)[, date, time][, symbol[, name[, description]]]
//
// The texts are escaped (EscapeTxtText): line breaks and separators inside
// them do not split the line or the texts. A point with a record but no
// time has the date and time "0000/00/00, 00:00:00", so that its texts
// stay in their places; an unknown altitude is written -1000.00, which the
// reader takes back as unknown.
//
// Lines are collected in a 4096-byte buffer and written when less than 256
// bytes remain free; a line longer than the buffer is still written whole.
// Created and destroyed at once (see TourExporter).

#include "io/TourExporter.h"

namespace qf {

class TxtExporter : public TourExporter {
 public:
  static constexpr std::size_t kFlushAt = kExportBufferBytes - 256;

  // Writes folder + the tour's base name + ".TXT".
  TxtExporter(Tour* exportedTour, WStringView folder, bool quiet);
  ~TxtExporter() override;

 protected:
  void OnPoint(const TourPoint& point) override;
  std::uint32_t OnRecord(const TourRecord& record) override;
};

}  // namespace qf
