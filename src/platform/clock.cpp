/*
 * Supplies the real local wall-clock time behind the IClock interface.
 */
#include "platform/clock.h"

QDateTime TSystemClock::Now() const { return QDateTime::currentDateTime(); }
