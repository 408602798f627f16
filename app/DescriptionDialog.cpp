/*
 * Shows a tour's description and writes a changed one back to its file. The constructor reads the
 * text and decides whether it can be edited, KeepWithinLimit trims it at each change, and accept()
 * stores it only if it differs from what was read. A failed store keeps the dialog open.
 */
#include "app/DescriptionDialog.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/QtShellDialog.h"
#include "app/QtText.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "tours/Tour.h"

namespace qf {

DescriptionDialog::DescriptionDialog(Tour& tour, QWidget* owner) : QDialog(owner), tour_(tour) {
  setObjectName(QStringLiteral("242"));
  setWindowTitle(ShellText(40218, "Description"));
  auto* layout = new QVBoxLayout(this);
  name_ = new QLineEdit(ToQ(tour.name), this);
  name_->setObjectName(QStringLiteral("1068"));
  name_->setReadOnly(true);
  layout->addWidget(name_);
  WString description;
  editable_ = !tour.path.empty() && CanStoreDescription(tour);
  // A failed reading shows as an empty text, whatever it left in the string.
  if (!GetDescription(&tour, description, kDescriptionBytes)) description.clear();
  shown_ = ToEditText(description);
  text_ = new QPlainTextEdit(shown_, this);
  text_->setObjectName(QStringLiteral("1069"));
  text_->setReadOnly(!editable_);
  text_->setTabChangesFocus(true);
  layout->addWidget(text_, 1);
  buttons_ = ShellButtons(*this);
  layout->addWidget(buttons_);
  // Connected after the text is set, so the description as read is not trimmed; only later changes
  // are.
  connect(text_, &QPlainTextEdit::textChanged, this, [this] { KeepWithinLimit(); });
  text_->setFocus();
}

QPushButton* DescriptionDialog::OkButton() const { return OkButtonOf(buttons_); }
QPushButton* DescriptionDialog::CancelButton() const { return CancelButtonOf(buttons_); }

void DescriptionDialog::KeepWithinLimit() {
  // The file takes any length, but the next reading stops at the limit:
  // refuse what could not be read back rather than cut it off later.
  const QString text = text_->toPlainText();
  // Measured in the stored form, not the edit's form. The limit is 4096 / 2 - 1 = 2047 characters,
  // which leaves two bytes for the terminator.
  if (FromEditText(text).size() <= static_cast<std::size_t>(kDescriptionMaxChars)) return;
  QString cut = text;
  while (!cut.isEmpty() && FromEditText(cut).size() > static_cast<std::size_t>(kDescriptionMaxChars)) cut.chop(1);
  // Without the block setPlainText would emit textChanged and enter this method again. The cut is
  // made at the end of the text, even when the typing was in the middle.
  const QSignalBlocker block(text_);
  text_->setPlainText(cut);
  text_->moveCursor(QTextCursor::End);
}

void DescriptionDialog::accept() {
  const QString text = text_->toPlainText();
  // Both sides are in the edit's form. An unchanged text is not written, and stored_ then stays
  // false although OK was pressed.
  if (editable_ && text != shown_) {
    if (!SetDescription(tour_, FromEditText(text))) {
      MessageBoxRequest error;
      error.text = FormatText(LoadString(40209), {tour_.path});
      error.caption = LoadString(40133);
      error.icon = MessageIcon::Error;
      ShowMessage(error);
      return;  // the text stays in the dialog
    }
    stored_ = true;
  }
  QDialog::accept();
}

int ShowTourDescription(Tour& tour, QWidget* owner) {
  DescriptionDialog dialog(tour, owner);
  PlaceShellDialog(dialog, owner, DialogSize::Large);
  return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

}  // namespace qf
