#pragma once
// A reference to one annotated point of a tour file: the tour, the file
// offset of the point record and the point's symbol name. Wherever a POI is
// selected, shown or edited it travels as a PointRef.

#include <cstdint>
#include <string>

#include "platform/Text.h"

namespace qf {

class Tour;

struct PointRef {
  Tour* tour = nullptr;
  std::uint32_t offset = 0;  // file offset of the annotated point record
  std::int32_t index1 = -1, index2 = -1;
  std::string symbol;  // narrow text
  WString name;        // a name buffer for the user of the reference
  // The reference owns its texts. The strings here always hold copies; the
  // flag is kept for the callers that tell the two kinds apart.
  bool ownsTexts = true;
};

}  // namespace qf
