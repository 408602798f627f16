#pragma once
// The local-time dialog ("Set Local Time"): date, time of day and the
// offset of local time to GPS time with "Sync with GPS".

#include <QDialog>

#include "platform/DeviceClock.h"

class QCalendarWidget;
class QCheckBox;
class QLineEdit;
class QTimeEdit;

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
  // The set time after OK; 0 until then and after Cancel.
  Seconds1980 Result() const { return result_; }

  void accept() override;

 private:
  Settings* settings_;
  DeviceClock& clock_;
  QCalendarWidget* calendar_;
  QTimeEdit* time_;
  QLineEdit* offset_;
  QCheckBox* sync_;
  Seconds1980 result_ = 0;
};

// Runs the dialog modally over the installed device clock: the set time,
// 0 on cancel.
Seconds1980 ShowLocalTimeDialog(Settings* settings, QWidget* parent = nullptr);

}  // namespace qf
