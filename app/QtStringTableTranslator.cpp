#include "app/QtStringTableTranslator.h"

#include <cstring>

#include "app/QtText.h"
#include "platform/StringTable.h"

namespace qf {

namespace {

// Qt's own texts of the standard buttons and the string-table ids that
// replace them.
struct ButtonText {
  const char* qt;
  unsigned id;
};
constexpr ButtonText kButtonTexts[] = {
    {"OK", kOkText},         {"Cancel", kCancelText}, {"&Yes", kYesButtonText},
    {"&No", kNoButtonText},        {"Retry", kRetryButtonText},   {"Abort", kAbortButtonText},
    {"Ignore", kIgnoreButtonText}, {"Close", kCloseButtonText},
};

// The modifier names in shortcut texts ("Ctrl+L" is "Strg+L" in German).
constexpr ButtonText kModifierTexts[] = {{"Ctrl", 41902}, {"Shift", 41903}};

}  // namespace

QString QtStringTableTranslator::translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                                           int /*n*/) const {
  if (context == nullptr || sourceText == nullptr) return {};
  if (std::strcmp(context, "QShortcut") == 0) {
    for (const ButtonText& m : kModifierTexts)
      if (std::strcmp(sourceText, m.qt) == 0) return ToQ(LoadString(m.id));
    return {};
  }
  // Standard buttons take their texts from the platform theme.
  if (std::strcmp(context, "QPlatformTheme") != 0) return {};
  for (const ButtonText& b : kButtonTexts)
    if (std::strcmp(sourceText, b.qt) == 0) return ToQ(LoadString(b.id));
  return {};
}

}  // namespace qf
