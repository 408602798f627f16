// The progress window on screen, driven from the user-interface thread and
// from a worker.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProgressBar>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <thread>

#include "io/ProgressWindow.h"
#include "platform/DeviceFileSystem.h"
#include "platform/StringTable.h"
#include "support/Fakes.h"
#include "support/TempDir.h"

namespace qf {
namespace {

int BarValue(ProgressWindow* p) {
  QWidget* w = ProgressWindowWidget(p);
  return w == nullptr ? -1 : w->findChild<QProgressBar*>()->value();
}

TEST(ProgressWindow, PercentIsClampedAndTwoWindowsKeepTheirOwnObjects) {
  QtProgressWindows windows;
  const std::size_t before = OpenProgressWindowCount();
  auto first = windows.Create(u"Importing a.gpx", false);
  auto second = windows.Create(u"Importing b.gpx", false);
  ASSERT_EQ(OpenProgressWindowCount(), before + 2);
  EXPECT_EQ(FindProgressWindow(ProgressWindowWidget(first.get())), first.get());
  EXPECT_EQ(FindProgressWindow(ProgressWindowWidget(second.get())), second.get());

  first->SetPercent(250);
  second->SetPercent(-3);
  EXPECT_EQ(BarValue(first.get()), 100);
  EXPECT_EQ(BarValue(second.get()), 0);

  // A worker's calls run on this thread while it waits for them.
  std::thread worker([&] {
    second->SetPercent(42);
    second->SetText(u"halfway");
    second->Close();
  });
  while (!second->Closed()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_EQ(OpenProgressWindowCount(), before + 1);
  EXPECT_EQ(ProgressWindowWidget(second.get()), nullptr);
  EXPECT_FALSE(first->Closed());

  const QWidget* firstWidget = ProgressWindowWidget(first.get());
  first.reset();  // freed without Close: the window goes too
  EXPECT_EQ(FindProgressWindow(firstWidget), nullptr);
  EXPECT_EQ(OpenProgressWindowCount(), before);
}

// Two imports side by side: each window's caption names its file, also when
// the worker sets it.
TEST(ProgressWindow, TheCaptionNamesTheFile) {
  QtProgressWindows windows;
  auto window = windows.Create(u"Importing GPX file...", false);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    window->SetTitle(u"1234567.gpx");
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_EQ(ProgressWindowWidget(window.get())->windowTitle(), QStringLiteral("1234567.gpx"));
  window->Close();
}

// The folder scan's window is captioned in the program's language.
TEST(ProgressWindow, TheCaptionSpeaksTheProgramsLanguage) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "program");
  std::filesystem::copy_file(DefaultProgramDataFolder() / "ZubDEU.DLL", dir / "program" / "ZubDEU.DLL");
  DeviceFileSystem files(dir / "device", kDefaultProgramFolder, dir / "program");
  testing::FakePlatform platform;
  platform.Install(&files, nullptr);
  QtProgressWindows windows;
  for (const char16_t* language : {u"DEU", u""}) {
    if (*language != 0) {
      ASSERT_TRUE(LoadLanguageModule(language));
    } else {
      ReleaseLanguageModule();
    }
    auto window = windows.Create(u"Scanning", true);
    EXPECT_EQ(ProgressWindowWidget(window.get())->windowTitle().toStdString(),
              *language != 0 ? "Fortschritt" : "Progress");
    window->Close();
  }
}

}  // namespace
}  // namespace qf
