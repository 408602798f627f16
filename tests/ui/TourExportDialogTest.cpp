// The "Tour Export" dialog with real widgets behind command 40136: its
// controls start from the process's options, OK applies them, the folder
// comes from the folder dialog, the chosen writers run with one summary
// each and write the same bytes as quillfer-tool export; Cancel exports
// nothing.
#include "io/TourExportDialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "app/AppHooks.h"
#include "app/QtDialogHooks.h"
#include "io/ExportOptions.h"
#include "io/ExportTestSupport.h"
#include "platform/DeviceFileSystem.h"
#include "pois/Manager.h"
#include "support/TempDir.h"
#include "tools/ToolRunner.h"

namespace qf {
namespace {

using testing::ExportEnv;

class TourExportDialogTest : public ::testing::Test {
 protected:
  TourExportDialogTest() {
    testing::WriteSmallTour(env);
    tour = testing::LoadTour(testing::kSmallTourPath);
    Manager::Instance().selectedTour = tour.get();
    WireExportDialog(nullptr);
  }
  ~TourExportDialogTest() override {
    UnwireExportDialog();
    Manager::Instance().selectedTour = nullptr;
  }

  // Runs command 40136's hook while drive() works the dialog it opens.
  void Export(const std::function<void(TourExportDialog&)>& drive) {
    bool driven = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = dynamic_cast<TourExportDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      driven = true;
      drive(*dialog);
    });
    ASSERT_TRUE(Hooks().exportSelectedTour);
    Hooks().exportSelectedTour();
    EXPECT_TRUE(driven);
  }
  static void Click(TourExportDialog& dialog, int id) {
    QAbstractButton* b = dialog.Control(id);
    ASSERT_NE(b, nullptr) << id;
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
  }
  static void Press(TourExportDialog& dialog, QDialogButtonBox::StandardButton which) {
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
  }

  ExportEnv env;
  std::unique_ptr<Tour> tour;
};

TEST_F(TourExportDialogTest, ExportThroughTheDialogWritesWhatTheToolWrites) {
  ASSERT_TRUE(CreateFolders(u"\\Exported"));
  env.platform.fileDialogs.answers.push_back(FileDialogResult{u"\\Exported", 0});
  Export([](TourExportDialog& dialog) {
    // The options' defaults: GPX 1.1 with the speed tag, nothing else.
    EXPECT_TRUE(dialog.Control(kExportGpxBox)->isChecked());
    EXPECT_TRUE(dialog.Control(kExportGpx11Radio)->isChecked());
    EXPECT_FALSE(dialog.Control(kExportGpx10Radio)->isChecked());
    EXPECT_TRUE(dialog.Control(kExportSpeedTagBox)->isChecked());
    for (int id : {kExportKmlBox, kExportLocBox, kExportTxtBox}) EXPECT_FALSE(dialog.Control(id)->isChecked()) << id;
    Click(dialog, kExportGpx10Radio);
    EXPECT_FALSE(dialog.Control(kExportGpx11Radio)->isChecked());
    Click(dialog, kExportKmlBox);
    Click(dialog, kExportTxtBox);
    Click(dialog, kExportSpeedTagBox);
    Press(dialog, QDialogButtonBox::Ok);
  });

  ASSERT_EQ(env.platform.fileDialogs.requests.size(), 1u);
  const FileDialogRequest& folder = env.platform.fileDialogs.requests[0];
  EXPECT_EQ(folder.kind, FileDialogRequest::Kind::Folder);
  EXPECT_EQ(folder.title, u"Select Folder");
  EXPECT_EQ(ExportOptions::Instance().folder, u"\\Exported\\");
  EXPECT_EQ(ExportOptions::Instance().gpxMinor, '0');
  EXPECT_FALSE(ExportOptions::Instance().speedTag);

  // One summary per file, in the writers' order.
  const std::vector<MessageBoxRequest> shown = env.platform.messageBoxes.shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].caption, u"Tour Export");
  EXPECT_EQ(shown[0].text, u"3 points exported to \\Exported\\Trip.KML!");
  EXPECT_EQ(shown[1].text, u"3 points exported to \\Exported\\Trip.GPX!");
  EXPECT_EQ(shown[2].text, u"4 points exported to \\Exported\\Trip.TXT!");

  // The tool on the same file: the same bytes.
  ::setenv("QUILLFER_DEVICE_ROOT", (env.dir / "tool-device").c_str(), 1);
  const std::filesystem::path out = env.dir / "by-tool";
  const auto r = testing::RunTool(
      {"export", env.Host(testing::kSmallTourPath).string(), "--gpx=1.0", "--kml", "--txt", "--to", out.string()});
  ::unsetenv("QUILLFER_DEVICE_ROOT");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* name : {"Trip.GPX", "Trip.KML", "Trip.TXT"}) {
    const std::string mine = env.Read(u"\\Exported\\" + FromUtf8(name));
    EXPECT_FALSE(mine.empty()) << name;
    EXPECT_EQ(mine, testing::ReadFileBytes(out / name)) << name;
  }
  EXPECT_FALSE(env.Exists(u"\\Exported\\Trip.LOC"));
}

TEST_F(TourExportDialogTest, LastChoicesComeBackAndCancelExportsNothing) {
  ExportOptions::Instance().gpxMinor = '0';
  ExportOptions::Instance().loc = true;
  Export([](TourExportDialog& dialog) {
    EXPECT_TRUE(dialog.Control(kExportGpx10Radio)->isChecked());
    EXPECT_TRUE(dialog.Control(kExportLocBox)->isChecked());
    Click(dialog, kExportGpxBox);
    QTest::keyClick(&dialog, Qt::Key_Escape);  // the Back key
  });
  EXPECT_TRUE(env.platform.fileDialogs.requests.empty());
  EXPECT_TRUE(env.platform.messageBoxes.shown().empty());
  EXPECT_TRUE(ExportOptions::Instance().gpx);  // nothing applied

  // OK, then the folder dialog cancelled: nothing written either.
  Export([](TourExportDialog& dialog) { Press(dialog, QDialogButtonBox::Ok); });
  EXPECT_EQ(env.platform.fileDialogs.requests.size(), 1u);
  EXPECT_TRUE(env.platform.messageBoxes.shown().empty());
  EXPECT_FALSE(env.Exists(u"\\Out\\Trip.GPX"));
}

}  // namespace
}  // namespace qf
