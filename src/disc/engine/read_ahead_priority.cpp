#include "disc/engine/read_ahead_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace arkwell::disc {

namespace {

// The kernel's I/O priority encoding (linux/ioprio.h).
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioClassIdle = 3;
// How far the nice value moves from the thread's own: enough to yield to the
// writer, little enough that the reader still keeps up on a busy machine.
constexpr int kLowerNice = 3;

int IoPriority(int io_class, int level) { return (io_class << kIoprioClassShift) | level; }

int GetIoPriority(int tid) {
  return static_cast<int>(::syscall(SYS_ioprio_get, kIoprioWhoProcess, tid));
}

void SetIoPriority(int tid, int value) { ::syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, value); }

int GetNice(int tid) {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return errno == 0 ? nice : 0;
}

bool SetNice(int tid, int nice) {
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), std::clamp(nice, -20, 19)) == 0;
}

}  // namespace

TReadAheadLevel LevelForFill(std::size_t queued, std::size_t max_blocks, std::size_t limit) {
  if (queued >= limit) return TReadAheadLevel::Idle;
  if (queued * 4 < max_blocks) return TReadAheadLevel::Highest;
  if (queued * 2 < max_blocks) return TReadAheadLevel::Normal;
  return TReadAheadLevel::Lowest;
}

TReadAheadPriority::TReadAheadPriority()
    : Tid(static_cast<int>(::gettid())), BaseNice(GetNice(Tid)), BaseIo(GetIoPriority(Tid)) {
  // Raising the priority above the thread's own works only with the right to
  // do so; then returning from a lowered one works too. Without it the limit
  // on nice values decides whether the way back stays open.
  if (BaseNice > -20 && SetNice(Tid, BaseNice - 1)) {
    NiceAdjustable = true;
    SetNice(Tid, BaseNice);
  } else {
    rlimit limit{};
    NiceAdjustable = ::getrlimit(RLIMIT_NICE, &limit) == 0 &&
                     (limit.rlim_cur >= 40 || 20 - static_cast<int>(limit.rlim_cur) <= BaseNice);
  }
}

TReadAheadPriority::~TReadAheadPriority() {
  if (NiceAdjustable) SetNice(Tid, BaseNice);
  if (BaseIo >= 0) SetIoPriority(Tid, BaseIo);
}

void TReadAheadPriority::Set(TReadAheadLevel level) {
  if (level == CurrentLevel) return;
  CurrentLevel = level;
  switch (level) {
    case TReadAheadLevel::Highest:
      SetIoPriority(Tid, IoPriority(kIoprioClassBestEffort, 0));
      if (NiceAdjustable) SetNice(Tid, BaseNice - kLowerNice);
      break;
    case TReadAheadLevel::Normal:
      SetIoPriority(Tid, IoPriority(kIoprioClassBestEffort, 4));
      if (NiceAdjustable) SetNice(Tid, BaseNice);
      break;
    case TReadAheadLevel::Lowest:
      SetIoPriority(Tid, IoPriority(kIoprioClassBestEffort, 7));
      if (NiceAdjustable) SetNice(Tid, BaseNice + kLowerNice);
      break;
    case TReadAheadLevel::Idle:
      // The thread waits on the full queue and takes no processor time; a
      // lower share than the lowest would only make it wake late once the
      // writer has taken a block, and on a busy machine the queue then runs dry.
      SetIoPriority(Tid, IoPriority(kIoprioClassIdle, 0));
      if (NiceAdjustable) SetNice(Tid, BaseNice + kLowerNice);
      break;
  }
}

}  // namespace arkwell::disc
