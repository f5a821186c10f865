#pragma once

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/format/raw_inflate.h"
#include "archive/write/isal_stream_home.h"

namespace arkwell::archive {

// Raw deflate (15 window bits, memory level 8, default strategy) as the
// entries of the normal and maximum levels use it (the fast levels are
// deflated by ISA-L). Each block gets a new stream: a reset one still holds the
// bytes of its last input beyond the current end, which can steer the choice
// between equally long matches there, and so the archive's bytes would depend
// on which worker took which block.
class TZADeflateStream {
 public:
  explicit TZADeflateStream(int level);
  ~TZADeflateStream();
  TZADeflateStream(const TZADeflateStream&) = delete;
  TZADeflateStream& operator=(const TZADeflateStream&) = delete;

  bool Ok() const { return Result == Z_OK; }
  z_stream& Stream() { return Z; }

 private:
  z_stream Z{};
  int Result = Z_STREAM_ERROR;
};

// One read block of an entry, compressed on its own: primed with the end of
// the block before it, so that matches still reach back across the border,
// and ended with a sync flush (or, the last block, with the final block), so
// that the entry's blocks joined in order make one raw deflate stream. The
// bytes depend only on the block, its dictionary and the level, never on
// which thread compressed it or when.
struct TZABlockJob {
  int Level = 6;
  bool Last = false;
  size_t Index = 0;  // of the block in its entry
  bool CheckOutput = true;  // inflate the output again and compare
  std::vector<uint8_t> Dictionary;  // at most 32 KiB
  std::unique_ptr<uint8_t[]> Input;
  size_t InputCapacity = 0;
  size_t InputSize = 0;
  // Results.
  std::unique_ptr<uint8_t[]> Output;
  size_t OutputCapacity = 0;
  size_t OutputSize = 0;
  uint32_t Crc = 0;        // CRC-32 of the input
  uint32_t OutputCrc = 0;  // CRC-32 of the output, as the archive must hold it
  bool Failed = false;
  // The output did not inflate back to the input: zlib or the memory failed.
  bool Mismatch = false;
  // Working memory kept from block to block (made on first use).
  std::unique_ptr<struct TZABlockScratch> Scratch;
  bool Done = false;  // guarded by the pool's lock
};

// A raw inflate stream that checks a compressed block against its input.
class TZAInflateCheck {
 public:
  // True when the job's output, primed with its dictionary, inflates to
  // exactly its input (ending the stream when it is the last block).
  bool InflatesBack(const TZABlockJob& job);

 private:
  TZARawInflater Inflater;
  std::unique_ptr<uint8_t[]> Piece;
  size_t PieceSize = 0;
};

// What compressing a block needs besides its input and output, kept from
// one block to the next: ISA-L's stream (80 KiB) and its level buffer made
// and cleared anew for every small file cost more than compressing it.
// Nothing of an earlier block carries over into the bytes: each block
// starts its stream afresh.
struct TZABlockScratch {
  TZABlockScratch();
  ~TZABlockScratch();
  TZABlockScratch(const TZABlockScratch&) = delete;
  TZABlockScratch& operator=(const TZABlockScratch&) = delete;

  // ISA-L's stream: at its home when it could be placed there (then a
  // whole entry in one block may go through the faster level 2), in the
  // scratch's own memory otherwise.
  TZAIsalStreamHome Home;
  std::unique_ptr<isal_zstream> OwnStream;
  isal_zstream& Stream() { return Home.Stream() ? *Home.Stream() : *OwnStream; }
  std::unique_ptr<uint8_t[]> LevelBuffer;
  size_t LevelBufferSize = 0;
  std::unique_ptr<TZAInflateCheck> Check;  // made when a block is checked
};

// Compresses a block job on the calling thread, then inflates the result
// again and compares it with the input, while both are in memory: the
// read-back of the archive then only needs to find the same compressed
// bytes in the file.
void CompressBlock(TZABlockJob& job);
// Gives the job room for `size` input bytes (its buffer is kept when large enough).
void ReserveBlockInput(TZABlockJob& job, size_t size);

// Levels up to this one (the fastest) are deflated by ISA-L, the others by
// zlib.
inline constexpr int kLastIsalLevel = 3;

// The window a block hands to the next one as its dictionary.
inline constexpr size_t kDeflateWindow = 32 * 1024;

// A fixed set of worker threads taking jobs in the order given. With one
// thread there are no workers: a job runs on the caller's thread as it is
// submitted, which gives the same bytes without any thread overhead.
class TZAWorkerPool {
 public:
  using TJob = std::function<void()>;

  explicit TZAWorkerPool(unsigned threads);
  ~TZAWorkerPool();
  TZAWorkerPool(const TZAWorkerPool&) = delete;
  TZAWorkerPool& operator=(const TZAWorkerPool&) = delete;

  unsigned Threads() const { return Count; }
  // Runs `job`; `done` is set under the pool's lock when it has finished.
  // A job `first` goes before those queued.
  void Submit(TJob job, bool& done, bool first = false);
  // Waits until `done` (a flag handed to Submit) is set.
  void Wait(const bool& done);

 private:
  void Work();

  unsigned Count = 1;
  std::mutex Lock;
  std::condition_variable HasWork;
  std::condition_variable Finished;
  std::deque<std::pair<TJob, bool*>> Queue;
  std::vector<const bool*> WaitedFor;  // the flags threads wait on in Wait
  bool Stopping = false;
  std::vector<std::thread> Workers;
};

// The default number of threads: one per core this process may use, at least one.
unsigned DefaultWriterThreads();

}  // namespace arkwell::archive
