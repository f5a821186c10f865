// The notice tests talk to a notification service of their own on a private
// session bus, started before Qt first reaches the bus.
#include <QtGlobal>
#include <cstdio>

#include "sandboxed_run.h"
#include "session_bus_peers.h"

int main(int argc, char** argv) {
  TPrivateSessionBus bus;
  QString error;
  if (!bus.Start(&error)) {
    std::fprintf(stderr, "no private session bus: %s\n", qPrintable(error));
    return 1;
  }
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().toUtf8());
  return RunTestsInSandbox(argc, argv, "arkwell-notices");
}
