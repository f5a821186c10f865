#include "image_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "disc/file_handle.h"

namespace arkwell::iso {

namespace {

// Blocks gathered per write call: fewer system calls for big images.
constexpr std::size_t kBlocksPerWrite = 16;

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
  std::vector<std::uint8_t> buffer(kBlocksPerWrite * disc::kImageBlockSize);
  bool done = false;
  while (!done) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
      const disc::TBytes block(buffer.data() + filled, disc::kImageBlockSize);
      const disc::TImageStream::TResult result = stream.NextBlock(block);
      if (result == disc::TImageStream::TResult::Failed) {
        outcome.SourceFailed = true;
        break;
      }
      if (result == disc::TImageStream::TResult::End) {
        done = true;
        break;
      }
      filled += disc::kImageBlockSize;
    }
    if (outcome.SourceFailed) break;
    if (!WriteAll(file.Get(), buffer.data(), filled)) {
      outcome.Message = SystemError("cannot write " + temp);
      break;
    }
  }

  if (done) {
    // mkstemp creates the file private; an image is an ordinary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(file.Get(), 0666 & ~mask) != 0) outcome.Message = SystemError("cannot set mode");
    else if (!file.Close()) outcome.Message = SystemError("cannot write " + temp);
    else if (::rename(temp.c_str(), path.c_str()) != 0) outcome.Message = SystemError("cannot create " + path);
    else outcome.Ok = true;
  }
  if (!outcome.Ok) ::unlink(temp.c_str());
  return outcome;
}

}  // namespace arkwell::iso
