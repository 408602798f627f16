#pragma once
// "Enter Position": converts between geographic and UTM coordinates. Both
// groups start from the point entered last in this run (at first the
// current position); what is typed into one group recomputes the other.
// Nothing is applied anywhere else.

#include <QDialog>

namespace qf {

class QtPositionGroup;

class EnterPositionDialog final : public QDialog {
 public:
  explicit EnterPositionDialog(QWidget* parent);
  QtPositionGroup* Position() const { return position_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QtPositionGroup* position_;
};

}  // namespace qf
