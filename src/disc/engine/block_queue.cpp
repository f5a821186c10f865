#include "disc/engine/block_queue.h"

#include <algorithm>

#include "disc/engine/image_stream.h"

namespace arkwell::disc {

TBlockQueue::TBlockQueue(std::size_t max_blocks, std::uint64_t total_sectors)
    : max_blocks_(std::clamp<std::size_t>(max_blocks, 2, kMaxQueuedBlocks)),
      remaining_sectors_(total_sectors) {}

bool TBlockQueue::Put(TBlock block, std::size_t limit) {
  std::unique_lock lock(mutex_);
  limit = std::clamp<std::size_t>(limit, 1, max_blocks_);
  if (blocks_.size() >= limit && !abort_) {
    if (!ready_) {
      ready_ = true;
      changed_.notify_all();
    }
    // A full queue is refilled in batches: waking for every block the writer
    // takes would cost two thread switches per 64 KiB.
    resume_at_ = limit - std::clamp<std::size_t>(limit / 8, 1, kRefillBatch);
    producer_waiting_ = true;
    space_.wait(lock, [&] { return blocks_.size() <= resume_at_ || abort_; });
    producer_waiting_ = false;
  }
  if (abort_) return false;
  blocks_.push_back(std::move(block));
  queued_bytes_ += kBlockBytes;
  const bool primed_now = !ready_ && blocks_.size() >= limit;
  if (primed_now) ready_ = true;
  if (primed_now || consumer_waiting_) changed_.notify_all();
  return true;
}

void TBlockQueue::FinishQueued() {
  std::unique_lock lock(mutex_);
  ready_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return remaining_sectors_ == 0 || abort_ || all_done_; });
  all_done_ = true;
  changed_.notify_all();
}

void TBlockQueue::FailSource() {
  std::lock_guard lock(mutex_);
  error_code_ = kErrorSourceUnreadable;
  all_done_ = true;
  abort_ = true;
  changed_.notify_all();
}

void TBlockQueue::ReadAheadFinished() {
  std::lock_guard lock(mutex_);
  blocks_.clear();
  queued_bytes_ = 0;
  read_ahead_finished_ = true;
  changed_.notify_all();
}

int TBlockQueue::TakeBlock(TBlock& into) {
  std::lock_guard lock(mutex_);
  if (remaining_sectors_ == 0 || all_done_ || abort_) return 0;
  if (blocks_.empty()) return -1;
  into.swap(blocks_.front());  // the writer's old buffer goes with the spent entry
  blocks_.pop_front();
  queued_bytes_ -= kBlockBytes;
  remaining_sectors_ -= std::min<std::uint64_t>(remaining_sectors_, kBlockSectors);
  if (producer_waiting_ && blocks_.size() <= resume_at_) space_.notify_one();
  if (remaining_sectors_ == 0) changed_.notify_all();
  return static_cast<int>(kBlockBytes);
}

void TBlockQueue::WaitForBlock(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  consumer_waiting_ = true;
  changed_.wait_for(lock, timeout, [this] {
    return !blocks_.empty() || all_done_ || abort_ || remaining_sectors_ == 0;
  });
  consumer_waiting_ = false;
}

void TBlockQueue::Abort() {
  std::lock_guard lock(mutex_);
  abort_ = true;
  changed_.notify_all();
  space_.notify_all();
}

void TBlockQueue::WaitReadAheadFinished() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return read_ahead_finished_; });
}

bool TBlockQueue::WaitPrimed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return ready_ || abort_; });
  return ready_ && !abort_;
}

bool TBlockQueue::Aborted() const {
  std::lock_guard lock(mutex_);
  return abort_;
}

std::uint32_t TBlockQueue::ErrorCode() const {
  std::lock_guard lock(mutex_);
  return error_code_;
}

std::uint64_t TBlockQueue::RemainingSectors() const {
  std::lock_guard lock(mutex_);
  return remaining_sectors_;
}

std::size_t TBlockQueue::QueuedCount() const {
  std::lock_guard lock(mutex_);
  return blocks_.size();
}

}  // namespace arkwell::disc
