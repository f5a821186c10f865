/*
 * Reads ARKWELL_ZIP_CRASH_AT on each call and raises SIGKILL, which cannot be caught, on an exact
 * name match.
 */
#include "archive/update/crash_point.h"

#include <signal.h>

#include <cstdlib>
#include <cstring>

namespace arkwell::archive {

void ZipCrashPoint(const char* name) {
  const char* wanted = std::getenv("ARKWELL_ZIP_CRASH_AT");
  if (wanted && std::strcmp(wanted, name) == 0) ::raise(SIGKILL);
}

}  // namespace arkwell::archive
