#pragma once
// The "GPS Settings" dialog (command 40204, after its prelude): the port
// and rate lists from port discovery, the automatic search, "Close Port",
// the Bluetooth/external option, the SiRF static-navigation filter and
// the help text. OK opens the chosen port at the chosen rate and stores
// both when it opens.
//
// The port list can also be typed into: a port that discovery does not
// list (a pseudo-terminal, a /dev/serial/by-id/... link) is taken as typed.

#include <QDialog>
#include <functional>
#include <memory>

#include "gps/PortList.h"
#include "platform/Text.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace qf {

class ActiveDrivers;
class Settings;

inline constexpr int kGpsSettingsDialog = 128;
enum GpsSettingsControl : int {
  kDriverKeyEdit = 1078,
  kPortList = 1076,
  kRateList = 1080,
  kAutoConfigButton = 1103,
  kClosePortButton = 1098,
  kBluetoothExternalBox = 2100,
  kStaticNavigationBox = 1096,
  kGpsHelpButton = 2150,
};
// The dialog's results besides QDialog's Accepted (1) and Rejected (0, the
// handheld's 2).
inline constexpr int kClosePortResult = kClosePortButton;

// The rates offered, in the list's order.
inline constexpr std::uint32_t kGpsRates[] = {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};

struct GpsSettingsParts {
  Settings* settings = nullptr;  // required
  // Where discovery looks (null: the host's active drivers).
  ActiveDrivers* drivers = nullptr;
  // The ports the search tries (empty: the process's current port).
  std::function<std::unique_ptr<ProbePorts>()> probe;
  // The help viewer (empty: the program's help text dialog).
  std::function<void(WStringView caption, WStringView text, QWidget* owner)> showHelp;
};

class GpsSettingsDialog final : public QDialog, public PortDialogLists {
 public:
  GpsSettingsDialog(GpsSettingsParts parts, QWidget* parent = nullptr);
  ~GpsSettingsDialog() override;

  QComboBox* Ports() const { return ports_; }
  QComboBox* Rates() const { return rates_; }
  QLineEdit* DriverKey() const { return key_; }
  QCheckBox* StaticNavigationBox() const { return staticNav_; }
  QCheckBox* BluetoothBox() const { return bluetooth_; }
  QPushButton* Button(int id) const;

  void accept() override;
  void done(int result) override;

  // PortDialogLists: what the search drives.
  bool PortText(int item, WString* text) const override;
  int FindPort(WStringView text) const override;
  int SelectPort(int item) override;
  void ShowDriverKey(WStringView key) override;
  void SelectRate(WStringView text) override;
  WString TypedPort() const override { return ChosenPort(); }

 private:
  void FillPorts();
  void PortChanged();
  void SelectCurrentPortAndRate(WStringView name, std::uint32_t rate);
  WString ChosenPort() const;
  void AutoConfig();
  void ClosePort();
  void Help();

  GpsSettingsParts parts_;
  Settings& settings_;
  std::unique_ptr<PortList> list_;
  QLineEdit* key_ = nullptr;
  QComboBox* ports_ = nullptr;
  QComboBox* rates_ = nullptr;
  QCheckBox* bluetooth_ = nullptr;
  QCheckBox* staticNav_ = nullptr;
  bool closed_ = false;
};

// Runs the dialog modally over owner with the process's settings.
int RunGpsSettings(Settings& settings, QWidget* owner);

}  // namespace qf
