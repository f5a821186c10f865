// Worker threads of the entry writer and the compression of one read block.

#include "archive/write/deflate_workers.h"

#include <isa-l/igzip_lib.h>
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

namespace {

// Grows the job's output by a piece, keeping what it holds.
void GrowBlockOutput(TZABlockJob& job) {
  auto larger = std::make_unique_for_overwrite<uint8_t[]>(job.OutputCapacity + kMoreOutput);
  std::copy(job.Output.get(), job.Output.get() + job.OutputSize, larger.get());
  job.Output = std::move(larger);
  job.OutputCapacity += kMoreOutput;
}

// The fast levels on ISA-L. A whole entry in one block (the small files,
// most of a tree's entries) goes through its level 2 with the small level
// buffer (16 K symbols per deflate block), which reaches the size of the
// usual fastest deflate there at two thirds of level 3's time. Of an entry
// of several blocks, every other block goes through level 2 and the rest
// through level 3 with 8 K symbols per deflate block: level 2 alone is a
// third quicker on such data but comes out about 0.4 % larger than that
// size on binaries, level 3 about 1.2 % smaller, and one block in two
// keeps the whole below it while taking half the gain. Blocks are
// compressed afresh each, so the level may change from one to the next.
// Level 2 only when the stream could be placed at its home (see
// isal_stream_home.h: elsewhere it gives bytes that differ from one run to
// the next); otherwise every block goes through level 3.
struct TIsalSetting {
  uint32_t Level;
  size_t LevelBuffer;
};
constexpr TIsalSetting kIsalBlocks{3, ISAL_DEF_LVL3_REQ + ISAL_DEF_LVL3_TOKEN_SIZE * 8 * IGZIP_K};
constexpr TIsalSetting kIsalWhole{2, ISAL_DEF_LVL2_SMALL};
constexpr TIsalSetting kIsalQuickBlocks = kIsalWhole;

// Points the scratch's stream at the job at that setting, ready for a new stream.
void PrepareIsalStream(TZABlockJob& job, TZABlockScratch& scratch, const TIsalSetting& setting) {
  if (scratch.LevelBufferSize < setting.LevelBuffer) {
    scratch.LevelBuffer = std::make_unique_for_overwrite<uint8_t[]>(setting.LevelBuffer);
    scratch.LevelBufferSize = setting.LevelBuffer;
  }
  // ISA-L reads parts of its level buffer before it writes them: each
  // stream starts from a cleared one, or its bytes would depend on what the
  // worker compressed before.
  std::fill_n(scratch.LevelBuffer.get(), setting.LevelBuffer, uint8_t{0});
  isal_zstream& z = scratch.Stream();
  z.level = setting.Level;
  z.level_buf = scratch.LevelBuffer.get();
  z.level_buf_size = static_cast<uint32_t>(setting.LevelBuffer);
  z.gzip_flag = IGZIP_DEFLATE;
  z.next_in = job.Input.get();
  z.avail_in = static_cast<uint32_t>(job.InputSize);
}

// A whole entry in one block: ISA-L's stateless deflate works on the input
// in place, without the stream's own history copy. False when the output
// did not fit in the room given (the stream is used then).
bool IsalDeflateWhole(TZABlockJob& job, TZABlockScratch& scratch) {
  isal_zstream& z = scratch.Stream();
  isal_deflate_stateless_init(&z);
  PrepareIsalStream(job, scratch, scratch.Home.Stream() ? kIsalWhole : kIsalBlocks);
  z.flush = NO_FLUSH;
  z.end_of_stream = 1;
  z.next_out = job.Output.get();
  z.avail_out = static_cast<uint32_t>(job.OutputCapacity);
  if (isal_deflate_stateless(&z) != COMP_OK) return false;
  job.OutputSize = job.OutputCapacity - z.avail_out;
  return true;
}

// A new stream for each block, as with zlib, so that the bytes depend on the
// block alone.
bool IsalDeflateBlock(TZABlockJob& job) {
  if (!job.Scratch) job.Scratch = std::make_unique<TZABlockScratch>();
  TZABlockScratch& scratch = *job.Scratch;
  if (job.Last && job.Dictionary.empty() && IsalDeflateWhole(job, scratch)) return true;
  isal_zstream& z = scratch.Stream();
  isal_deflate_init(&z);
  const bool quick = scratch.Home.Stream() && job.Index % 2 == 1;
  PrepareIsalStream(job, scratch, quick ? kIsalQuickBlocks : kIsalBlocks);
  z.flush = job.Last ? NO_FLUSH : SYNC_FLUSH;
  z.end_of_stream = job.Last ? 1 : 0;
  if (!job.Dictionary.empty() &&
      isal_deflate_set_dict(&z, job.Dictionary.data(), static_cast<uint32_t>(job.Dictionary.size())) != COMP_OK)
    return false;
  job.OutputSize = 0;
  while (true) {
    z.next_out = job.Output.get() + job.OutputSize;
    z.avail_out = static_cast<uint32_t>(job.OutputCapacity - job.OutputSize);
    if (isal_deflate(&z) != COMP_OK) return false;
    job.OutputSize = job.OutputCapacity - z.avail_out;
    // All input taken and, with room left over, all of it flushed: up to
    // the sync flush's empty stored block, or to the end of the stream.
    const bool flushed = job.Last ? z.internal_state.state == ZSTATE_END
                                  : z.avail_in == 0 && z.internal_state.state == ZSTATE_NEW_HDR;
    if (flushed) return true;
    // Incompressible data can outgrow the room: deflate goes on in more.
    if (z.avail_out == 0) GrowBlockOutput(job);
  }
}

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

TZABlockScratch::TZABlockScratch() {
  if (!Home.Stream()) OwnStream = std::make_unique<isal_zstream>();
}
TZABlockScratch::~TZABlockScratch() = default;

bool TZAInflateCheck::InflatesBack(const TZABlockJob& job) {
  if (!Inflater.Reset(job.Dictionary)) return false;
  // A piece as large as the largest block seen, up to 64 KiB: small files
  // need little.
  const size_t pieceSize = std::clamp<size_t>(job.InputSize, 1, kCheckPiece);
  if (PieceSize < pieceSize) {
    Piece = std::make_unique_for_overwrite<uint8_t[]>(pieceSize);
    PieceSize = pieceSize;
  }
  std::span<const uint8_t> in(job.Output.get(), job.OutputSize);
  size_t matched = 0;
  bool ended = false;
  while (true) {
    const TZARawInflater::TStep step = Inflater.Inflate(in, std::span<uint8_t>(Piece.get(), PieceSize));
    if (step.Damaged) return false;
    in = in.subspan(step.Used);
    if (step.Produced > job.InputSize - matched ||
        !std::equal(Piece.get(), Piece.get() + step.Produced, job.Input.get() + matched))
      return false;
    matched += step.Produced;
    ended = step.Ended;
    if (ended || (in.empty() && step.Produced < PieceSize)) break;
    if (step.Used == 0 && step.Produced == 0) break;
  }
  // Every byte came back, and only the last block ends the stream.
  return matched == job.InputSize && in.empty() && ended == job.Last;
}

namespace {
bool ZlibDeflateBlock(TZABlockJob& job);
}  // namespace

void CompressBlock(TZABlockJob& job) {
  TZACrc32 crc;
  crc.Update(job.Input.get(), job.InputSize);
  job.Crc = crc.Value();
  job.OutputSize = 0;
  job.Failed = true;
  job.Mismatch = false;
  const size_t room = BlockOutputRoom(job.InputSize);
  if (job.OutputCapacity < room) {
    job.Output = std::make_unique_for_overwrite<uint8_t[]>(room);
    job.OutputCapacity = room;
  }
  if (job.Level <= kLastIsalLevel) {
    if (!IsalDeflateBlock(job)) return;
  } else if (!ZlibDeflateBlock(job)) {
    return;
  }
  if (job.CheckOutput) {
    if (!job.Scratch) job.Scratch = std::make_unique<TZABlockScratch>();
    TZABlockScratch& scratch = *job.Scratch;
    if (!scratch.Check) scratch.Check = std::make_unique<TZAInflateCheck>();
    job.Mismatch = !scratch.Check->InflatesBack(job);
    if (job.Mismatch) return;
  }
  TZACrc32 outputCrc;
  outputCrc.Update(job.Output.get(), job.OutputSize);
  job.OutputCrc = outputCrc.Value();
  job.Failed = false;
}

namespace {

// The normal and maximum levels on zlib.
bool ZlibDeflateBlock(TZABlockJob& job) {
  TZADeflateStream stream(std::clamp(job.Level, 1, 9));
  if (!stream.Ok()) return false;
  z_stream& z = stream.Stream();
  if (!job.Dictionary.empty() &&
      deflateSetDictionary(&z, job.Dictionary.data(), static_cast<uInt>(job.Dictionary.size())) != Z_OK)
    return false;
  const int flush = job.Last ? Z_FINISH : Z_SYNC_FLUSH;
  z.next_in = job.Input.get();
  z.avail_in = static_cast<uInt>(job.InputSize);
  while (true) {
    z.next_out = job.Output.get() + job.OutputSize;
    z.avail_out = static_cast<uInt>(job.OutputCapacity - job.OutputSize);
    const int rc = deflate(&z, flush);
    job.OutputSize = job.OutputCapacity - z.avail_out;
    if (rc < 0 && rc != Z_BUF_ERROR) return false;
    if (job.Last ? rc == Z_STREAM_END : (z.avail_out > 0 && z.avail_in == 0)) return true;
    if (rc == Z_BUF_ERROR && z.avail_out > 0) return false;
    // Incompressible data can outgrow the room: deflate goes on in more.
    GrowBlockOutput(job);
  }
}

}  // namespace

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

void TZAWorkerPool::Submit(TJob job, bool& done, bool first) {
  if (Workers.empty()) {
    job();
    done = true;
    return;
  }
  {
    std::lock_guard<std::mutex> guard(Lock);
    done = false;
    if (first)
      Queue.emplace_front(std::move(job), &done);
    else
      Queue.emplace_back(std::move(job), &done);
  }
  HasWork.notify_one();
}

void TZAWorkerPool::Wait(const bool& done) {
  if (Workers.empty()) return;
  std::unique_lock<std::mutex> guard(Lock);
  if (done) return;
  WaitedFor.push_back(&done);
  Finished.wait(guard, [&] { return done; });
  WaitedFor.erase(std::find(WaitedFor.begin(), WaitedFor.end(), &done));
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
    // Only a thread that waits for this very job is woken: the writer waits
    // for one job at a time while thousands of others end.
    if (std::find(WaitedFor.begin(), WaitedFor.end(), done) != WaitedFor.end()) Finished.notify_all();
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
