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
// Lines are collected and written in blocks, as the XML writers do: a write
// once the buffer holds kExportBlockBytes (the output is a part file that
// gets its name only when complete, so the block size shows nowhere), and
// at the end; a line longer than a block is still written whole.
// Created and destroyed at once (see TourExporter).

#include <cstdint>
#include <vector>

#include "io/StagingBuffer.h"
#include "io/TourExporter.h"

namespace qf {

// EscapeTxtText(ToCodePage(DecodeText(data, bytes))) appended to out, in one
// pass over the text area of a tour file's text block.
void AppendTxtTextFromBlock(StagingBuffer& out, const std::uint8_t* data, std::size_t bytes);

class TxtExporter : public TourExporter {
 public:
  static constexpr std::size_t kFlushAt = kExportBlockBytes;

  // Writes folder + the tour's base name + ".TXT".
  TxtExporter(Tour* exportedTour, WStringView folder, bool quiet);
  ~TxtExporter() override;

 protected:
  void OnPoint(const TourPoint& point) override;
  std::uint32_t OnRecord(const TourRecord& record) override;

 private:
  // Where a text the walk's window does not hold is read to.
  std::vector<std::uint8_t> nameScratch_, descriptionScratch_;
};

}  // namespace qf
