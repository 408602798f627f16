#pragma once
// The texts Qt draws itself on standard buttons (OK, Cancel, Yes, No ...
// of dialog button boxes and message boxes) from the program's string
// table, so that they follow the program's language like every other text.
// Installed once on the application; asked whenever a button is made.

#include <QTranslator>

namespace qf {

class QtStringTableTranslator final : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override;
};

}  // namespace qf
