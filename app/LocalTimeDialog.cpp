#include "app/LocalTimeDialog.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "app/LocalTime.h"
#include "app/QtText.h"
#include "platform/Services.h"
#include "platform/StringTable.h"
#include "settings/Settings.h"

namespace qf {

LocalTimeDialog::LocalTimeDialog(Settings* settings, DeviceClock& clock, QWidget* parent)
    : QDialog(parent), settings_(settings), clock_(clock) {
  setObjectName(QStringLiteral("171"));
  const WString title = LoadString(40166);
  setWindowTitle(title.empty() ? QStringLiteral("Set Local Time") : ToQ(title));
  const CalendarTime now = clock_.LocalTime();
  auto* layout = new QVBoxLayout(this);
  calendar_ = new QCalendarWidget(this);
  calendar_->setObjectName(QStringLiteral("1127"));
  // The program's time scale runs from 1980 for 2^32 seconds.
  calendar_->setDateRange(QDate(1980, 1, 1), QDate(2115, 12, 31));
  calendar_->setSelectedDate(QDate(now.year, now.month, now.day));
  layout->addWidget(calendar_);
  auto* form = new QFormLayout;
  time_ = new QTimeEdit(QTime(now.hour, now.minute, now.second), this);
  time_->setObjectName(QStringLiteral("1131"));
  time_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  form->addRow(QStringLiteral("Time"), time_);
  const LocalTimeForm initial = LocalTimeFormFor(settings_ != nullptr ? settings_->GpsSyncHours() : kNoClockSync);
  offset_ = new QLineEdit(ToQ(initial.offsetText), this);
  offset_->setObjectName(QStringLiteral("172"));
  form->addRow(QStringLiteral("UTC offset (h)"), offset_);
  sync_ = new QCheckBox(QStringLiteral("Sync with GPS"), this);
  sync_->setObjectName(QStringLiteral("173"));
  sync_->setChecked(initial.sync);
  form->addRow(sync_);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void LocalTimeDialog::accept() {
  const QDate date = calendar_->selectedDate();
  const QTime time = time_->time();
  CalendarTime chosen;
  chosen.year = date.year();
  chosen.month = date.month();
  chosen.day = date.day();
  chosen.hour = time.hour();
  chosen.minute = time.minute();
  chosen.second = time.second();
  result_ = ApplyLocalTime(settings_, clock_, chosen, sync_->isChecked(), FromQ(offset_->text()));
  QDialog::accept();
}

Seconds1980 ShowLocalTimeDialog(Settings* settings, QWidget* parent) {
  LocalTimeDialog dialog(settings, *Services().clock, parent);
  return dialog.exec() == QDialog::Accepted ? dialog.Result() : 0;
}

}  // namespace qf
