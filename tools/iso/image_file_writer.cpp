#include "image_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "disc/file_handle.h"

namespace arkwell::iso {

namespace {

// Blocks gathered per write call: fewer system calls for big images.
constexpr std::size_t kBlocksPerChunk = 16;
// Chunks read ahead of the writer (32 MiB, the burner's default cache).
constexpr std::size_t kChunksAhead = 32;

struct TChunk {
  std::vector<std::uint8_t> Bytes;
  std::size_t Filled = 0;
};

// The read-ahead: a thread pulls blocks from the stream into chunks while the
// caller writes the chunks already read, as a burn's cache does for the recorder.
class TReadAhead {
 public:
  explicit TReadAhead(disc::TImageStream& stream)
      : Stream(stream), Reader([this](std::stop_token stop) { Read(stop); }) {}
  ~TReadAhead() {
    Reader.request_stop();
    ChunkReady.notify_all();
  }

  // The next chunk; false when the stream has ended or failed. The chunk
  // handed in before goes back to the reader for reuse.
  bool Next(TChunk& chunk) {
    std::unique_lock lock(Mutex);
    if (!chunk.Bytes.empty()) Spare.push_back(std::move(chunk.Bytes));
    ChunkReady.wait(lock, [this] { return !Chunks.empty() || Finished; });
    if (Chunks.empty()) return false;
    chunk = std::move(Chunks.front());
    Chunks.pop_front();
    RoomMade.notify_one();
    return true;
  }
  bool Failed() {
    std::lock_guard lock(Mutex);
    return ReadFailed;
  }

 private:
  void Read(std::stop_token stop) {
    bool done = false;
    while (!done && !stop.stop_requested()) {
      TChunk chunk;
      {
        std::lock_guard lock(Mutex);
        if (!Spare.empty()) {
          chunk.Bytes = std::move(Spare.back());
          Spare.pop_back();
        }
      }
      // Every block of a chunk is filled before it is written: no need to clear it.
      if (chunk.Bytes.empty()) chunk.Bytes.resize(kBlocksPerChunk * disc::kImageBlockSize);
      while (chunk.Filled < chunk.Bytes.size()) {
        const arkwell::TBytes block(chunk.Bytes.data() + chunk.Filled, disc::kImageBlockSize);
        const disc::TImageStream::TResult result = Stream.NextBlock(block);
        if (result != disc::TImageStream::TResult::Block) {
          done = true;
          if (result == disc::TImageStream::TResult::Failed) {
            std::lock_guard lock(Mutex);
            ReadFailed = true;
          }
          break;
        }
        chunk.Filled += disc::kImageBlockSize;
      }
      std::unique_lock lock(Mutex);
      if (chunk.Filled > 0 && !ReadFailed) {
        RoomMade.wait(lock, stop, [this] { return Chunks.size() < kChunksAhead; });
        Chunks.push_back(std::move(chunk));
        ChunkReady.notify_one();
      }
    }
    std::lock_guard lock(Mutex);
    Finished = true;
    ChunkReady.notify_all();
  }

  disc::TImageStream& Stream;
  std::mutex Mutex;
  std::condition_variable_any ChunkReady;
  std::condition_variable_any RoomMade;
  std::deque<TChunk> Chunks;
  std::vector<std::vector<std::uint8_t>> Spare;
  bool Finished = false;
  bool ReadFailed = false;
  std::jthread Reader;  // last: it starts once everything it uses exists
};

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

TWriteOutcome WriteImageFile(disc::TImageStream& stream, const std::string& path) {
  std::string temp = path + ".XXXXXX";
  disc::TFileHandle file(::mkstemp(temp.data()));
  if (!file.Valid()) return {false, false, SystemError("cannot create " + temp)};

  TWriteOutcome outcome;
  bool written = true;
  {
    TReadAhead read_ahead(stream);
    TChunk chunk;
    while (read_ahead.Next(chunk)) {
      if (!WriteAll(file.Get(), chunk.Bytes.data(), chunk.Filled)) {
        outcome.Message = SystemError("cannot write " + temp);
        written = false;
        break;
      }
    }
    // Leaving the scope stops the reader (it may wait for room in the queue).
    if (written) outcome.SourceFailed = read_ahead.Failed();
  }

  if (written && !outcome.SourceFailed) {
    // mkstemp creates the file private; an image is an ordinary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(file.Get(), 0666 & ~mask) != 0)
      outcome.Message = SystemError("cannot set mode");
    else if (!file.Close())
      outcome.Message = SystemError("cannot write " + temp);
    else if (::rename(temp.c_str(), path.c_str()) != 0)
      outcome.Message = SystemError("cannot create " + path);
    else
      outcome.Ok = true;
  }
  if (!outcome.Ok) ::unlink(temp.c_str());
  return outcome;
}

}  // namespace arkwell::iso
