// The read-ahead thread's priority follows the fill of the block queue: an
// emptying queue reads at the highest priority, a full one yields to
// everything else, so that reading never holds up writing.
#pragma once

#include <cstddef>

namespace arkwell::disc {

enum class TReadAheadLevel { Highest, Normal, Lowest, Idle };

// Below a quarter of the maximum blocks: highest; below half: normal;
// otherwise lowest; at `limit` blocks (the queue takes no more): idle.
TReadAheadLevel LevelForFill(std::size_t queued, std::size_t max_blocks, std::size_t limit);

// Changes the priority of the thread that creates it. Linux: the I/O priority
// (best effort 0, 4, 7, then the idle class) always, since an unprivileged
// thread may move it both ways; the nice value (-3, 0, +3, +3 around the
// thread's own) only when the thread may also return to its own value
// afterwards, for lowering it is otherwise a one-way street. Failures leave
// the priority as it was: a burn never fails over its reader's priority.
class TReadAheadPriority {
 public:
  TReadAheadPriority();
  ~TReadAheadPriority();  // back to the thread's own priority
  TReadAheadPriority(const TReadAheadPriority&) = delete;
  TReadAheadPriority& operator=(const TReadAheadPriority&) = delete;

  void Set(TReadAheadLevel level);
  TReadAheadLevel Level() const { return CurrentLevel; }
  bool AdjustsNice() const { return NiceAdjustable; }

 private:
  int Tid;
  int BaseNice;
  int BaseIo;
  bool NiceAdjustable = false;
  TReadAheadLevel CurrentLevel = TReadAheadLevel::Normal;
};

}  // namespace arkwell::disc
