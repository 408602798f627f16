// The walk that checks a list the GPX reader stored: every point a
// stand-alone waypoint with a named-symbol record, its symbol and texts
// within the reader's limits. Shared by the GPX and zipped pocket query
// targets.

#pragma once

#include <cstdint>
#include <cstdlib>

#include "io/GpxImport.h"
#include "platform/Text.h"
#include "tours/TourWalker.h"

namespace qf::fuzz {

class GpxWaypointWalker final : public TourWalker {
 public:
  using TourWalker::TourWalker;
  std::uint32_t waypoints = 0;

 protected:
  static void Require(bool ok) {
    if (!ok) std::abort();
  }
  void OnPoint(const TourPoint& p) override {
    TourWalker::OnPoint(p);
    Require((p.flags & (kPointStandAlone | kPointAnnotated)) == (kPointStandAlone | kPointAnnotated));
    ++waypoints;
  }
  std::uint32_t OnRecord(const TourRecord& record) override {
    Require(record.IsNamedSymbol());
    Require(record.SymbolName().size() <= GpxReader::kRecordSymbolChars);
    WString text;
    if (record.nameOffset != 0) {
      Require(ReadText(record.nameOffset, text));
      Require(!text.empty() && text.size() <= GpxReader::kNameUnits);
    }
    if (record.descriptionOffset != 0) {
      Require(ReadText(record.descriptionOffset, text));
      Require(!text.empty() && text.size() <= GpxReader::kDescriptionUnits);
    }
    return TourWalker::OnRecord(record);
  }
};

}  // namespace qf::fuzz
