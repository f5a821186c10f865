// Worker threads of the entry writer and the compression of one read block.

#include "archive/write/deflate_workers.h"

#include <sched.h>

#include <algorithm>

#include "archive/format/crc32.h"

namespace arkwell::archive {

namespace {

// Output room of a block: n + n / 10 + 12 bytes, taken up to a multiple of
// 256; deflate gets more room in further pieces if it ever needs it.
size_t BlockOutputRoom(size_t n) { return ((n + n / 10 + 12) + 255) / 256 * 256; }
constexpr size_t kMoreOutput = 65536;

}  // namespace

TZADeflateStream::TZADeflateStream(int level) {
  // The raw form of what "1.2.3" selects in deflateInit_: the stream is the
  // same as inside the zlib wrapper, whose 2-byte header and Adler-32
  // trailer the entry leaves out.
  Result = deflateInit2_(&Z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, "1.2.3",
                         static_cast<int>(sizeof(z_stream)));
}

TZADeflateStream::~TZADeflateStream() {
  if (Result == Z_OK) deflateEnd(&Z);
}

namespace {

constexpr size_t kCheckPiece = 64 * 1024;

}  // namespace

TZAInflateCheck::TZAInflateCheck() { Result = inflateInit2(&Z, -MAX_WBITS); }

TZAInflateCheck::~TZAInflateCheck() {
  if (Result == Z_OK) inflateEnd(&Z);
}

bool TZAInflateCheck::InflatesBack(const TZABlockJob& job) {
  if (Result != Z_OK || inflateReset(&Z) != Z_OK) return false;
  if (!job.Dictionary.empty() &&
      inflateSetDictionary(&Z, job.Dictionary.data(), static_cast<uInt>(job.Dictionary.size())) != Z_OK)
    return false;
  // A piece as large as the largest block seen, up to 64 KiB: small files
  // need little.
  const size_t pieceSize = std::clamp<size_t>(job.InputSize, 1, kCheckPiece);
  if (PieceSize < pieceSize) {
    Piece = std::make_unique_for_overwrite<uint8_t[]>(pieceSize);
    PieceSize = pieceSize;
  }
  Z.next_in = job.Output.get();
  Z.avail_in = static_cast<uInt>(job.OutputSize);
  size_t matched = 0;
  int rc = Z_OK;
  while (true) {
    Z.next_out = Piece.get();
    Z.avail_out = static_cast<uInt>(PieceSize);
    rc = inflate(&Z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
    const size_t produced = PieceSize - Z.avail_out;
    if (produced > job.InputSize - matched ||
        !std::equal(Piece.get(), Piece.get() + produced, job.Input.get() + matched))
      return false;
    matched += produced;
    if (rc == Z_STREAM_END || (Z.avail_in == 0 && produced < PieceSize)) break;
    if (rc == Z_BUF_ERROR && produced == 0) break;
  }
  // Every byte came back, and only the last block ends the stream.
  return matched == job.InputSize && Z.avail_in == 0 && (rc == Z_STREAM_END) == job.Last;
}

void CompressBlock(TZABlockJob& job) {
  TZACrc32 crc;
  crc.Update(job.Input.get(), job.InputSize);
  job.Crc = crc.Value();
  job.OutputSize = 0;
  job.Failed = true;
  job.Mismatch = false;
  TZADeflateStream stream(std::clamp(job.Level, 1, 9));
  if (!stream.Ok()) return;
  z_stream& z = stream.Stream();
  if (!job.Dictionary.empty() &&
      deflateSetDictionary(&z, job.Dictionary.data(), static_cast<uInt>(job.Dictionary.size())) != Z_OK)
    return;
  const int flush = job.Last ? Z_FINISH : Z_SYNC_FLUSH;
  z.next_in = job.Input.get();
  z.avail_in = static_cast<uInt>(job.InputSize);
  const size_t room = BlockOutputRoom(job.InputSize);
  if (job.OutputCapacity < room) {
    job.Output = std::make_unique_for_overwrite<uint8_t[]>(room);
    job.OutputCapacity = room;
  }
  while (true) {
    z.next_out = job.Output.get() + job.OutputSize;
    z.avail_out = static_cast<uInt>(job.OutputCapacity - job.OutputSize);
    const int rc = deflate(&z, flush);
    job.OutputSize = job.OutputCapacity - z.avail_out;
    if (rc < 0 && rc != Z_BUF_ERROR) return;
    if (job.Last ? rc == Z_STREAM_END : (z.avail_out > 0 && z.avail_in == 0)) break;
    if (rc == Z_BUF_ERROR && z.avail_out > 0) return;
    // Incompressible data can outgrow the room: deflate goes on in more.
    auto larger = std::make_unique_for_overwrite<uint8_t[]>(job.OutputCapacity + kMoreOutput);
    std::copy(job.Output.get(), job.Output.get() + job.OutputSize, larger.get());
    job.Output = std::move(larger);
    job.OutputCapacity += kMoreOutput;
  }
  if (job.CheckOutput) {
    if (!job.Check) job.Check = std::make_unique<TZAInflateCheck>();
    job.Mismatch = !job.Check->InflatesBack(job);
    if (job.Mismatch) return;
  }
  TZACrc32 outputCrc;
  outputCrc.Update(job.Output.get(), job.OutputSize);
  job.OutputCrc = outputCrc.Value();
  job.Failed = false;
}

void ReserveBlockInput(TZABlockJob& job, size_t size) {
  if (job.InputCapacity < size) {
    job.Input = std::make_unique_for_overwrite<uint8_t[]>(size);
    job.InputCapacity = size;
  }
}

TZAWorkerPool::TZAWorkerPool(unsigned threads) : Count(std::max(1u, threads)) {
  if (Count == 1) return;
  Workers.reserve(Count);
  for (unsigned i = 0; i < Count; ++i) Workers.emplace_back([this] { Work(); });
}

TZAWorkerPool::~TZAWorkerPool() {
  {
    std::lock_guard<std::mutex> guard(Lock);
    Stopping = true;
  }
  HasWork.notify_all();
  for (std::thread& worker : Workers) worker.join();
}

void TZAWorkerPool::Submit(TJob job, bool& done) {
  if (Workers.empty()) {
    job();
    done = true;
    return;
  }
  {
    std::lock_guard<std::mutex> guard(Lock);
    done = false;
    Queue.emplace_back(std::move(job), &done);
  }
  HasWork.notify_one();
}

void TZAWorkerPool::Wait(const bool& done) {
  if (Workers.empty()) return;
  std::unique_lock<std::mutex> guard(Lock);
  Finished.wait(guard, [&] { return done; });
}

void TZAWorkerPool::Work() {
  std::unique_lock<std::mutex> guard(Lock);
  while (true) {
    HasWork.wait(guard, [this] { return Stopping || !Queue.empty(); });
    // Queued jobs still run when stopping: their owners wait for them.
    if (Queue.empty()) return;
    auto [job, done] = std::move(Queue.front());
    Queue.pop_front();
    guard.unlock();
    job();
    job = nullptr;
    guard.lock();
    *done = true;
    Finished.notify_all();
  }
}

unsigned DefaultWriterThreads() {
  // The cores this process may run on (a taskset or a container's share),
  // not all the machine has.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace arkwell::archive
