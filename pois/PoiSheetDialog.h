#pragma once
// The POI sheet ("GeoCache"): a maximised two-page sheet for the POI
// store's pending point. "Description": the symbol (its button opens the
// picker), the name, the description and the action "Set Destination".
// "Position": height, the geographic and UTM groups, "isolated", the
// current GPS position and "Delete POI". OK writes the point back in place
// (or creates a new POI); Cancel writes nothing.

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Text.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QCheckBox;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace qf {

class QtCacheDetailsPanel;
class QtPositionGroup;

class PoiSheetDialog final : public QDialog {
 public:
  // pickSymbol: the picker for the symbol button (nothing: no new choice).
  PoiSheetDialog(QWidget* parent, std::function<std::optional<std::string>()> pickSymbol);
  ~PoiSheetDialog() override;

  QTabWidget* Tabs() const { return tabs_; }
  QToolButton* SymbolButton() const { return symbolButton_; }
  QLineEdit* SymbolEdit() const { return symbolEdit_; }
  QLineEdit* NameEdit() const { return nameEdit_; }
  QPlainTextEdit* DescriptionEdit() const { return descriptionEdit_; }
  QComboBox* Actions() const { return actions_; }
  QLineEdit* HeightEdit() const { return heightEdit_; }
  QCheckBox* Isolated() const { return isolated_; }
  QPushButton* DeleteButton() const { return deleteButton_; }
  QPushButton* CurrentPositionButton() const { return currentButton_; }
  QPushButton* OkButton() const { return okButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  QtPositionGroup* Position() const { return position_; }

  void accept() override;
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  bool NameAccepted();
  void PickSymbol();
  void ShowSymbol();

  std::function<std::optional<std::string>()> pickSymbol_;
  QTabWidget* tabs_;
  QToolButton* symbolButton_;
  QLineEdit* symbolEdit_;
  QLineEdit* nameEdit_;
  QPlainTextEdit* descriptionEdit_;
  // A description written in HTML is shown as its text; unless the user
  // edits that text, the description is kept as it was.
  bool descriptionFromHtml_ = false;
  WString shownDescription_;
  QComboBox* actions_;
  QLineEdit* heightEdit_;
  QCheckBox* isolated_;
  QPushButton* deleteButton_;
  QPushButton* currentButton_;
  QPushButton* okButton_;
  QPushButton* cancelButton_;
  QtPositionGroup* position_;
  // The cache details of the description page (null: none).
  std::unique_ptr<QtCacheDetailsPanel> details_;
  int lastPage_ = 0;
  bool finished_ = false;
};

}  // namespace qf
