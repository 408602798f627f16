#pragma once
// The rename dialog: the old name, read-only, above the same name to edit.
// Used by the Manager for tours, cache lists and folders.

#include <QDialog>

#include "platform/Text.h"

class QDialogButtonBox;
class QLineEdit;
class QPushButton;

namespace qf {

// Longest name the dialog takes.
inline constexpr int kRenameMaxChars = 260;

// Whether text can be a tour's or folder's new name: not empty, not "." or
// "..", no path separator and none of the characters a device file name
// cannot hold. The name becomes part of a path, so a separator would move
// the file elsewhere.
bool IsUsableName(WStringView text);

class RenameDialog final : public QDialog {
 public:
  explicit RenameDialog(WStringView oldName, QWidget* owner = nullptr);

  QLineEdit* OldNameEdit() const { return old_; }
  QLineEdit* NewNameEdit() const { return new_; }
  QPushButton* OkButton() const;
  QPushButton* CancelButton() const;
  // After OK: the name entered.
  const WString& Entered() const { return entered_; }

  void accept() override;

 private:
  void UpdateOk();

  QLineEdit* old_;
  QLineEdit* new_;
  QDialogButtonBox* buttons_;
  WString entered_;
};

// Runs the dialog over name: true when OK ended it with a different name,
// which then replaces name; otherwise false with name unchanged.
bool RunRenameDialog(WString& name, QWidget* owner);

}  // namespace qf
