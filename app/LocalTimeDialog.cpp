/*
 * Sets the device clock and the stored UTC offset from a calendar, a time field, an offset field
 * and a check box. While nothing is edited, a one-second ticker copies the clock into the fields;
 * the first change of date or time stops it and notes the tick count. OK adds the time passed
 * since the last edit to the entry and hands date, time and offset to ApplyLocalTime, whose result
 * the caller reads once the dialog has closed.
 */
#include "app/LocalTimeDialog.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "app/LocalTime.h"
#include "app/QtShellDialog.h"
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
  auto text = [](unsigned id, const char* english) {
    const WString t = LoadString(id);
    return t.empty() ? QString::fromUtf8(english) : ToQ(t);
  };
  const CalendarTime now = clock_.LocalTime();
  auto* layout = new QVBoxLayout(this);
  calendar_ = new QCalendarWidget(this);
  calendar_->setObjectName(QStringLiteral("1127"));
  // The program's time scale runs from 1980 for 2^32 seconds.
  calendar_->setDateRange(QDate(1980, 1, 1), QDate(2115, 12, 31));
  calendar_->setSelectedDate(QDate(now.year, now.month, now.day));
  // Week numbers do not help to set a clock, and without them the seven
  // days fit a 240-pixel screen.
  calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  calendar_->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
  layout->addWidget(calendar_);
  auto* form = new QFormLayout;
  time_ = new QTimeEdit(QTime(now.hour, now.minute, now.second), this);
  time_->setObjectName(QStringLiteral("1131"));
  time_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  form->addRow(text(kLocalTimeTimeLabel, "Time"), time_);
  // Without settings the form is asked for with kNoClockSync, so the box starts unchecked.
  const LocalTimeForm initial =
      LocalTimeFormFor(settings_ != nullptr ? settings_->GpsSyncHours() : kNoClockSync, HostZoneHours());
  offset_ = new QLineEdit(ToQ(initial.offsetText), this);
  offset_->setObjectName(QStringLiteral("172"));
  form->addRow(text(kLocalTimeOffsetLabel, "UTC offset (h)"), offset_);
  sync_ = new QCheckBox(text(kLocalTimeSyncLabel, "Sync with GPS"), this);
  sync_->setObjectName(QStringLiteral("173"));
  sync_->setChecked(initial.sync);
  form->addRow(sync_);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // The calendar's day grid has the focus first and keeps Enter for itself:
  // there, as in the other fields, Enter is the dialog's OK.
  if (auto* grid = calendar_->findChild<QAbstractItemView*>()) grid->installEventFilter(this);
  // Connected only after the fields hold their first values, so filling them above is no edit. The
  // offset and the check box are left out: changing them lets the shown time go on following the
  // clock.
  connect(time_, &QTimeEdit::timeChanged, this, [this] { MarkEdited(); });
  connect(calendar_, &QCalendarWidget::selectionChanged, this, [this] { MarkEdited(); });
  ticker_ = new QTimer(this);
  ticker_->setInterval(1000);
  connect(ticker_, &QTimer::timeout, this, [this] { ShowClock(); });
  ticker_->start();
}

bool LocalTimeDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Returning true keeps the key from the grid once accept() has run.
      accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void LocalTimeDialog::ShowClock() {
  if (edited_) return;
  const CalendarTime now = clock_.LocalTime();
  // The setters below emit the same signals as a user's change. Without this flag the first tick
  // would reach MarkEdited and stop the ticker.
  updating_ = true;
  calendar_->setSelectedDate(QDate(now.year, now.month, now.day));
  time_->setTime(QTime(now.hour, now.minute, now.second));
  updating_ = false;
}

void LocalTimeDialog::MarkEdited() {
  if (updating_) return;
  edited_ = true;
  // Each further edit moves this base, because the entered time holds for the moment of the last
  // change.
  editedAtMs_ = clock_.TickCountMs();
  ticker_->stop();
}

void LocalTimeDialog::accept() {
  CalendarTime chosen = clock_.LocalTime();  // unedited: the clock stays as it is
  if (edited_) {
    const QDate date = calendar_->selectedDate();
    const QTime time = time_->time();
    // 23:59:58 entered and OK pressed 5.9 s later gives 00:00:03 of the next day: the division
    // drops the part second, and the sum in seconds carries into the date.
    const std::uint64_t sinceEditMs = clock_.TickCountMs() - editedAtMs_;
    chosen = FromSeconds1980(
        ToSeconds1980(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()) +
        static_cast<Seconds1980>(sinceEditMs / 1000));
  }
  // Stored before QDialog::accept() ends exec(), after which the caller reads Result().
  result_ = ApplyLocalTime(settings_, clock_, chosen, sync_->isChecked(), FromQ(offset_->text()));
  QDialog::accept();
}

Seconds1980 ShowLocalTimeDialog(Settings* settings, QWidget* parent) {
  // The installed services must have a clock here: the pointer is dereferenced without a test.
  LocalTimeDialog dialog(settings, *Services().clock, parent);
  PlaceShellDialog(dialog, parent, DialogSize::Compact);
  return dialog.exec() == QDialog::Accepted ? dialog.Result() : 0;
}

}  // namespace qf
