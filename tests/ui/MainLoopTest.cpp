// The main loop's deferred destruction: a window that asks to be destroyed
// from inside its own handler is gone once the loop has turned, not before.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "app/QtMainLoop.h"
#include "platform/DeferredDestroy.h"

namespace qf {
namespace {

TEST(MainLoopTest, RequestedDestructionRunsAfterTheHandlerInOrder) {
  QObject owner;
  DeferredDestroy manager, sheet;
  RunDeferredDestroysInLoop(&owner, {&manager, &sheet});
  auto* window = new QWidget;
  QPointer<QWidget> alive(window);
  std::vector<std::string> order;
  bool aliveAfterRequest = false;
  QTimer::singleShot(0, window, [&] {
    // Both requests from inside the window's own handler; the sheet's
    // first, the Manager's replaced once.
    sheet.Request([&] { order.push_back("sheet"); });
    manager.Request([&] { order.push_back("stale"); });
    manager.Request([&] {
      order.push_back("manager");
      delete window;
    });
    aliveAfterRequest = !alive.isNull();
  });
  QEventLoop loop;
  QTimer::singleShot(50, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_TRUE(aliveAfterRequest);
  EXPECT_TRUE(alive.isNull());
  EXPECT_EQ(order, (std::vector<std::string>{"manager", "sheet"}));
  EXPECT_FALSE(manager.Requested());
  EXPECT_FALSE(sheet.Requested());
}

}  // namespace
}  // namespace qf
