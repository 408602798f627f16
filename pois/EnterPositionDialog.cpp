/*
 * Wraps one QtPositionGroup, started from EnteredPoint(), in a dialog with OK and Cancel. The
 * group does the coordinate work; the dialog only ends with accept or reject.
 */
#include "pois/EnterPositionDialog.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/QtShellDialog.h"
#include "pois/PositionEntry.h"
#include "pois/QtDialogTexts.h"
#include "pois/QtPositionGroup.h"

namespace qf {

EnterPositionDialog::EnterPositionDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("EnterPosition"));
  setWindowTitle(DialogText(kStrEnterPosition, u"Enter Position"));
  // Qt's parent ownership frees the layout, the group and the buttons together with the dialog.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  position_ = new QtPositionGroup(EnteredPoint(), this);
  layout->addWidget(position_);
  layout->addStretch(1);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(DialogText(kStrOk, u"OK"), QDialogButtonBox::AcceptRole)->setObjectName("Ok");
  buttons->addButton(DialogText(kStrCancel, u"Cancel"), QDialogButtonBox::RejectRole)->setObjectName("Cancel");
  // Push buttons in a QDialog are auto-default, so Enter in an input field would otherwise press
  // one and close the dialog.
  for (QAbstractButton* b : buttons->buttons()) static_cast<QPushButton*>(b)->setAutoDefault(false);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  PlaceShellDialog(*this, parent, DialogSize::Compact);
}

void EnterPositionDialog::keyPressEvent(QKeyEvent* e) {
  // The menu bar's keys close it as OK does.
  if (e->key() == Qt::Key_F5 || e->key() == Qt::Key_F6) {
    accept();
    return;
  }
  // The remaining keys keep QDialog's handling, such as Escape to reject.
  QDialog::keyPressEvent(e);
}

}  // namespace qf
