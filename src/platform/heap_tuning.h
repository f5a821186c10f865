#pragma once

// The tick loads and rewrites Base.dat every second; with the C library's
// default thresholds each operation hands its quarter megabyte back to the
// system and the next one faults it in again, which costs more than the work
// itself. Keeping a few megabytes of freed heap avoids that. Called once,
// first thing in main().
void KeepFreedHeapForReuse();
