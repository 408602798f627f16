// Watches the import driver's named event from another process, as an
// outside observer of finished imports would.
//
//   import_event_waiter <event name> <timeout ms>
//
// Writes "waiting\n" once it watches, then "signalled\n" (exit 0) when the
// event was set within the timeout, else "timeout\n" (exit 1).

#include <cstdio>
#include <cstdlib>

#include "platform/NamedEvent.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: import_event_waiter <event name> <timeout ms>\n");
    return 2;
  }
  std::printf("waiting\n");
  std::fflush(stdout);
  const bool signalled = qf::NamedEvent::WaitFor(argv[1], std::atoi(argv[2]));
  std::printf(signalled ? "signalled\n" : "timeout\n");
  std::fflush(stdout);
  return signalled ? 0 : 1;
}
