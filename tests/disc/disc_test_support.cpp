/*
 * Implements the disc tests' helpers on POSIX calls: a temporary folder deleted with its contents,
 * reproducible test bytes, and whole-file read and write. It also runs a program with its output
 * captured, searches PATH, and drains a burner's image stream into a file or into memory. The two
 * image helpers share one loop shape. Each calls NextBlock until End or Failed and uses every
 * block at its full kImageBlockSize, so both produce the same bytes for the same burner and
 * placement.
 */
#include "disc_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace arkwell::disc::test {

// An unset or empty TMPDIR falls back to /tmp.
TTempDir::TTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/disc-test-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so the pattern string itself becomes the folder's path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TTempDir::~TTempDir() {
  std::error_code ignored;
  // The error code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  // The seed is multiplied and 1 is added, so seed 0 starts from state 1. Then three shift-xor
  // steps run per byte and the low 8 bits are kept, so the same size and seed always give the same
  // bytes.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return bytes;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // trunc replaces any earlier contents; a failed open or write throws.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file reads as empty, which callers compare against expected bytes.
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TProcessResult RunProgram(const std::vector<std::string>& argv) {
  TProcessResult result;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child the read end is closed and stdout and stderr both go to the write end. Stdin
  // comes from /dev/null, so a program that reads input gets end-of-file instead of waiting.
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // The parent closed its write end just before, so read returns 0 once the child side closes.
  // Output is drained before waitpid so a child that fills the pipe cannot stall both processes.
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.Output.append(buffer, n);
  }
  ::close(pipe_fds[0]);
  if (spawned != 0) return result;
  int status = 0;
  // waitpid is repeated until it reports the child's status.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  // A child ended by a signal leaves ExitStatus at -1.
  if (WIFEXITED(status)) result.ExitStatus = WEXITSTATUS(status);
  return result;
}

bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // Each ':'-separated entry is tried as entry/name with an execute-permission check. Using <=
  // lets the loop visit an empty entry after a trailing ':'.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool WriteImage(const TDiscBurner& burner, const std::string& path,
                const TSessionPlacement& placement) {
  // False when the stream cannot be opened, a block fails, or the file stream is in a failed state
  // at the end.
  std::unique_ptr<TImageStream> stream = burner.OpenImageStream(placement);
  if (!stream) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<std::uint8_t> block(kImageBlockSize);
  for (;;) {
    const TImageStream::TResult result = stream->NextBlock(block);
    if (result == TImageStream::TResult::End) break;
    if (result == TImageStream::TResult::Failed) return false;
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size()));
  }
  return static_cast<bool>(out);
}

std::vector<std::uint8_t> ImageBytes(const TDiscBurner& burner,
                                     const TSessionPlacement& placement) {
  // The image grows by whole blocks, so its length is a multiple of kImageBlockSize; a failed
  // block discards everything collected.
  std::unique_ptr<TImageStream> stream = burner.OpenImageStream(placement);
  if (!stream) return {};
  std::vector<std::uint8_t> image;
  std::vector<std::uint8_t> block(kImageBlockSize);
  for (;;) {
    const TImageStream::TResult result = stream->NextBlock(block);
    if (result == TImageStream::TResult::End) return image;
    if (result == TImageStream::TResult::Failed) return {};
    image.insert(image.end(), block.begin(), block.end());
  }
}

std::string IsoTool() { return ARKWELL_ISO_TOOL; }

}  // namespace arkwell::disc::test
