#include "support/WaypointRecord.h"

#include <mutex>
#include <vector>

#include "tours/Tour.h"
#include "tours/TourFormat.h"

namespace qf {

bool AppendWaypointRecord(TourDocument& document, std::string_view symbol, std::uint32_t nameOffset,
                          std::uint32_t descriptionOffset) {
  if (symbol != kTimeStampSymbol) return document.AppendRecord(symbol, 0, nameOffset, descriptionOffset);
  Tour* tour = document.tour;
  if (tour == nullptr) return false;
  std::lock_guard<std::recursive_mutex> guard(tour->lock);
  // Buffered points go first: the record belongs to the last of them.
  if (!tour->fileHandle.IsOpen() || !document.Flush()) return false;
  const std::vector<std::uint8_t> bytes =
      TourRecord::NamedSymbol(symbol, nameOffset, descriptionOffset).Encoded(kTourVersion);
  DeviceFile& file = tour->fileHandle;
  if (!file.Seek(0, SeekOrigin::End) || !file.Write(bytes.data(), bytes.size())) return false;
  if (!document.syncAtEnd) file.Flush();  // as every record of such a document
  return true;
}

}  // namespace qf
