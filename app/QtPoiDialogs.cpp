/*
 * Runs the modal POI dialogs over the owner's window and turns the picker's outcome into a symbol
 * for the caller. The store's pending point decides the path: with one active the choice is
 * remembered and returned, without one it marks the position. The sheet picks its symbol through
 * the same PickSymbol.
 */
#include "app/QtPoiDialogs.h"

#include "pois/CacheList.h"
#include "pois/EnterPositionDialog.h"
#include "pois/PoiSheetDialog.h"
#include "pois/PoiStore.h"
#include "pois/SymbolPickerDialog.h"

namespace qf {

std::optional<std::string> QtPoiDialogs::PickSymbol(const void*) {
  SymbolPickerDialog picker(owner_, scale_);
  if (onOpen) onOpen(picker);
  picker.exec();
  if (owner_ != nullptr) owner_->update();
  const bool forPending = PoiStore::Instance().Pending().active;
  switch (picker.Result()) {
    case SymbolPickerDialog::Outcome::Chosen:
      if (forPending) {
        chosenSymbol_ = picker.Choice();
        return chosenSymbol_;
      }
      MarkPosition(picker.Choice());
      return picker.Choice();
    case SymbolPickerDialog::Outcome::Closed:
      // The remembered symbol is empty until a first choice for a pending point, and again after a
      // cancel.
      if (forPending) return chosenSymbol_;
      return std::nullopt;
    case SymbolPickerDialog::Outcome::Cancelled:
    default: chosenSymbol_.reset(); return std::nullopt;
  }
}

void QtPoiDialogs::OpenPoiSheet(const void*) {
  if (!PoiStore::Instance().Pending().active) return;
  PoiSheetDialog sheet(owner_, [this] { return PickSymbol(nullptr); });
  if (onOpen) onOpen(sheet);
  sheet.exec();
  if (owner_ != nullptr) owner_->update();
}

void QtPoiDialogs::EnterPosition() {
  EnterPositionDialog dialog(owner_);
  if (onOpen) onOpen(dialog);
  dialog.exec();
}

}  // namespace qf
