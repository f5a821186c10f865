/*
 * Bounded FIFO of 64 KiB blocks between the read-ahead thread (Put, FinishQueued, FailSource,
 * ReadAheadFinished) and the writer thread (TakeBlock, WaitForBlock). One mutex guards every
 * field. QueueChanged wakes the writer and StartBurn. RoomMade wakes only a read-ahead blocked on
 * a full queue. Ready turns true once the queue first reaches its limit or all data is queued.
 * AbortFlag releases every wait.
 */
#include "disc/engine/block_queue.h"

#include <algorithm>

#include "disc/engine/image_stream.h"

namespace arkwell::disc {

// For example, a max_blocks of 0 still gives room for 2 blocks, and 50000 is cut to 10000.
TBlockQueue::TBlockQueue(std::size_t max_blocks, std::uint64_t total_sectors)
    : BlockLimit(std::clamp<std::size_t>(max_blocks, 2, kMaxQueuedBlocks)),
      SectorsLeft(total_sectors) {}

bool TBlockQueue::Put(TBlock block, std::size_t limit) {
  std::unique_lock lock(Mutex);
  // A full queue blocks until it falls to ResumeAt. With a limit of 100: 100 / 8 = 12, so it wakes
  // at 88 blocks. With 400: 50 is capped at 16, giving 384. With 4: 0 is raised to 1, giving 3.
  limit = std::clamp<std::size_t>(limit, 1, BlockLimit);
  if (Blocks.size() >= limit && !AbortFlag) {
    if (!Ready) {
      Ready = true;
      QueueChanged.notify_all();
    }
    // A full queue is refilled in batches: waking for every block the writer
    // takes would cost two thread switches per 64 KiB.
    ResumeAt = limit - std::clamp<std::size_t>(limit / 8, 1, kRefillBatch);
    ProducerWaiting = true;
    RoomMade.wait(lock, [&] { return Blocks.size() <= ResumeAt || AbortFlag; });
    ProducerWaiting = false;
  }
  if (AbortFlag) return false;
  Blocks.push_back(std::move(block));
  QueuedBytes += kBlockBytes;
  // A full queue counts as primed, which releases WaitPrimed. The writer is notified only when it
  // is actually waiting, which saves a wake-up per block.
  const bool primed_now = !Ready && Blocks.size() >= limit;
  if (primed_now) Ready = true;
  if (primed_now || ConsumerWaiting) QueueChanged.notify_all();
  return true;
}

void TBlockQueue::FinishQueued() {
  std::unique_lock lock(Mutex);
  // Ready is set here as well, so that a burn smaller than the limit still counts as primed.
  Ready = true;
  QueueChanged.notify_all();
  QueueChanged.wait(lock, [this] { return SectorsLeft == 0 || AbortFlag || AllDone; });
  AllDone = true;
  QueueChanged.notify_all();
}

void TBlockQueue::FailSource() {
  std::lock_guard lock(Mutex);
  Error = kErrorSourceUnreadable;
  AllDone = true;
  AbortFlag = true;
  QueueChanged.notify_all();
}

void TBlockQueue::ReadAheadFinished() {
  std::lock_guard lock(Mutex);
  Blocks.clear();
  QueuedBytes = 0;
  ReadAheadDone = true;
  QueueChanged.notify_all();
}

int TBlockQueue::TakeBlock(TBlock& into) {
  std::lock_guard lock(Mutex);
  // The end checks come before the empty check, so a finished or aborted burn yields 0 even while
  // blocks remain queued.
  if (SectorsLeft == 0 || AllDone || AbortFlag) return 0;
  if (Blocks.empty()) return -1;
  into.swap(Blocks.front());  // the writer's old buffer goes with the spent entry
  Blocks.pop_front();
  QueuedBytes -= kBlockBytes;
  // The min keeps SectorsLeft from wrapping below zero if the total is not a multiple of 32
  // sectors.
  SectorsLeft -= std::min<std::uint64_t>(SectorsLeft, kBlockSectors);
  if (ProducerWaiting && Blocks.size() <= ResumeAt) RoomMade.notify_one();
  if (SectorsLeft == 0) QueueChanged.notify_all();
  return static_cast<int>(kBlockBytes);
}

void TBlockQueue::WaitForBlock(std::chrono::milliseconds timeout) {
  std::unique_lock lock(Mutex);
  ConsumerWaiting = true;
  QueueChanged.wait_for(lock, timeout, [this] {
    return !Blocks.empty() || AllDone || AbortFlag || SectorsLeft == 0;
  });
  ConsumerWaiting = false;
}

void TBlockQueue::Abort() {
  std::lock_guard lock(Mutex);
  AbortFlag = true;
  QueueChanged.notify_all();
  RoomMade.notify_all();
}

void TBlockQueue::WaitReadAheadFinished() {
  std::unique_lock lock(Mutex);
  QueueChanged.wait(lock, [this] { return ReadAheadDone; });
}

bool TBlockQueue::WaitPrimed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(Mutex);
  QueueChanged.wait_for(lock, timeout, [this] { return Ready || AbortFlag; });
  return Ready && !AbortFlag;
}

bool TBlockQueue::Aborted() const {
  std::lock_guard lock(Mutex);
  return AbortFlag;
}

std::uint32_t TBlockQueue::ErrorCode() const {
  std::lock_guard lock(Mutex);
  return Error;
}

std::uint64_t TBlockQueue::RemainingSectors() const {
  std::lock_guard lock(Mutex);
  return SectorsLeft;
}

std::size_t TBlockQueue::QueuedCount() const {
  std::lock_guard lock(Mutex);
  return Blocks.size();
}

}  // namespace arkwell::disc
