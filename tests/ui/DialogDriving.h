#pragma once
// Driving a modal dialog from a test: the steps run as soon as a dialog of
// the wanted class is the active modal widget, inside its exec(). Steps
// must end the dialog; one they leave open is a failure and is rejected,
// so that the test does not hang.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace qf::testing {

template <typename Dialog>
void WhenShown(std::function<void(Dialog&)> steps) {
  auto* poll = new QTimer(QApplication::instance());
  poll->setInterval(1);
  QObject::connect(poll, &QTimer::timeout, [poll, steps] {
    auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    poll->stop();
    poll->deleteLater();
    QPointer<QDialog> open(dialog);
    steps(*dialog);
    if (open != nullptr && open->isVisible()) {
      ADD_FAILURE() << "the steps left the dialog open";
      open->reject();
    }
  });
  poll->start();
}

}  // namespace qf::testing
