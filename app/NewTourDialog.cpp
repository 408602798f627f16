/*
 * Builds a modal choice between two radio buttons and returns it as an int code; a preset other
 * than the plan value starts on the record button.
 */
#include "app/NewTourDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qf {

NewTourDialog::NewTourDialog(int preset, QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("New Tour"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Would you like to..."), this));
  record_ = new QRadioButton(QStringLiteral("Record an existing or new tour?"), this);
  plan_ = new QRadioButton(QStringLiteral("Plan an existing or new tour?"), this);
  layout->addWidget(record_);
  layout->addWidget(plan_);
  (preset == kNewTourPlan ? plan_ : record_)->setChecked(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // accept is virtual, so connecting to QDialog's member still runs the override below when OK is
  // pressed.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addStretch(1);
  layout->addWidget(buttons);
}

void NewTourDialog::accept() {
  // The choice is stored before the base call ends exec(). Cancelling does not come through here,
  // so it leaves the initial kNewTourCancelled in place.
  choice_ = plan_->isChecked() ? kNewTourPlan : kNewTourRecord;
  QDialog::accept();
}

int RunNewTourDialog(int preset, QWidget* owner) {
  NewTourDialog dialog(preset, owner);
  // A handheld's dialog covers its owner.
  if (owner != nullptr) dialog.setGeometry(owner->geometry());
  return dialog.exec() == QDialog::Accepted ? dialog.Choice() : kNewTourCancelled;
}

}  // namespace qf
