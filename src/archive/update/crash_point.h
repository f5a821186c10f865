#pragma once

namespace arkwell::archive {

// A named point of an archive update where a test may kill the process, to
// prove that a crash at that point leaves a recoverable archive. The process
// ends with SIGKILL when the environment variable ARKWELL_ZIP_CRASH_AT names
// the point; otherwise nothing happens.
void ZipCrashPoint(const char* name);

}  // namespace arkwell::archive
