// The export command: the options dialog's rules, the dialog sequence, the
// writers it runs and the quiet export of the Manager's bulk export.

#include <gtest/gtest.h>

#include "ExportTestSupport.h"
#include "io/ExportDialogModel.h"
#include "io/ExportTour.h"

namespace qf {
namespace {

using testing::ExportEnv;
using testing::LoadTour;

// Drives the dialog's state without a window: options fill the state, clicks change it, and
// ApplyTo writes it back.
TEST(ExportDialogRules, InitialisationClicksAndOk) {
  ExportOptions options;
  ExportDialogState s = ExportDialogState::FromOptions(options);
  EXPECT_TRUE(s.Checked(kExportGpxBox));
  EXPECT_TRUE(s.Checked(kExportGpx11Radio));
  EXPECT_FALSE(s.Checked(kExportGpx10Radio));
  EXPECT_TRUE(s.Checked(kExportSpeedTagBox));
  for (int box : {kExportKmlBox, kExportLocBox, kExportTxtBox}) EXPECT_FALSE(s.Checked(box)) << box;

  // The radio pair excludes itself; clicking a checked radio keeps it.
  s.Click(kExportGpx10Radio);
  EXPECT_TRUE(s.gpx10 && !s.gpx11);
  s.Click(kExportGpx10Radio);
  EXPECT_TRUE(s.gpx10 && !s.gpx11);
  // A click toggles, so GPX and the speed tag, on by default, go off while KML and TXT go on. LOC
  // is left alone and must stay off.
  for (int box : {kExportGpxBox, kExportSpeedTagBox, kExportKmlBox, kExportTxtBox}) s.Click(box);
  // An id that belongs to no control must change nothing.
  s.Click(4711);

  // The folder is not part of the dialog state; setting it here shows that ApplyTo leaves it as it
  // was.
  options.folder = u"\\Card\\";
  s.ApplyTo(options);
  EXPECT_FALSE(options.gpx);
  EXPECT_EQ(options.gpxMinor, '0');
  EXPECT_FALSE(options.speedTag);
  EXPECT_TRUE(options.kml);
  EXPECT_FALSE(options.loc);
  EXPECT_TRUE(options.txt);
  EXPECT_EQ(options.folder, u"\\Card\\");
  // The round trip: a fresh state built from the written options shows the 1.0 radio again.
  EXPECT_TRUE(ExportDialogState::FromOptions(options).Checked(kExportGpx10Radio));

  s.Click(kExportGpx11Radio);
  s.ApplyTo(options);
  EXPECT_EQ(options.gpxMinor, '1');
}

// Plays the user. It notes what it was shown and replays clicks on a state built from the current
// options; with ok false it returns before touching them, as Cancel would.
class FakeExportDialog : public ExportDialog {
 public:
  bool Run(ExportOptions& options, Tour* tour, const void* owner) override {
    ++runs;
    shownTour = tour;
    shownOwner = owner;
    if (!ok) return false;
    ExportDialogState s = ExportDialogState::FromOptions(options);
    for (int control : clicks) s.Click(control);
    s.ApplyTo(options);
    return true;
  }
  bool ok = true;
  std::vector<int> clicks;
  int runs = 0;
  Tour* shownTour = nullptr;
  const void* shownOwner = nullptr;
};

// Installs the fake for the length of one test. The registration is a plain pointer to a member,
// so the destructor takes it back before dialog is destroyed.
class ExportCommand : public ::testing::Test {
 protected:
  ExportCommand() { SetExportDialog(&dialog); }
  ~ExportCommand() override { SetExportDialog(nullptr); }
  std::vector<WString> Summaries() const {
    std::vector<WString> texts;
    for (const MessageBoxRequest& r : env.platform.messageBoxes.shown()) texts.push_back(r.text);
    return texts;
  }
  ExportEnv env;
  FakeExportDialog dialog;
};

TEST_F(ExportCommand, RunsTheChosenWritersInOrderWithSummaries) {
  auto tour = LoadTour(testing::WriteSmallTour(env));
  // GPX is on by default, so these three clicks choose all four formats.
  dialog.clicks = {kExportKmlBox, kExportLocBox, kExportTxtBox};
  ASSERT_TRUE(CreateFolders(u"\\Card\\Export"));
  // Answered without a trailing backslash; the stored folder below must have gained one.
  env.platform.fileDialogs.answers.push_back(FileDialogResult{u"\\Card\\Export", 0});
  // Only the address matters: it has to reach the dialog unchanged.
  const int owner = 0;
  EXPECT_TRUE(ExportTour(tour.get(), &owner, true));
  EXPECT_EQ(dialog.shownTour, tour.get());
  EXPECT_EQ(dialog.shownOwner, &owner);
  ASSERT_EQ(env.platform.fileDialogs.requests.size(), 1u);
  EXPECT_EQ(env.platform.fileDialogs.requests[0].kind, FileDialogRequest::Kind::Folder);
  EXPECT_EQ(env.platform.fileDialogs.requests[0].title, u"Select Folder");
  EXPECT_EQ(env.platform.fileDialogs.requests[0].folder, u"");
  EXPECT_EQ(ExportOptions::Instance().folder, u"\\Card\\Export\\");
  // The writers run in a fixed order, LOC, KML, GPX, TXT, whatever the order of the clicks. The
  // tour holds four points, of which only the text format counts all four.
  EXPECT_EQ(Summaries(),
            (std::vector<WString>{
                u"3 points exported to \\Card\\Export\\Trip.LOC!", u"3 points exported to \\Card\\Export\\Trip.KML!",
                u"3 points exported to \\Card\\Export\\Trip.GPX!", u"4 points exported to \\Card\\Export\\Trip.TXT!"}));
  for (const char16_t* file : {u"\\Card\\Export\\Trip.LOC", u"\\Card\\Export\\Trip.KML", u"\\Card\\Export\\Trip.GPX",
                               u"\\Card\\Export\\Trip.TXT"})
    EXPECT_TRUE(env.Exists(file)) << ToUtf8(file);

  // The next export starts from the last choices and folder.
  env.platform.fileDialogs.answers.push_back(std::nullopt);
  // The clicks are toggles on the remembered options, so replaying them would switch the three
  // formats off again.
  dialog.clicks.clear();
  EXPECT_FALSE(ExportTour(tour.get(), nullptr, true));
  EXPECT_EQ(env.platform.fileDialogs.requests.back().folder, u"\\Card\\Export\\");
  EXPECT_EQ(Summaries().size(), 4u);  // cancelled in the folder dialog: nothing written
}

TEST_F(ExportCommand, CancelAndChooseWithoutRunning) {
  auto tour = LoadTour(testing::WriteSmallTour(env));
  dialog.ok = false;
  EXPECT_FALSE(ExportTour(tour.get(), nullptr, true));
  // Cancelling the options dialog ends the command before a folder is asked for.
  EXPECT_TRUE(env.platform.fileDialogs.requests.empty());

  dialog.ok = true;
  env.platform.fileDialogs.answers.push_back(FileDialogResult{u"\\Card\\", 0});
  // With false as the last argument both dialogs run and the call succeeds, but no writer does.
  EXPECT_TRUE(ExportTour(tour.get(), nullptr, false));  // the Manager's bulk export chooses first
  EXPECT_TRUE(Summaries().empty());
  EXPECT_FALSE(env.Exists(u"\\Card\\Trip.GPX"));

  // Without an installed dialog nobody can answer: cancelled.
  SetExportDialog(nullptr);
  EXPECT_FALSE(ExportTour(tour.get(), nullptr, true));
  // Still the one request from the run before: the missing dialog stops the command ahead of the
  // folder dialog.
  EXPECT_EQ(env.platform.fileDialogs.requests.size(), 1u);
}

TEST_F(ExportCommand, QuietBulkExportWritesEveryChosenFormat) {
  auto tour = LoadTour(testing::WriteSmallTour(env));
  ExportOptions& options = ExportOptions::Instance();
  // GPX stays on from the default, so four files are due.
  options.kml = options.loc = options.txt = true;
  ASSERT_TRUE(CreateFolders(u"\\Bulk\\Tours\\"));  // the Manager creates the target folders
  EXPECT_TRUE(ExportTourQuiet(tour.get(), u"\\Bulk\\Tours\\"));
  EXPECT_TRUE(Summaries().empty());
  for (const char16_t* file :
       {u"\\Bulk\\Tours\\Trip.GPX", u"\\Bulk\\Tours\\Trip.KML", u"\\Bulk\\Tours\\Trip.LOC", u"\\Bulk\\Tours\\Trip.TXT"})
    EXPECT_FALSE(env.Read(file).empty()) << ToUtf8(file);

  options.kml = options.loc = options.txt = false;
  // A plain file takes the name of the target folder, so Trip.GPX cannot be created below it. GPX
  // is the only format left on, and its failure alone decides the result.
  env.Write(u"\\Blocked", {1});
  EXPECT_FALSE(ExportTourQuiet(tour.get(), u"\\Blocked\\"));  // the failure reaches the caller ...
  EXPECT_TRUE(Summaries().empty());                           // ... without a box per tour
}

}  // namespace
}  // namespace qf
