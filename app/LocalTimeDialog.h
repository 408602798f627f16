#pragma once
// The local-time dialog ("Set Local Time"): date, time of day and the
// offset of local time to GPS time with "Sync with GPS". The shown date and
// time follow the clock each second until the user changes one of them; OK
// then sets what was entered plus the time since that edit, so the clock
// never goes back by the time the dialog was open.

#include <QDialog>
#include <cstdint>

#include "platform/DeviceClock.h"

class QCalendarWidget;
class QCheckBox;
class QLineEdit;
class QTimeEdit;
class QTimer;

namespace qf {

class Settings;

class LocalTimeDialog final : public QDialog {
 public:
  // settings: where the offset is stored and saved (null: nowhere); clock:
  // the device clock that is shown and set.
  LocalTimeDialog(Settings* settings, DeviceClock& clock, QWidget* parent = nullptr);

  QCalendarWidget* Calendar() const { return calendar_; }
  QTimeEdit* TimeOfDay() const { return time_; }
  QLineEdit* Offset() const { return offset_; }
  QCheckBox* Sync() const { return sync_; }
  // Runs each second while the shown time follows the clock.
  QTimer* Ticker() const { return ticker_; }
  // The user has changed the date or the time.
  bool Edited() const { return edited_; }
  // The set time after OK; 0 until then and after Cancel.
  Seconds1980 Result() const { return result_; }

  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowClock();
  void MarkEdited();

  Settings* settings_;
  DeviceClock& clock_;
  QCalendarWidget* calendar_;
  QTimeEdit* time_;
  QLineEdit* offset_;
  QCheckBox* sync_;
  QTimer* ticker_;
  bool updating_ = false;  // the dialog itself is setting the fields
  bool edited_ = false;
  std::uint64_t editedAtMs_ = 0;  // the clock's tick count at the last edit
  Seconds1980 result_ = 0;
};

// Runs the dialog modally over the installed device clock: the set time,
// 0 on cancel.
Seconds1980 ShowLocalTimeDialog(Settings* settings, QWidget* parent = nullptr);

}  // namespace qf
