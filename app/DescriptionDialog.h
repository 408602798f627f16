#pragma once
// The "Description" dialog of a tour or cache list: its name and its
// description. When the list's file can hold a description the text can be
// edited and OK stores a changed one in the file; otherwise (no file, a
// file without the description record) it is shown read-only.

#include <QDialog>

#include "platform/Text.h"

class QDialogButtonBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qf {

class Tour;

// What the dialog reads of a description: 4096 bytes with the terminator.
inline constexpr std::size_t kDescriptionBytes = 4096;
inline constexpr int kDescriptionMaxChars = static_cast<int>(kDescriptionBytes / 2 - 1);

class DescriptionDialog final : public QDialog {
 public:
  explicit DescriptionDialog(Tour& tour, QWidget* owner = nullptr);

  QLineEdit* NameEdit() const { return name_; }
  QPlainTextEdit* DescriptionEdit() const { return text_; }
  QPushButton* OkButton() const;
  QPushButton* CancelButton() const;
  bool Editable() const { return editable_; }
  // OK stored a changed description in the file.
  bool Stored() const { return stored_; }

  void accept() override;

 private:
  void KeepWithinLimit();

  Tour& tour_;
  QLineEdit* name_;
  QPlainTextEdit* text_;
  QDialogButtonBox* buttons_;
  QString shown_;  // the description as it was read
  bool editable_ = false;
  bool stored_ = false;
};

// Runs the dialog modally over owner: 1 after OK, 0 after Cancel.
int ShowTourDescription(Tour& tour, QWidget* owner);

}  // namespace qf
