/*
 * Builds a small modal form over a caller-owned target and writes it back only when the dialog is
 * accepted. The constructor fills the fields from the target, a validator on the port drives the
 * Send button, and accept copies the texts back. Cancelling leaves the target as it was.
 */
#include "app/NetworkDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/QtShellDialog.h"
#include "app/QtText.h"
#include "platform/StringTable.h"

namespace qf {

NetworkDialog::NetworkDialog(NetworkTarget& target, QWidget* owner) : QDialog(owner), target_(target) {
  setObjectName(QStringLiteral("2075"));
  setWindowTitle(ShellText(kNetworkTitle, "Network"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  form->setRowWrapPolicy(QFormLayout::WrapLongRows);
  // No connection is ever made, so there is no own address to show.
  own_ = new QLineEdit(QStringLiteral("0; empty, empty"), this);
  own_->setObjectName(QStringLiteral("2077"));
  own_->setReadOnly(true);
  own_->setFocusPolicy(Qt::NoFocus);
  form->addRow(ShellText(kNetworkOwnAddressLabel, "Own address"), own_);
  address_ = new QLineEdit(ToQ(target.address), this);
  address_->setObjectName(QStringLiteral("2073"));
  address_->setMaxLength(255);
  form->addRow(ShellText(kNetworkTargetAddressLabel, "Target address"), address_);
  port_ = new QLineEdit(ToQ(target.port), this);
  port_->setObjectName(QStringLiteral("2074"));
  // The validator still lets an unfinished entry such as an empty field stand, so acceptance is
  // tested separately with hasAcceptableInput.
  port_->setValidator(new QIntValidator(1, 65535, port_));
  form->addRow(ShellText(kNetworkTargetPortLabel, "Target port"), port_);
  layout->addLayout(form);
  layout->addStretch(1);
  // Must be set before SendButton is called, which looks the button up in buttons_.
  buttons_ = ShellButtons(*this, kNetworkSendText);
  SendButton()->setObjectName(QStringLiteral("2076"));
  layout->addWidget(buttons_);
  connect(port_, &QLineEdit::textChanged, this, [this] { SendButton()->setEnabled(port_->hasAcceptableInput()); });
  address_->setFocus();
}

QPushButton* NetworkDialog::SendButton() const { return OkButtonOf(buttons_); }
QPushButton* NetworkDialog::CancelButton() const { return CancelButtonOf(buttons_); }

void NetworkDialog::accept() {
  // Checked here too, since accept can be called without the button; an unacceptable port keeps
  // the dialog open and the target unchanged.
  if (!port_->hasAcceptableInput()) return;
  target_.address = FromQ(address_->text().trimmed());
  target_.port = FromQ(port_->text());
  QDialog::accept();
}

void RunNetworkDialog(NetworkTarget& target, QWidget* owner) {
  NetworkDialog dialog(target, owner);
  PlaceShellDialog(dialog, owner, DialogSize::Compact);
  // The result is not needed: accept has already stored the values through the reference.
  dialog.exec();
}

}  // namespace qf
