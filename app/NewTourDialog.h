#pragma once
// The "New Tour" dialog: record or plan a tour.

#include <QDialog>

class QRadioButton;

namespace qf {

// What the dialog ends with.
inline constexpr int kNewTourCancelled = 0;
inline constexpr int kNewTourRecord = 1;
inline constexpr int kNewTourPlan = 2;

class NewTourDialog final : public QDialog {
 public:
  // preset: the button chosen last time (kNewTourRecord or kNewTourPlan).
  explicit NewTourDialog(int preset, QWidget* owner = nullptr);

  QRadioButton* RecordButton() const { return record_; }
  QRadioButton* PlanButton() const { return plan_; }
  // kNewTourRecord or kNewTourPlan after OK, kNewTourCancelled otherwise.
  int Choice() const { return choice_; }

  void accept() override;

 private:
  QRadioButton* record_;
  QRadioButton* plan_;
  int choice_ = kNewTourCancelled;
};

// Runs the dialog modally, centred in owner: the choice.
int RunNewTourDialog(int preset, QWidget* owner);

}  // namespace qf
