#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>
#include <string>
#include <unordered_map>

#include "archive/write/deflate_workers.h"

namespace arkwell::archive {

// A small file read and compressed on a worker thread before the writer
// reaches its entry. The writer takes the result only when the file it opens
// is the one that was read, unchanged since (same file, size and times);
// otherwise it reads the file itself as it always does.
struct TZAAheadBatch;
struct TZAAheadJob {
  std::string Path;
  uint64_t ExpectedSize = 0;
  // Bytes this job counts against the budget: the file's size until a
  // worker has compressed it, then the output it keeps.
  uint64_t Held = 0;
  // What the worker saw: the file's state before its read, and whether it
  // read exactly that many bytes and compressed them.
  struct stat Before {};
  bool Usable = false;
  TZABlockJob Block;
  // The files handed to a worker together with this one.
  std::shared_ptr<TZAAheadBatch> Batch;
};

// Small files go to the workers a few at a time: one hand-over (and one
// wake-up of the writer) per batch instead of per file.
struct TZAAheadBatch {
  std::vector<TZAAheadJob*> Jobs;
  uint64_t Bytes = 0;
  bool Submitted = false;
  bool Done = false;  // guarded by the pool's lock
};

// Small files compressed ahead on the worker threads: the bytes they hold
// (a file's size until it is compressed, then its output) and their number.
inline constexpr size_t kAheadBytes = 16 << 20;
inline constexpr size_t kAheadFiles = 1024;

// Whether `st` is the state in which an ahead job read its file.
bool SameFileState(const struct stat& a, const struct stat& b);

// Small files compressed ahead, in the order of the entries, with a bound on
// the bytes and the files held at a time.
class TZAEntryAhead {
 public:
  TZAEntryAhead(TZAWorkerPool& pool, size_t byteBudget, size_t fileBudget);
  ~TZAEntryAhead();
  TZAEntryAhead(const TZAEntryAhead&) = delete;
  TZAEntryAhead& operator=(const TZAEntryAhead&) = delete;

  // Whether a file of `size` bytes fits in what is held now.
  bool HasRoom(uint64_t size) const;
  // Starts reading and compressing the file at the given level.
  void Offer(const std::string& path, int level, uint64_t size, bool checkOutput);
  // The finished job of a file offered at that level, or null.
  std::unique_ptr<TZAAheadJob> Take(const std::string& path, int level);

  // What a worker lends each file of a batch in turn.
  struct TBatchScratch;

 private:
  static std::string Key(const std::string& path, int level);
  void SubmitPending();
  // Working memory between files: one set per worker in use at a time,
  // instead of new streams, windows and buffers for every small file.
  std::unique_ptr<TBatchScratch> TakeScratch();
  void ReturnScratch(std::unique_ptr<TBatchScratch> scratch);

  TZAWorkerPool& Pool;
  std::mutex ScratchLock;
  std::vector<std::unique_ptr<TBatchScratch>> Scratches;
  size_t ByteBudget;
  size_t FileBudget;
  // Lowered by the workers as their output turns out smaller than the file.
  std::atomic<uint64_t> HeldBytes = 0;
  std::unordered_map<std::string, std::unique_ptr<TZAAheadJob>> Jobs;
  std::shared_ptr<TZAAheadBatch> Pending;  // offered, not yet handed over
};

}  // namespace arkwell::archive
