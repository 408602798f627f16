#pragma once
// The language dialog of the first start ("Settings": English or German).

#include <QDialog>
#include <array>

class QRadioButton;

namespace qf {

class Settings;

class ChooseLanguageDialog final : public QDialog {
 public:
  ChooseLanguageDialog(Settings& settings, QWidget* parent = nullptr);

  // The radio of table entry i (null outside the offered ones).
  QRadioButton* Radio(int entry) const;
  // The entry whose radio is checked; -1 when none.
  int CheckedEntry() const;

  void accept() override;

 private:
  Settings& settings_;
  std::array<QRadioButton*, 2> radios_{};
};

// Runs the dialog modally; true when OK chose a language.
bool ChooseLanguage(Settings& settings, QWidget* parent = nullptr);

}  // namespace qf
