#pragma once
// The POI dialogs of the program's window: the symbol picker and the POI
// sheet as the recording code and the views reach them (PoiDialogs), and
// the coordinate entry dialog.

#include <QPointer>
#include <QWidget>

#include "pois/PoiDialogs.h"

namespace qf {

class QtPoiDialogs final : public PoiDialogs {
 public:
  // Dialogs open over owner's window; scale: the frame's screen scale.
  QtPoiDialogs(QWidget* owner, int scale) : owner_(owner), scale_(scale) {}

  // While a point is pending (a new POI, the sheet's symbol button) the
  // choice goes to it; otherwise the chosen symbol marks the position in
  // the active cache list. A picker closed with Enter keeps the earlier
  // choice for a pending point.
  std::optional<std::string> PickSymbol(const void* owner) override;
  void OpenPoiSheet(const void* owner) override;
  void EnterPosition();

  // Called with each dialog just before it runs (tests drive it from here).
  std::function<void(QDialog&)> onOpen;

 private:
  QPointer<QWidget> owner_;
  int scale_;
  std::optional<std::string> chosenSymbol_;
};

}  // namespace qf
