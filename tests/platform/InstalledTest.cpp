// The install points: a pointer installed and replaced, a stand-in while
// none is, a scope that puts the previous one back, and a value shared
// between threads.
#include "platform/Installed.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace qf {
namespace {

struct Service {
  int id = 0;
};

TEST(InstalledTest, StandInUntilInstalledAndSetReturnsThePrevious) {
  Installed<Service> point;
  Service standIn{1}, first{2}, second{3};
  EXPECT_EQ(point.Get(), nullptr);
  EXPECT_EQ(&point.Or(standIn), &standIn);
  EXPECT_EQ(point.Set(&first), nullptr);
  EXPECT_EQ(&point.Or(standIn), &first);
  EXPECT_EQ(point.Set(&second), &first);
  EXPECT_EQ(point.Get(), &second);
  EXPECT_EQ(point.Set(nullptr), &second);
  EXPECT_EQ(&point.Or(standIn), &standIn);
}

TEST(InstalledTest, ScopesNestAndRestore) {
  Installed<Service> point;
  Service outer{1}, inner{2};
  {
    InstalledScope<Service> a(point, &outer);
    {
      InstalledScope<Service> b(point, &inner);
      EXPECT_EQ(point.Get(), &inner);
    }
    EXPECT_EQ(point.Get(), &outer);
  }
  EXPECT_EQ(point.Get(), nullptr);
}

TEST(InstalledTest, ValueIsCopiedWholeAcrossThreads) {
  InstalledValue<std::string> value;
  EXPECT_EQ(value.Get(), "");
  // Readers see one of the two whole values, never a mix.
  const std::string a(1000, 'a'), b(1000, 'b');
  value.Set(a);
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) value.Set(i % 2 ? a : b);
  });
  bool whole = true;
  for (int i = 0; i < 2000; ++i) {
    const std::string seen = value.Get();
    whole = whole && (seen == a || seen == b);
  }
  writer.join();
  EXPECT_TRUE(whole);
}

}  // namespace
}  // namespace qf
