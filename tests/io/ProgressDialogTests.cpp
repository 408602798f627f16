// The progress dialog over the platform's progress windows.

#include <gtest/gtest.h>

#include "io/ProgressDialogModel.h"
#include "support/Fakes.h"

namespace qf {
namespace {

// The tests drive ProgressDialog objects and check what reaches the fake platform's windows, which
// record their texts and percents. SetUp installs the platform before a test creates its first
// dialog, so the windows land in platform.progress in order of creation. The list of open dialogs
// is shared by all of them, and its count is therefore compared with its value at the start.
class ProgressDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { platform.Install(); }
  testing::FakePlatform platform;
};

TEST_F(ProgressDialogTest, BarIsClampedAndRepeatsDoNotReachTheWindow) {
  ProgressDialog dialog;
  ASSERT_TRUE(dialog.Create(u"Importing TXT file...", false));
  EXPECT_FALSE(dialog.Create(u"again", false));  // one window per dialog
  dialog.SetPercent(40);
  dialog.SetPercent(40);
  dialog.SetPercent(250);
  EXPECT_EQ(dialog.Percent(), 100);
  dialog.SetPercent(100);  // shown already
  dialog.SetPercent(-5);
  const auto created = platform.progress.created();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].initialText, u"Importing TXT file...");
  EXPECT_FALSE(created[0].withOwner);
  // The window starts at 0. Then 40 arrives once, 250 becomes 100, the second 100 is dropped and
  // -5 becomes 0, which makes four values for five calls.
  EXPECT_EQ(created[0].window->percents(), (std::vector<int>{0, 40, 100, 0}));
  EXPECT_EQ(dialog.Percent(), 0);
}

TEST_F(ProgressDialogTest, TwoDialogsAtOnceKeepTheirOwnWindows) {
  const std::size_t before = ProgressDialog::OpenCount();
  auto first = std::make_unique<ProgressDialog>();
  ProgressDialog second;
  first->Create(u"Scanning tours...", true);
  second.Create(u"Importing GPX file...", false);
  EXPECT_EQ(ProgressDialog::OpenCount(), before + 2);
  EXPECT_TRUE(ProgressDialog::IsOpen(first.get()));
  EXPECT_TRUE(ProgressDialog::IsOpen(&second));

  first->SetText(u"Scanning \\Storage Card\\");
  second.SetPercent(30);
  // The entries follow the order of creation: created[0] belongs to first and created[1] to
  // second.
  const auto created = platform.progress.created();
  ASSERT_EQ(created.size(), 2u);
  EXPECT_TRUE(created[0].withOwner);
  EXPECT_EQ(created[0].window->text(), u"Scanning \\Storage Card\\");
  EXPECT_EQ(created[0].window->percent(), 0);
  EXPECT_EQ(created[1].window->percent(), 30);

  second.Close();
  EXPECT_TRUE(second.Closed());
  EXPECT_TRUE(created[1].window->Closed());
  EXPECT_FALSE(ProgressDialog::IsOpen(&second));
  EXPECT_TRUE(ProgressDialog::IsOpen(first.get()));
  second.SetPercent(90);  // a closed dialog no longer moves its window
  EXPECT_EQ(created[1].window->percent(), 30);

  // Freeing an open dialog closes its window and leaves the list.
  const ProgressDialog* gone = first.get();
  // The address is kept because IsOpen is asked about it after the dialog is freed, so it may
  // serve only for comparison.
  first.reset();
  EXPECT_TRUE(created[0].window->Closed());
  EXPECT_FALSE(ProgressDialog::IsOpen(gone));
  // second is still in scope but already closed, so it no longer counts.
  EXPECT_EQ(ProgressDialog::OpenCount(), before);
}

TEST_F(ProgressDialogTest, TextIsKeptWithinThePathBuffer) {
  ProgressDialog dialog;
  dialog.Create(WString(400, u'x'), false);
  // The 400 characters are cut to kMaxPath - 1, both in the dialog's own text and in what the
  // window is given.
  EXPECT_EQ(dialog.Text().size(), kMaxPath - 1);
  EXPECT_EQ(platform.progress.created()[0].initialText.size(), kMaxPath - 1);
}

}  // namespace
}  // namespace qf
