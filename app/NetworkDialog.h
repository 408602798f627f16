#pragma once
// The network settings dialog (command 40195): the own address, and the
// target address and port, which "Send" stores for the rest of the run.
// Nothing is transmitted.

#include <QDialog>

#include "platform/Text.h"

class QDialogButtonBox;
class QLineEdit;
class QPushButton;

namespace qf {

// What the dialog keeps for the run. The target address starts empty: no
// host is assumed.
struct NetworkTarget {
  WString address;
  WString port = u"21";
};

class NetworkDialog final : public QDialog {
 public:
  explicit NetworkDialog(NetworkTarget& target, QWidget* owner = nullptr);

  QLineEdit* OwnAddressEdit() const { return own_; }
  QLineEdit* AddressEdit() const { return address_; }
  QLineEdit* PortEdit() const { return port_; }
  QPushButton* SendButton() const;
  QPushButton* CancelButton() const;

  void accept() override;

 private:
  NetworkTarget& target_;
  QLineEdit* own_;
  QLineEdit* address_;
  QLineEdit* port_;
  QDialogButtonBox* buttons_;
};

// Runs the dialog modally over owner; "Send" updates target.
void RunNetworkDialog(NetworkTarget& target, QWidget* owner);

}  // namespace qf
