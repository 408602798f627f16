#pragma once
// The real main window on a scratch device: the process-wide frame and its
// option words start fresh for every test, and Open shows the window at a
// scale and size.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <memory>

#include "app/AppHooks.h"
#include "app/MainWindow.h"
#include "platform/DeviceFileSystem.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

namespace qf::testing {

// The drop-down menu that opens within timeoutMs, closed again at once
// (null: none opened).
inline QMenu* WaitForOpenedMenu(int timeoutMs) {
  QMenu* opened = nullptr;
  QEventLoop loop;
  QTimer poll;
  int ticks = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      opened = menu;
      menu->close();
    }
    if (opened != nullptr || ++ticks * 10 > timeoutMs) loop.quit();
  });
  poll.start(10);
  loop.exec();
  return opened;
}

class MainWindowFixture : public ::testing::Test {
 protected:
  MainWindowFixture() : files(dir / "device", kDefaultProgramFolder, dir / "program", dir / "host") {
    platform.Install(&files, &registry);
    // The views read the process-wide frame and its words: start both fresh.
    AppFrame::DestroyInstance();
    for (OptionWord word : kAllOptionWords) words.Set(word, 0);
    words.Set(OptionWord::Cfg1, kInitialCfg1);
    words.keyMap.Clear();
    frame = &AppFrame::Instance();
  }
  ~MainWindowFixture() override {
    window.reset();
    AppFrame::DestroyInstance();
    Hooks() = AppHooks{};
  }

  MainWindow& Open(int dpi, int width, int height) {
    frame->SetDpi(dpi);
    window = std::make_unique<MainWindow>(*frame, options);
    platform.timers.SetHandler([this](unsigned id) { window->OnTimer(id); });
    window->resize(width, height);
    BeforeShow();
    window->show();
    QCoreApplication::processEvents();
    return *window;
  }

  // What a fixture attaches to the window before it is first shown.
  virtual void BeforeShow() {}

  TempDir dir;
  FakePlatform platform;
  DeviceFileSystem files;
  Registry registry;
  OptionWords& words = AppOptionWords();
  AppFrame* frame = nullptr;
  MainWindow::Options options;  // what Open gives the window
  std::unique_ptr<MainWindow> window;
};

}  // namespace qf::testing
