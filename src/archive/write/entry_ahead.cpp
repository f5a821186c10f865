// Small files compressed ahead on the worker threads.

#include "archive/write/entry_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "archive/search/folder_listing.h"

namespace arkwell::archive {

namespace {

// A batch is handed over at this many files or bytes.
constexpr size_t kBatchFiles = 8;
constexpr uint64_t kBatchBytes = 256 * 1024;

}  // namespace

// What a worker lends each file of a batch in turn: the buffers of its
// input and of its output's room, and the compression's working memory.
struct TZAEntryAhead::TBatchScratch {
  std::unique_ptr<TZABlockScratch> Block;
  std::unique_ptr<uint8_t[]> Input;
  size_t InputCapacity = 0;
  std::unique_ptr<uint8_t[]> Output;
  size_t OutputCapacity = 0;
};

namespace {

void LendScratch(TZABlockJob& block, TZAEntryAhead::TBatchScratch& scratch) {
  block.Input = std::move(scratch.Input);
  block.InputCapacity = std::exchange(scratch.InputCapacity, 0);
  block.Output = std::move(scratch.Output);
  block.OutputCapacity = std::exchange(scratch.OutputCapacity, 0);
  block.Scratch = std::move(scratch.Block);
}

// Reads the whole file and compresses it in one block; on any surprise the
// job stays unusable and the writer reads the file itself.
void ReadAndCompress(TZAAheadJob& job, TZAFolderHandle& folder) {
  const int fd = folder.Open(job.Path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  struct Closer {
    int Fd;
    ~Closer() { ::close(Fd); }
  } closer{fd};
  if (::fstat(fd, &job.Before) != 0 || !S_ISREG(job.Before.st_mode) ||
      static_cast<uint64_t>(job.Before.st_size) != job.ExpectedSize)
    return;
  TZABlockJob& block = job.Block;
  ReserveBlockInput(block, job.ExpectedSize);
  size_t got = 0;
  while (got < job.ExpectedSize) {
    const ssize_t n = ::read(fd, block.Input.get() + got, job.ExpectedSize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    got += static_cast<size_t>(n);
  }
  // Whether the file changed while it was read (grew, shrank, was written
  // or replaced) shows when the writer looks at it again before taking this
  // copy: it does so only after the read is over, and compares with the
  // state seen before the read. Looking here once more would cost two calls
  // per file and tell nothing that look does not.
  block.InputSize = got;
  block.Last = true;
  if (got == 0) {
    // An empty file has no data at all, not even an empty deflate stream.
    block.OutputSize = 0;
    block.Crc = 0;
    block.OutputCrc = 0;
    block.Failed = false;
    block.Mismatch = false;
    job.Usable = true;
    return;
  }
  CompressBlock(block);
  job.Usable = !block.Failed;
}

// What a job holds while it waits for the writer (up to a thousand do):
// its output, in a buffer of its own size rather than the room it was given,
// or nothing when the writer cannot use it. The rest goes back to the scratch.
void KeepOnlyOutput(TZAAheadJob& job, TZAEntryAhead::TBatchScratch& scratch) {
  TZABlockJob& block = job.Block;
  scratch.Input = std::move(block.Input);
  scratch.InputCapacity = std::exchange(block.InputCapacity, 0);
  scratch.Block = std::move(block.Scratch);
  std::unique_ptr<uint8_t[]> exact;
  if (job.Usable) {
    exact = std::make_unique_for_overwrite<uint8_t[]>(std::max<size_t>(block.OutputSize, 1));
    std::copy(block.Output.get(), block.Output.get() + block.OutputSize, exact.get());
  }
  scratch.Output = std::move(block.Output);
  scratch.OutputCapacity = std::exchange(block.OutputCapacity, 0);
  if (exact) {
    block.Output = std::move(exact);
    block.OutputCapacity = std::max<size_t>(block.OutputSize, 1);
  }
}

}  // namespace

bool SameFileState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

TZAEntryAhead::TZAEntryAhead(TZAWorkerPool& pool, size_t byteBudget, size_t fileBudget)
    : Pool(pool), ByteBudget(byteBudget), FileBudget(fileBudget) {}

TZAEntryAhead::~TZAEntryAhead() {
  for (auto& [key, job] : Jobs)
    if (job->Batch->Submitted) Pool.Wait(job->Batch->Done);
}

bool TZAEntryAhead::HasRoom(uint64_t size) const {
  return Jobs.size() < FileBudget && HeldBytes + size <= ByteBudget;
}

std::string TZAEntryAhead::Key(const std::string& path, int level) {
  std::string key = path;
  key.push_back('\0');
  key.push_back(static_cast<char>('0' + level));
  return key;
}

void TZAEntryAhead::Offer(const std::string& path, int level, uint64_t size, bool checkOutput) {
  auto [at, added] = Jobs.try_emplace(Key(path, level));
  if (!added) return;
  at->second = std::make_unique<TZAAheadJob>();
  TZAAheadJob* job = at->second.get();
  job->Path = path;
  job->ExpectedSize = size;
  job->Held = size;
  job->Block.Level = level;
  job->Block.CheckOutput = checkOutput;
  HeldBytes += size;
  if (!Pending) Pending = std::make_shared<TZAAheadBatch>();
  Pending->Jobs.push_back(job);
  Pending->Bytes += size;
  job->Batch = Pending;
  if (Pending->Jobs.size() >= kBatchFiles || Pending->Bytes >= kBatchBytes) SubmitPending();
}

void TZAEntryAhead::SubmitPending() {
  if (!Pending) return;
  // Kept alive by its jobs, which the writer gets only once it is done.
  TZAAheadBatch* batch = Pending.get();
  batch->Submitted = true;
  Pending.reset();
  Pool.Submit(
      [batch, this] {
        std::unique_ptr<TBatchScratch> scratch = TakeScratch();
        TZAFolderHandle folder;  // a batch's files mostly share their folder
        for (TZAAheadJob* job : batch->Jobs) {
          LendScratch(job->Block, *scratch);
          ReadAndCompress(*job, folder);
          KeepOnlyOutput(*job, *scratch);
          const uint64_t kept = job->Block.OutputCapacity;
          if (kept < job->Held) {
            HeldBytes -= job->Held - kept;
            job->Held = kept;
          }
        }
        ReturnScratch(std::move(scratch));
      },
      batch->Done);
}

std::unique_ptr<TZAEntryAhead::TBatchScratch> TZAEntryAhead::TakeScratch() {
  std::lock_guard<std::mutex> guard(ScratchLock);
  if (Scratches.empty()) return std::make_unique<TBatchScratch>();
  std::unique_ptr<TBatchScratch> scratch = std::move(Scratches.back());
  Scratches.pop_back();
  return scratch;
}

void TZAEntryAhead::ReturnScratch(std::unique_ptr<TBatchScratch> scratch) {
  std::lock_guard<std::mutex> guard(ScratchLock);
  Scratches.push_back(std::move(scratch));
}

std::unique_ptr<TZAAheadJob> TZAEntryAhead::Take(const std::string& path, int level) {
  auto at = Jobs.find(Key(path, level));
  if (at == Jobs.end()) return nullptr;
  std::unique_ptr<TZAAheadJob> job = std::move(at->second);
  Jobs.erase(at);
  if (!job->Batch->Submitted) SubmitPending();  // only the pending batch is not
  Pool.Wait(job->Batch->Done);
  HeldBytes -= job->Held;
  return job;
}

}  // namespace arkwell::archive
