/*
 * Lets the user pick a GPS port and rate, search for a receiver, close the port and set two
 * receiver options. Discovery's PortList fills the port box, and each item carries the index of
 * its list entry, so the sorted rows and the list may be in different orders. Changes to the port
 * box go through PortChanged, which keeps the driver key and the rate box in step. The automatic
 * search drives the same boxes through the PortDialogLists overrides. OK closes the current port
 * before it opens the chosen one and stores name and rate only when that opens; each way out ends
 * in done, which saves the port settings.
 */
#include "gps/GpsSettingsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <thread>

#include "app/HelpTextDialog.h"
#include "app/QtShellDialog.h"
#include "app/QtText.h"
#include "gps/GpsPort.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "settings/Settings.h"

namespace qf {

namespace {

// Texts of the dialog's controls.
enum : unsigned {
  kGpsSettingsTitle = 40204,
  kGpsHelpCaption = 40324,
  // Help loads each id from first to last, so these must stay one unbroken range.
  kGpsHelpFirst = 40325,
  kGpsHelpLast = 40329,
  kAutoConfigText = 41340,
  kClosePortText = 41341,
  kBluetoothExternalText = 41342,
  kStaticNavigationText = 41343,
  kHelpButtonText = 41344,
  kPortLabelText = 41345,
  kRateLabelText = 41346,
  kDriverLabelText = 41347,
  kOpenFailedText = 41348,
};

// Compared without regard to case in PortChanged, which greys the rate box for this port.
constexpr char16_t kGarminUsbName[] = u"GARMIN USB";

QString Text(unsigned id) { return ToQ(LoadString(id)); }

// SelectRate finds a rate by this text, so the rate box must be filled with the same format: 4800
// gives "4800 baud".
WString RateText(std::uint32_t rate) { return WFormat("%u baud", rate); }

}  // namespace

// parts.settings must not be null. settings_ binds through parts_, not the moved-from parameter,
// so parts_ has to stay declared before it.
GpsSettingsDialog::GpsSettingsDialog(GpsSettingsParts parts, QWidget* parent)
    : QDialog(parent), parts_(std::move(parts)), settings_(*parts_.settings) {
  setObjectName(QString::number(kGpsSettingsDialog));
  setWindowTitle(Text(kGpsSettingsTitle));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(3);
  auto* form = new QFormLayout;
  form->setContentsMargins(0, 0, 0, 0);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  ports_ = new QComboBox(this);
  ports_->setObjectName(QString::number(kPortList));
  // A port discovery does not list is typed; what is typed is not added.
  ports_->setEditable(true);
  ports_->setInsertPolicy(QComboBox::NoInsert);
  form->addRow(Text(kPortLabelText), ports_);
  key_ = new QLineEdit(this);
  key_->setObjectName(QString::number(kDriverKeyEdit));
  key_->setReadOnly(true);
  key_->setFocusPolicy(Qt::ClickFocus);
  form->addRow(Text(kDriverLabelText), key_);
  rates_ = new QComboBox(this);
  rates_->setObjectName(QString::number(kRateList));
  // The number travels as item data; accept and AutoConfig read it back from there instead of
  // parsing the text.
  for (std::uint32_t rate : kGpsRates) rates_->addItem(ToQ(RateText(rate)), rate);
  form->addRow(Text(kRateLabelText), rates_);
  layout->addLayout(form);

  auto* buttons = new QGridLayout;
  auto addButton = [this, buttons](int id, unsigned text, int row, int column) {
    auto* b = new QPushButton(Text(text), this);
    b->setObjectName(QString::number(id));
    // Push buttons in a QDialog are auto-default, so without this Enter in the port box could
    // press one of them.
    b->setAutoDefault(false);
    buttons->addWidget(b, row, column);
    return b;
  };
  connect(addButton(kAutoConfigButton, kAutoConfigText, 0, 0), &QPushButton::clicked, this, [this] { AutoConfig(); });
  connect(addButton(kClosePortButton, kClosePortText, 0, 1), &QPushButton::clicked, this, [this] { ClosePort(); });
  layout->addLayout(buttons);
  bluetooth_ = new QCheckBox(Text(kBluetoothExternalText), this);
  bluetooth_->setObjectName(QString::number(kBluetoothExternalBox));
  layout->addWidget(bluetooth_);
  staticNav_ = new QCheckBox(Text(kStaticNavigationText), this);
  staticNav_->setObjectName(QString::number(kStaticNavigationBox));
  layout->addWidget(staticNav_);
  auto* help = new QPushButton(Text(kHelpButtonText), this);
  help->setObjectName(QString::number(kGpsHelpButton));
  help->setAutoDefault(false);
  connect(help, &QPushButton::clicked, this, [this] { Help(); });
  layout->addWidget(help, 0, Qt::AlignLeft);
  layout->addStretch(1);
  layout->addWidget(ShellButtons(*this));

  list_ = parts_.drivers != nullptr ? std::make_unique<PortList>(*parts_.drivers) : std::make_unique<PortList>();
  FillPorts();
  const int configured = FindPort(settings_.portName);
  if (configured >= 0) {
    // The signals are connected further down, so filling in the initial values neither runs
    // PortChanged repeatedly nor writes the Bluetooth option back to the settings.
    ports_->setCurrentIndex(configured);
  } else {
    ports_->setCurrentIndex(-1);
    ports_->setEditText(ToQ(settings_.portName));
  }
  PortChanged();
  SelectRate(RateText(static_cast<std::uint32_t>(settings_.baudRate)));
  // Shown checked while there is no current port, whatever StaticNavigation() holds.
  staticNav_->setChecked(CurrentGpsPort() == nullptr || StaticNavigation());
  bluetooth_->setChecked(settings_.Words().BluetoothExternal());

  connect(ports_, &QComboBox::currentIndexChanged, this, [this] { PortChanged(); });
  connect(ports_, &QComboBox::editTextChanged, this, [this] { PortChanged(); });
  // The option takes effect at once (saved with the next SaveAll).
  connect(bluetooth_, &QCheckBox::toggled, this, [this](bool on) { settings_.Words().SetBluetoothExternal(on); });
}

GpsSettingsDialog::~GpsSettingsDialog() = default;

QPushButton* GpsSettingsDialog::Button(int id) const { return findChild<QPushButton*>(QString::number(id)); }

// The item data index into list_, so enumerating it again without refilling the box would leave
// items pointing at the wrong entries. With entries 0 "COM3:" and 1 "BTC1:", row 0 shows "BTC1:"
// with data 1 and row 1 "COM3:" with data 0.
void GpsSettingsDialog::FillPorts() {
  list_->Enumerate(false);
  ports_->clear();
  // Sorted without regard to case; each item knows its list entry.
  for (int i = 0; i < static_cast<int>(list_->Count()); ++i) {
    const WString& name = list_->Name(i);
    int at = 0;
    while (at < ports_->count() && CompareNoCase(FromQ(ports_->itemText(at)), name) <= 0) ++at;
    ports_->insertItem(at, ToQ(name), i);
  }
}

// A name that matches an item comes back in discovery's spelling, so typing "com3:" gives "COM3:"
// if that is listed. Other text is returned trimmed but otherwise as typed.
WString GpsSettingsDialog::ChosenPort() const {
  const WString typed = FromQ(ports_->currentText().trimmed());
  const int item = FindPort(typed);
  if (item >= 0) return list_->Name(ports_->itemData(item).toInt());
  return typed;
}

void GpsSettingsDialog::PortChanged() {
  const int item = FindPort(FromQ(ports_->currentText().trimmed()));
  // Typed text without a matching item asks for the key of entry -1.
  key_->setText(ToQ(list_->Key(item >= 0 ? ports_->itemData(item).toInt() : -1)));
  rates_->setEnabled(!EqualsNoCase(ChosenPort(), kGarminUsbName));
}

// Leaves *text untouched when item is out of range, so a caller can count up until this returns
// false.
bool GpsSettingsDialog::PortText(int item, WString* text) const {
  if (item < 0 || item >= ports_->count()) return false;
  *text = FromQ(ports_->itemText(item));
  return true;
}

int GpsSettingsDialog::FindPort(WStringView text) const {
  for (int i = 0; i < ports_->count(); ++i)
    if (EqualsNoCase(FromQ(ports_->itemText(i)), text)) return i;
  return -1;
}

// Returns the list entry stored in the row, not the row itself, or -1 when the row does not exist.
int GpsSettingsDialog::SelectPort(int item) {
  if (item < 0 || item >= ports_->count()) return -1;
  ports_->setCurrentIndex(item);
  // The search runs on this thread: the lists show each step at once.
  ports_->repaint();
  return ports_->itemData(item).toInt();
}

void GpsSettingsDialog::ShowDriverKey(WStringView key) {
  key_->setText(ToQ(key));
  key_->repaint();
}

void GpsSettingsDialog::SelectRate(WStringView text) {
  const int item = rates_->findText(ToQ(text));
  // A rate that is not offered leaves the selection as it was.
  if (item < 0) return;
  rates_->setCurrentIndex(item);
  rates_->repaint();
}

void GpsSettingsDialog::SelectCurrentPortAndRate(WStringView name, std::uint32_t rate) {
  const int item = FindPort(name);
  if (item >= 0) {
    ports_->setCurrentIndex(item);
  } else {
    // Clearing the index first keeps an earlier item's data from staying current under the typed
    // name.
    ports_->setCurrentIndex(-1);
    ports_->setEditText(ToQ(name));
  }
  // Called directly because the combo box signals nothing when its index and text stay the same,
  // while ShowDriverKey may have replaced the key in the meantime.
  PortChanged();
  SelectRate(RateText(rate));
}

void GpsSettingsDialog::AutoConfig() {
  std::unique_ptr<ProbePorts> probe = parts_.probe ? parts_.probe() : std::make_unique<CurrentPortProbe>();
  auto list = parts_.drivers != nullptr ? std::make_unique<PortList>(*parts_.drivers) : std::make_unique<PortList>();
  // The box as the user left it, to show again when nothing is found: the
  // last candidate tried is no choice of theirs.
  const WString shownPort = FromQ(ports_->currentText().trimmed());
  const auto shownRate = static_cast<std::uint32_t>(rates_->currentData().toUInt());
  const bool found = AutoConfigure(*this, settings_, *list, *probe);
  probe.reset();
  // When the search succeeded but there is no current port, neither branch runs and the boxes stay
  // as the search left them.
  if (GpsPort* port = CurrentGpsPort(); found && port != nullptr)
    SelectCurrentPortAndRate(port->PortName(), port->BaudRate());
  else if (!found)
    SelectCurrentPortAndRate(shownPort, shownRate);
}

void GpsSettingsDialog::accept() {
  const WString name = ChosenPort();
  const auto rate = static_cast<std::uint32_t>(rates_->currentData().toUInt());
  // At most one port may exist, so the old one goes first. If the new one then fails to open,
  // there is no current port, and the stored name and rate stay unchanged.
  CloseCurrentGpsPort();
  {
    WaitCursorScope wait;
    int error = 0;
    std::unique_ptr<GpsPort> port = GpsPort::OpenAndWait(name, rate, NmeaLogBuffer(), nullptr, &error);
    if (port) {
      // Taken before the move; it stays valid because the current port now owns the object.
      GpsPort* p = port.get();
      SetCurrentGpsPort(std::move(port));
      settings_.portName = name;
      settings_.baudRate = static_cast<std::int32_t>(rate);
      settings_.SaveGpsPort();
      const bool wanted = staticNav_->isChecked();
      // The receiver gets commands only when the box differs from the filter's last known state.
      if (wanted != StaticNavigation()) {
        p->SetStaticNavigationFilter(wanted, false);
        settings_.Words().SetStaticNavigation(wanted);
        settings_.SaveAll(true);
      }
    } else {
      // What the handheld says, then the reason and the remedy.
      MessageBoxRequest request;
      request.text = LoadString(kOpenFailedText) + u"\r\n\r\n" + PortOpenFailureText(name, error);
      request.caption = name;
      request.icon = MessageIcon::Error;
      request.topMost = true;
      ShowMessage(request);
    }
  }
  // Runs after a failed open too: the dialog closes as accepted either way. It ends in done.
  QDialog::accept();
}

void GpsSettingsDialog::ClosePort() {
  CloseCurrentGpsPort();
  // Without this the watchdog could reopen the port the user has just closed.
  DisarmWatchdog();
  done(kClosePortResult);
}

void GpsSettingsDialog::done(int result) {
  // Saves once even if done is called again. After a cancel this writes what settings_ holds, not
  // what the boxes show.
  if (!closed_) {
    closed_ = true;
    // Whatever ended the dialog, the port settings as they are now.
    settings_.SaveGpsPort();
  }
  QDialog::done(result);
}

void GpsSettingsDialog::Help() {
  WString text;
  // The pieces are joined without separators, so line breaks have to come from the strings
  // themselves.
  for (unsigned id = kGpsHelpFirst; id <= kGpsHelpLast; ++id) text += LoadString(id);
  const WString caption = LoadString(kGpsHelpCaption);
  if (parts_.showHelp)
    parts_.showHelp(caption, text, this);
  else
    ShowHelpText(caption, text, this);
}

// Returns 1 for OK, 0 for cancel and kClosePortResult (1098) for "Close Port".
int RunGpsSettings(Settings& settings, QWidget* owner) {
  GpsSettingsParts parts;
  parts.settings = &settings;
  GpsSettingsDialog dialog(std::move(parts), owner);
  const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  // Screens up to 320 pixels wide get the dialog maximized; on wider ones it is at least 340 wide,
  // with the height from its size hint.
  if (screen != nullptr && screen->size().width() <= 320)
    dialog.setWindowState(Qt::WindowMaximized);
  else
    dialog.resize(dialog.sizeHint().expandedTo(QSize(340, 0)));  // room for the caption
  return dialog.exec();
}

}  // namespace qf
