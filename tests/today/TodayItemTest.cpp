// The navigator's Today item as the Today screen's stand-in shows it: the
// library loaded by file name, its row drawn, and a tap starting the
// program of the registered installation folder.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/Device.h"
#include "platform/Registry.h"
#include "support/TempDir.h"
#include "today/TodayItems.h"
#include "today/TodayScreenWindow.h"

namespace qf {
namespace {

constexpr char16_t kItemKey[] = u"\\Software\\Microsoft\\Today\\Items\\\"Quillfer\"";
constexpr char16_t kSettingsKey[] = u"SOFTWARE\\Morvane\\Quillfer";

bool IsKey(QColor c) { return c.red() == 230 && c.green() == 199 && c.blue() == 138; }
bool IsLogoText(QColor c) { return c.green() > c.red() + 40 && c.green() > c.blue() + 20 && c.green() < 140; }
bool IsTileGreen(QColor c) {
  return c.red() < 30 && c.green() > 90 && c.green() < 140 && c.blue() > 40 && c.blue() < 90;
}

int Count(const QImage& image, QRect box, bool (*pred)(QColor)) {
  int n = 0;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      if (x >= 0 && y >= 0 && x < image.width() && y < image.height() && pred(image.pixelColor(x, y))) ++n;
  return n;
}

// A device of its own for the test (the library reads its registry at a tap).
class TodayFixture : public ::testing::Test {
 protected:
  TodayFixture() {
    setenv("QUILLFER_DEVICE_ROOT", (dir / "device").c_str(), 1);
    std::filesystem::create_directories(dir / "device");
  }
  ~TodayFixture() override { unsetenv("QUILLFER_DEVICE_ROOT"); }

  std::unique_ptr<TodayItemLibrary> LoadItem() {
    std::string error;
    auto library = TodayItemLibrary::Load(QUILLFER_TODAY_LIBRARY, &error);
    EXPECT_TRUE(library) << error;
    return library;
  }
  // The row as the screen shows it.
  QImage Show(TodayScreenWindow& screen) {
    screen.show();
    QCoreApplication::processEvents();
    return screen.grab().toImage();
  }

  testing::TempDir dir;
};

TEST_F(TodayFixture, RegisteredItemNamesTheLibraryFile) {
  Registry registry(RegistryFileIn(dir / "device"));
  registry.SetString(RegRoot::LocalMachine, kItemKey, u"DLL", u"\\Windows\\ZubToday.dll");
  registry.SetDword(RegRoot::LocalMachine, kItemKey, u"Type", 4);
  registry.SetDword(RegRoot::LocalMachine, kItemKey, u"Enabled", 1);
  const WString off = WString(kTodayItemsKey) + u"\\\"Other\"";
  registry.SetString(RegRoot::LocalMachine, off, u"DLL", u"\\Windows\\Other.dll");
  registry.SetDword(RegRoot::LocalMachine, off, u"Type", 4);
  registry.SetDword(RegRoot::LocalMachine, off, u"Enabled", 0);
  const std::vector<RegisteredTodayItem> items = RegisteredTodayItems(registry);
  ASSERT_EQ(items.size(), 1u) << "only enabled items";
  EXPECT_EQ(items[0].name, u"\"Quillfer\"");
  const std::filesystem::path library(QUILLFER_TODAY_LIBRARY);
  EXPECT_EQ(TodayLibraryFile(items[0].dll, {dir.path(), library.parent_path()}), library);
  EXPECT_TRUE(TodayLibraryFile(u"\\Windows\\Missing.dll", {library.parent_path()}).empty());

  std::string error;
  EXPECT_FALSE(TodayItemLibrary::Load(dir / "libNone.so", &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(TodayFixture, RowShowsIconAndLogoAtTheScreensScale) {
  struct Case {
    int width, height, logoLeft;
  };
  for (const Case c : {Case{240, 20, 28}, Case{480, 40, 56}}) {
    SCOPED_TRACE(c.width);
    TodayScreenWindow screen(c.width);
    screen.AddItem(LoadItem(), u"\"Quillfer\"");
    ASSERT_EQ(screen.ItemCount(), 1);
    // The shell is not ready before the screen is shown: no height yet.
    EXPECT_EQ(screen.Record(0).height, 0u);
    const QImage row = Show(screen);
    if (const char* keep = std::getenv("QUILLFER_VIEW_PICTURES"))
      row.save(QString::fromStdString(std::string(keep) + "/today-" + std::to_string(c.width) + ".png"));
    ASSERT_EQ(screen.Record(0).height, static_cast<std::uint32_t>(c.height));
    EXPECT_FALSE(screen.Refresh()) << "the height is set once";
    ASSERT_EQ(row.height(), c.height);
    const int s = c.height / 20;
    // The icon's green tile at (2, 2) x scale, 16 x scale square.
    EXPECT_GT(Count(row, QRect(2 * s, 2 * s, 16 * s, 16 * s), IsTileGreen), 40 * s * s);
    // The logo from its left edge on, its key colour left out, nothing
    // between icon and logo but the watermark.
    EXPECT_GT(Count(row, QRect(c.logoLeft, 0, 96 * s, c.height), IsLogoText), 60 * s * s);
    EXPECT_EQ(Count(row, QRect(0, 0, c.width, c.height), IsKey), 0);
    EXPECT_EQ(Count(row, QRect(19 * s, 0, c.logoLeft - 19 * s, c.height), IsLogoText), 0);
    EXPECT_EQ(Count(row, QRect(19 * s, 0, c.logoLeft - 19 * s, c.height), IsTileGreen), 0);
    EXPECT_EQ(row.pixelColor(c.width - 2, c.height / 2),
              TodayScreenWindow::WatermarkAt(c.width - 2, c.height / 2, c.height));
  }
}

// A stand-in for the navigator: each start adds a line to a file.
std::filesystem::path WriteStandIn(const std::filesystem::path& folder, const std::filesystem::path& marker) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path program = folder / "Quillfer.exe";
  std::ofstream(program) << "#!/bin/sh\necho \"started $#\" >> '" << marker.string() << "'\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  return program;
}

int Lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line == "started 0";
  return n;
}

bool WaitForLines(const std::filesystem::path& file, int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Lines(file) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

using TodayTap = TodayFixture;

TEST_F(TodayTap, TapStartsTheProgramOfTheRegisteredFolder) {
  const std::filesystem::path marker = dir / "starts.txt";
  WriteStandIn(dir / "device" / "Apps" / "Stand In", marker);
  {
    Registry registry(RegistryFileIn(dir / "device"));
    // As an installer writes it: no trailing backslash.
    registry.SetString(RegRoot::LocalMachine, kSettingsKey, u"InsDir", u"\\Apps\\Stand In");
    ASSERT_EQ(registry.Flush(), RegStatus::Ok);
  }
  TodayScreenWindow screen(240);
  screen.AddItem(LoadItem(), u"\"Quillfer\"");
  Show(screen);
  QTest::mouseClick(&screen, Qt::LeftButton, {}, QPoint(60, 10));
  ASSERT_TRUE(WaitForLines(marker, 1)) << "started without arguments";
  // Twice: two starts (the second hands over to the first, as the program does).
  QTest::mouseClick(&screen, Qt::LeftButton, {}, QPoint(10, 5));
  EXPECT_TRUE(WaitForLines(marker, 2));
}

// A fresh device registers the program folder, which holds only the data
// on Linux: the tap starts the navigator of the library's own
// installation, bin/quillfer beside lib/quillfer/libZubToday.so.
TEST_F(TodayTap, ProgramFolderStartsTheInstalledNavigator) {
  const std::filesystem::path prefix = dir / "usr";
  std::filesystem::create_directories(prefix / "lib" / "quillfer");
  const std::filesystem::path library = prefix / "lib" / "quillfer" / "libZubToday.so";
  std::filesystem::copy_file(QUILLFER_TODAY_LIBRARY, library);
  const std::filesystem::path marker = dir / "navigator.txt";
  const std::filesystem::path standIn = WriteStandIn(prefix / "bin", marker);
  std::filesystem::rename(standIn, prefix / "bin" / "quillfer");
  {
    Registry registry(RegistryFileIn(dir / "device"));
    registry.SetString(RegRoot::LocalMachine, kSettingsKey, u"InsDir", u"\\Program Files\\Quillfer\\");
    ASSERT_EQ(registry.Flush(), RegStatus::Ok);
  }
  std::string error;
  auto item = TodayItemLibrary::Load(library, &error);
  ASSERT_TRUE(item) << error;
  TodayScreenWindow screen(240);
  screen.AddItem(std::move(item), u"\"Quillfer\"");
  Show(screen);
  QTest::mouseClick(&screen, Qt::LeftButton, {}, QPoint(60, 10));
  EXPECT_TRUE(WaitForLines(marker, 1));
}

}  // namespace
}  // namespace qf
