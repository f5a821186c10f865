// The block queue the two burn threads share: the read-ahead puts 64 KiB
// blocks in, the writer takes them out, first in first out. A mutex guards
// it and condition variables wake the side that waits, where polling every
// few milliseconds would do the same more slowly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace arkwell::disc {

inline constexpr std::size_t kBlockBytes = 65536;
inline constexpr std::uint32_t kBlockSectors = 32;
inline constexpr std::size_t kMaxQueuedBlocks = 10000;
// At most this many blocks are read in one go once a full queue has room.
inline constexpr std::size_t kRefillBatch = 16;

using TBlock = std::unique_ptr<std::uint8_t[]>;

class TBlockQueue {
 public:
  // `max_blocks` from the cache size; `total_sectors` of the burn.
  TBlockQueue(std::size_t max_blocks, std::uint64_t total_sectors);

  // Read-ahead side. Puts a full block in; when the queue holds `limit`
  // blocks or more (it counts as primed then) it first waits until the writer
  // has made room for a batch (an eighth of `limit`, at most kRefillBatch
  // blocks). False when the burn was aborted meanwhile; the block is then dropped.
  bool Put(TBlock block, std::size_t limit);
  // Everything is queued: primed; waits until the writer took every sector or
  // the burn was aborted, then marks all done.
  void FinishQueued();
  // The read-ahead stopped on an unreadable source: error code 2, all done, abort.
  void FailSource();
  // The read-ahead thread has ended: what is still queued is dropped.
  void ReadAheadFinished();

  // Writer side. 65 536 with the next block swapped into `into`; -1 when no
  // block is queued yet; 0 when the burn has no more data.
  int TakeBlock(TBlock& into);
  // Waits up to `timeout` for a block, the end of the data or an abort.
  void WaitForBlock(std::chrono::milliseconds timeout);
  void Abort();
  void WaitReadAheadFinished();

  // StartBurn side: waits up to `timeout` for the primed or abort flag; true once primed.
  bool WaitPrimed(std::chrono::milliseconds timeout);

  std::size_t MaxBlocks() const { return BlockLimit; }
  bool Aborted() const;
  std::uint32_t ErrorCode() const;
  std::uint64_t RemainingSectors() const;
  std::size_t QueuedCount() const;

 private:
  mutable std::mutex Mutex;
  std::condition_variable QueueChanged;  // blocks, the end of the data, priming, abort
  std::condition_variable RoomMade;      // room for the waiting read-ahead
  bool ProducerWaiting = false;
  bool ConsumerWaiting = false;
  std::size_t ResumeAt = 0;
  std::deque<TBlock> Blocks;
  const std::size_t BlockLimit;
  std::uint64_t QueuedBytes = 0;
  std::uint64_t SectorsLeft;
  bool Ready = false;
  bool AllDone = false;
  bool AbortFlag = false;
  bool ReadAheadDone = false;
  std::uint32_t Error = 0;
};

}  // namespace arkwell::disc
