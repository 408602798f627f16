/*
 * Gives the small dialogs their texts, place, buttons and line ends. Placement works from two
 * rectangles, the screen's free area and the owner window's area, and tries the narrow cases
 * before it centres. The button box is wired to the dialog's accept and reject slots, so an
 * overridden accept() is what the OK button runs.
 */
#include "app/QtShellDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "app/QtText.h"
#include "platform/StringTable.h"

namespace qf {

QString ShellText(unsigned id, const char* english) {
  const WString text = LoadString(id);
  return text.empty() ? QString::fromUtf8(english) : ToQ(text);
}

void PlaceShellDialog(QDialog& dialog, QWidget* owner, DialogSize size) {
  QWidget* window = owner != nullptr ? owner->window() : nullptr;
  QScreen* screen =
      window != nullptr && window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);
  // A hidden owner has no place on the screen to centre over, so the free screen area stands in
  // for it.
  const QRect area = window != nullptr && window->isVisible() ? window->geometry() : available;
  if (available.width() <= kNarrowScreenWidth) {
    // Maximised, the window manager fits the frame and title onto the screen.
    dialog.setGeometry(area.intersected(available));
    dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
    return;
  }
  if (area.width() <= kNarrowScreenWidth && size == DialogSize::Large) {
    // A handheld-sized window on a desktop: the dialog takes its place.
    dialog.setGeometry(area.intersected(available));
    return;
  }
  // Example: a large dialog with a small size hint over a 1000 by 800 window at (100, 50) becomes
  // 750 by 600, with x = 100 + 250 / 2 = 225 and y = 50 + 200 / 2 = 150. A bigger hint wins over
  // the three quarters, and the screen's size caps both.
  QSize wanted = dialog.sizeHint().expandedTo(dialog.minimumSizeHint());
  if (size == DialogSize::Large) wanted = wanted.expandedTo(QSize(area.width() * 3 / 4, area.height() * 3 / 4));
  wanted = wanted.boundedTo(available.size());
  const int x = std::max(0, area.x() + (area.width() - wanted.width()) / 2);
  const int y = std::max(0, area.y() + (area.height() - wanted.height()) / 2);
  dialog.setGeometry(QRect(QPoint(x, y), wanted));
}

QDialogButtonBox* ShellButtons(QDialog& dialog, unsigned okText) {
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  box->button(QDialogButtonBox::Ok)->setText(okText != 0 ? ShellText(okText, "OK") : ShellText(kOkText, "OK"));
  box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
  box->button(QDialogButtonBox::Cancel)->setText(ShellText(kCancelText, "Cancel"));
  box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
  QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  return box;
}

QPushButton* OkButtonOf(QDialogButtonBox* box) { return box->button(QDialogButtonBox::Ok); }
QPushButton* CancelButtonOf(QDialogButtonBox* box) { return box->button(QDialogButtonBox::Cancel); }

QString ToEditText(WStringView deviceText) {
  QString text = ToQ(deviceText);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Must follow the pair replacement: done first, it would turn each "\r\n" into two line ends.
  text.replace(u'\r', u'\n');
  return text;
}

WString FromEditText(const QString& editText) {
  QString text = editText;
  // Expects bare "\n" as ToEditText leaves it; a "\r\n" in the input would come out as "\r\r\n".
  text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return FromQ(text);
}

}  // namespace qf
