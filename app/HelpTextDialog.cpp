/*
 * Shows a caller's caption and text in a read-only dialog that ShowHelpText builds on the stack,
 * places over owner and runs until the user closes it.
 */
#include "app/HelpTextDialog.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/QtShellDialog.h"
#include "app/QtText.h"
#include "platform/StringTable.h"

namespace qf {

HelpTextDialog::HelpTextDialog(WStringView caption, WStringView text, QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("249"));
  // A caption of 600 characters keeps its first 512. substr from 0 also accepts an empty view,
  // which then leads to the "Help" title.
  const WStringView title = caption.substr(0, kHelpCaptionChars);
  setWindowTitle(title.empty() ? ShellText(kHelpTitle, "Help") : ToQ(title));
  auto* layout = new QVBoxLayout(this);
  text_ = new QPlainTextEdit(ToEditText(text.substr(0, kHelpTextChars)), this);
  text_->setObjectName(QStringLiteral("1154"));
  text_->setReadOnly(true);
  // Tab leads on from the text to the buttons, so the keys alone can reach them.
  text_->setTabChangesFocus(true);
  layout->addWidget(text_, 1);
  buttons_ = ShellButtons(*this);
  layout->addWidget(buttons_);
  OkButton()->setDefault(true);
  OkButton()->setFocus();
}

QPushButton* HelpTextDialog::OkButton() const { return OkButtonOf(buttons_); }

void ShowHelpText(WStringView caption, WStringView text, QWidget* owner) {
  HelpTextDialog dialog(caption, text, owner);
  PlaceShellDialog(dialog, owner, DialogSize::Large);
  dialog.exec();
}

}  // namespace qf
