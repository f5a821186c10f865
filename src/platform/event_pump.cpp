/*
 * Runs pending Qt events once, only when an application object exists.
 */
#include "platform/event_pump.h"

#include <QCoreApplication>

void PumpEvents() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}
