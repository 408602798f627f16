/*
 * Asks for a new file name and lets only usable ones through. IsUsableName is the single rule,
 * applied by UpdateOk on each edit to switch the OK button and again by accept() before the text
 * is stored. RunRenameDialog places and runs the dialog, and changes the caller's name only when a
 * different one was accepted.
 */
#include "app/RenameDialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/QtShellDialog.h"
#include "app/QtText.h"
#include "platform/StringTable.h"

namespace qf {

// Refuses empty names, "." and "..", control characters, the nine characters listed and names of
// blanks alone. Blanks beside other characters are fine: "a b" passes, "  " does not.
bool IsUsableName(WStringView text) {
  if (text.empty() || text == u"." || text == u"..") return false;
  bool onlyBlanks = true;
  for (char16_t c : text) {
    if (c < 0x20) return false;
    switch (c) {
      case u'\\':
      case u'/':
      case u':':
      case u'*':
      case u'?':
      case u'"':
      case u'<':
      case u'>':
      case u'|': return false;
      default: break;
    }
    if (c != u' ') onlyBlanks = false;
  }
  return !onlyBlanks;
}

RenameDialog::RenameDialog(WStringView oldName, QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("156"));
  setWindowTitle(ShellText(kRenameTitle, "Rename"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  form->setRowWrapPolicy(QFormLayout::WrapLongRows);
  old_ = new QLineEdit(ToQ(oldName), this);
  old_->setObjectName(QStringLiteral("1034"));
  old_->setReadOnly(true);
  old_->setFocusPolicy(Qt::NoFocus);
  form->addRow(ShellText(kRenameOldLabel, "Old name"), old_);
  new_ = new QLineEdit(ToQ(oldName), this);
  new_->setObjectName(QStringLiteral("1039"));
  new_->setMaxLength(kRenameMaxChars);
  form->addRow(ShellText(kRenameNewLabel, "New name"), new_);
  // Both edits show the whole name where the screen has the room (the old
  // one cannot be scrolled by the user); a narrow screen keeps them narrow.
  const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  // Half the screen is the upper limit. A name needing 216 pixels gets 160 on a 320 pixel screen,
  // but its full 216 on one 1920 wide.
  const int room = screen != nullptr ? screen->availableGeometry().width() / 2 : 240;
  const int whole = old_->fontMetrics().horizontalAdvance(old_->text()) + 16;
  for (QLineEdit* edit : {old_, new_}) edit->setMinimumWidth(std::min(whole, room));
  layout->addLayout(form);
  layout->addStretch(1);
  // The buttons must exist before UpdateOk can run, since it reaches the OK button through
  // buttons_.
  buttons_ = ShellButtons(*this);
  layout->addWidget(buttons_);
  connect(new_, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  new_->selectAll();
  new_->setFocus();
  // The old name was filled in before the signal was connected, so the button's first state has to
  // be set by hand.
  UpdateOk();
}

QPushButton* RenameDialog::OkButton() const { return OkButtonOf(buttons_); }
QPushButton* RenameDialog::CancelButton() const { return CancelButtonOf(buttons_); }

void RenameDialog::UpdateOk() { OkButton()->setEnabled(IsUsableName(FromQ(new_->text()))); }

void RenameDialog::accept() {
  const WString text = FromQ(new_->text().left(kRenameMaxChars));
  if (!IsUsableName(text)) return;  // Enter on an unusable name keeps the dialog open
  entered_ = text;
  QDialog::accept();
}

bool RunRenameDialog(WString& name, QWidget* owner) {
  RenameDialog dialog(name, owner);
  PlaceShellDialog(dialog, owner, DialogSize::Compact);
  // Accepting the unchanged name returns false like a cancel, so true means there is something to
  // rename.
  if (dialog.exec() != QDialog::Accepted || dialog.Entered() == name) return false;
  name = dialog.Entered();
  return true;
}

}  // namespace qf
