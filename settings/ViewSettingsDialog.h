#pragma once
// The "View" settings sheet: three pages ("Presentation", "Info Bar",
// "Roadbook": the list's columns) over the frame's option words. A page loads its controls when it becomes
// active and writes them back when it is left; the sheet saves everything
// when it ends, by OK, Cancel or the Back key alike (settings/ViewSheet.h).

#include <QDialog>

class QAbstractButton;
class QComboBox;
class QTabWidget;

namespace qf {

class AppFrame;
class Settings;

class ViewSettingsDialog final : public QDialog {
 public:
  // Opens at the settings' last page. The caller has begun the sheet
  // (BeginViewSheet).
  ViewSettingsDialog(Settings& settings, AppFrame& frame, QWidget* parent = nullptr);

  int CurrentPage() const;
  QTabWidget* Pages() const { return pages_; }
  // A control by its id (ViewSheetControl), null when there is none.
  QAbstractButton* Control(int id) const;
  // The roadbook page's choice of column i (0 ... 4), null when none.
  QComboBox* ColumnChoice(std::size_t i) const;

  void accept() override;
  void reject() override;

 private:
  QWidget* BuildPresentation();
  QWidget* BuildInfoBar();
  QWidget* BuildRoadbook();
  void PageChanged(int page);
  void LoadPage(int page);
  void StorePage(int page);
  void Finish();

  Settings& settings_;
  AppFrame& frame_;
  QTabWidget* pages_ = nullptr;
  int current_ = -1;
  bool shown_[3] = {false, false, false};
  bool columnsChanged_ = false;
  bool finished_ = false;
};

// The menu command, button action and key: runs the sheet modally over
// parent unless one is up already. False when it was refused.
bool OpenViewSettings(Settings& settings, AppFrame& frame, QWidget* parent);

}  // namespace qf
