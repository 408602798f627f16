/*
 * Builds a modal dialog with one radio button per offered language and checks the one that matches
 * the current setting. Nothing is written while the user clicks: OK reaches accept(), which hands
 * the checked entry to ChooseLanguageEntry, and Cancel closes without touching the settings.
 * Radio() and CheckedEntry() work with table entries counted from 0, while the button ids start at
 * kFirstLanguageRadio.
 */
#include "settings/ChooseLanguageDialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/LanguageChoice.h"
#include "app/QtText.h"
#include "platform/StringTable.h"
#include "settings/Settings.h"

namespace qf {

namespace {

// The dialog speaks the language already active: on a new device that is
// the system's, so a German user reads it in German from the first start.
QString TableText(unsigned id, const char* english) {
  const WString text = LoadString(id);
  return text.empty() ? QString::fromUtf8(english) : ToQ(text);
}

}  // namespace

ChooseLanguageDialog::ChooseLanguageDialog(Settings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
  setObjectName(QStringLiteral("188"));
  setWindowTitle(TableText(40182, "Settings"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(TableText(41729, "Language"), this));
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  // This array and radios_ both hold two elements, so kLanguageRadios must not exceed 2 unless
  // both grow with it.
  const QString names[] = {TableText(41714, "English"), TableText(41715, "German")};
  for (int i = 0; i < kLanguageRadios; ++i) {
    auto* radio = new QRadioButton(names[i], this);
    radio->setObjectName(QString::number(kFirstLanguageRadio + i));
    group->addButton(radio, kFirstLanguageRadio + i);
    layout->addWidget(radio);
    radios_[static_cast<std::size_t>(i)] = radio;
  }
  const int current = LanguageEntry(settings_.language);
  // A current language outside the offered entries leaves every radio unchecked, and
  // CheckedEntry() then gives -1 until the user picks one.
  if (current >= 0 && current < kLanguageRadios) radios_[static_cast<std::size_t>(current)]->setChecked(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // accept is virtual, so this connection ends in the override below and not directly in
  // QDialog::accept.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

QRadioButton* ChooseLanguageDialog::Radio(int entry) const {
  return entry >= 0 && entry < kLanguageRadios ? radios_[static_cast<std::size_t>(entry)] : nullptr;
}

int ChooseLanguageDialog::CheckedEntry() const {
  for (int i = 0; i < kLanguageRadios; ++i)
    if (radios_[static_cast<std::size_t>(i)]->isChecked()) return i;
  return -1;
}

void ChooseLanguageDialog::accept() {
  // With no radio checked (a language the dialog does not offer) OK keeps
  // the current one.
  const int entry = CheckedEntry();
  if (entry >= 0) ChooseLanguageEntry(settings_, entry);
  QDialog::accept();
}

bool ChooseLanguage(Settings& settings, QWidget* parent) {
  ChooseLanguageDialog dialog(settings, parent);
  // True means the dialog was accepted, which includes OK with no radio checked.
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace qf
