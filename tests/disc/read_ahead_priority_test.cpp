// The read-ahead's priority follows the queue's fill, and the kernel really
// holds the levels it sets: read back with ioprio_get and getpriority.
#include "disc/engine/read_ahead_priority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace arkwell::disc {
namespace {

// In this table the levels change at a quarter and at a half of Max, and Idle begins once Queued
// reaches Limit: 511 of 512 is Idle under limit 511 but Lowest under limit 512, and with Max 2 and
// Limit 1 the fill goes straight from Highest to Idle.
TEST(ReadAheadPriority, LevelFollowsTheQueueFill) {
  struct TCase {
    std::size_t Queued, Max, Limit;
    TReadAheadLevel Level;
  };
  const TCase cases[] = {
      {0, 512, 511, TReadAheadLevel::Highest},   {127, 512, 511, TReadAheadLevel::Highest},
      {128, 512, 511, TReadAheadLevel::Normal},  {255, 512, 511, TReadAheadLevel::Normal},
      {256, 512, 511, TReadAheadLevel::Lowest},  {510, 512, 511, TReadAheadLevel::Lowest},
      {511, 512, 511, TReadAheadLevel::Idle},    {512, 512, 512, TReadAheadLevel::Idle},
      {511, 512, 512, TReadAheadLevel::Lowest},  {0, 2, 1, TReadAheadLevel::Highest},
      {1, 2, 1, TReadAheadLevel::Idle},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(LevelForFill(c.Queued, c.Max, c.Limit), c.Level)
        << c.Queued << " of " << c.Max << ", limit " << c.Limit;
  }
}

// Linux has no glibc wrapper for ioprio_get, so this uses the raw syscall; a first argument of 1
// asks for one thread's I/O priority by its id.
int IoPriority(pid_t tid) { return static_cast<int>(::syscall(SYS_ioprio_get, 1, tid)); }

TEST(ReadAheadPriority, TheThreadMovesDownAndBackUpAndEndsAtItsOwnPriority) {
  // A separate thread is used because nice and I/O priority are changed per thread id, so the test
  // runner's own thread is left untouched.
  std::thread([] {
    const pid_t tid = ::gettid();
    const int own_nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    const int own_io = IoPriority(tid);
    {
      TReadAheadPriority priority;
      struct TStep {
        TReadAheadLevel Level;
        // Class 2 is best-effort with levels 0 to 7 and class 3 is idle, as Linux encodes them;
        // e.g. Lowest expects 2 << 13 | 7, which is 16391.
        int Io;    // class << 13 | level
        int Nice;  // relative to the thread's own
      };
      const TStep steps[] = {{TReadAheadLevel::Lowest, 2 << 13 | 7, 3},
                             {TReadAheadLevel::Idle, 3 << 13, 3},
                             {TReadAheadLevel::Normal, 2 << 13 | 4, 0},
                             {TReadAheadLevel::Idle, 3 << 13, 3},
                             {TReadAheadLevel::Highest, 2 << 13 | 0, -3}};
      for (const TStep& step : steps) {
        priority.Set(step.Level);
        EXPECT_EQ(IoPriority(tid), step.Io) << static_cast<int>(step.Level);
        const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        // When AdjustsNice() is false, the nice value must not move at any step.
        if (priority.AdjustsNice()) {
          // The expected value is clamped to -20..19, the range of nice values Linux allows.
          EXPECT_EQ(nice, std::clamp(own_nice + step.Nice, -20, 19)) << static_cast<int>(step.Level);
        } else {
          EXPECT_EQ(nice, own_nice) << "a one-way change of the nice value was made";
        }
      }
    }
    // Destroying the object at the end of the inner scope must restore both the nice value and the
    // I/O priority the thread had at the start.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), own_nice);
    EXPECT_EQ(IoPriority(tid), own_io);
  }).join();
}

}  // namespace
}  // namespace arkwell::disc
