#pragma once
// The POI dialogs as the recording code reaches them: the program's window
// installs its own; the defaults show nothing (no choice, no sheet).

#include <optional>
#include <string>

namespace qf {

class PoiDialogs {
 public:
  virtual ~PoiDialogs() = default;
  // The symbol picker. When it is not choosing for a pending point it marks
  // the current position with the chosen symbol itself (MarkPosition,
  // tours/CacheList.h) and returns the symbol; nothing when the user left
  // it without a choice.
  virtual std::optional<std::string> PickSymbol(const void* owner) {
    (void)owner;
    return std::nullopt;
  }
  // The POI sheet for the PoiStore's pending point; it stores the name and
  // description the user enters.
  virtual void OpenPoiSheet(const void* owner) { (void)owner; }
};

// The installed dialogs (never null); null restores the default.
PoiDialogs& CurrentPoiDialogs();
void SetPoiDialogs(PoiDialogs* dialogs);

}  // namespace qf
