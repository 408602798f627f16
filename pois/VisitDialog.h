#pragma once
// "Log visit": the user logs a visit of a cache in the field notes — Found
// it, Didn't find it, Write note or Needs maintenance — with the time (UTC,
// to the minute) and a short text. The code comes from the cache's details
// and can be typed when the list has none. OK appends the visit to the
// field-notes file; a failed write is shown and keeps the dialog open.

#include <QDialog>
#include <array>
#include <cstdint>

#include "platform/Text.h"
#include "pois/FieldNotes.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace qf {

// The string-table texts of the dialog.
enum VisitDialogString : unsigned {
  kStrLogVisit = 41400,
  kStrFoundIt = 41401,
  kStrDidNotFind = 41402,
  kStrWriteNote = 41403,
  kStrNeedsMaintenance = 41404,
  kStrVisitTime = 41405,
  kStrVisitText = 41406,
  kStrVisitCode = 41407,
};

class VisitDialog final : public QDialog {
 public:
  static constexpr int kMaxTextChars = 500;

  VisitDialog(QWidget* parent, WStringView code, WStringView name, std::int64_t nowUtc, FieldNotes& notes);

  QLineEdit* CodeEdit() const { return codeEdit_; }
  QRadioButton* TypeButton(VisitType type) const { return types_[static_cast<std::size_t>(type)]; }
  QLineEdit* TimeEdit() const { return timeEdit_; }
  QPlainTextEdit* TextEdit() const { return textEdit_; }
  QPushButton* OkButton() const { return okButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  // The visit the controls describe now.
  Visit CurrentVisit() const;

  void accept() override;

 private:
  void UpdateOk();

  FieldNotes& notes_;
  QLineEdit* codeEdit_;
  std::array<QRadioButton*, 4> types_{};
  QLineEdit* timeEdit_;
  QPlainTextEdit* textEdit_;
  QPushButton* okButton_;
  QPushButton* cancelButton_;
};

// Runs the dialog modally; true when a visit was stored.
bool RunVisitDialog(QWidget* owner, WStringView code, WStringView name, std::int64_t nowUtc, FieldNotes& notes);

}  // namespace qf
