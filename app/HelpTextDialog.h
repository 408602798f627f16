#pragma once
// The help text viewer: a caption and a text the caller prepares, shown
// read-only until OK or Cancel.

#include <QDialog>

#include "platform/Text.h"

class QDialogButtonBox;
class QPlainTextEdit;
class QPushButton;

namespace qf {

// The longest caption and text the viewer shows.
inline constexpr std::size_t kHelpCaptionChars = 512;
inline constexpr std::size_t kHelpTextChars = 4096;

class HelpTextDialog final : public QDialog {
 public:
  HelpTextDialog(WStringView caption, WStringView text, QWidget* owner = nullptr);

  QPlainTextEdit* TextEdit() const { return text_; }
  QPushButton* OkButton() const;

 private:
  QPlainTextEdit* text_;
  QDialogButtonBox* buttons_;
};

// Runs the viewer modally over owner. An empty caption reads "Help".
void ShowHelpText(WStringView caption, WStringView text, QWidget* owner);

}  // namespace qf
