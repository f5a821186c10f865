/*
 * Reads a trust file as lines, dropping a trailing carriage return from each, and rewrites it
 * whole: the text goes to path + ".new" (created or truncated, mode 0600), is flushed with fsync
 * and only then renamed over the file. On any failure the temporary file is unlinked and the first
 * errno met is returned in `error`.
 */
#include "remote/trust_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace arkwell::remote {

std::vector<std::string> ReadTrustLines(const std::string& path) {
  std::vector<std::string> lines;
  // A missing or unreadable file gives an empty list, the same as an empty file.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool WriteTrustLines(const std::string& path, const std::vector<std::string>& lines, int& error) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  const std::string temporary = path + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
    return false;
  }
  size_t done = 0;
  int failure = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that returns zero bytes without an errno is reported as ENOSPC.
      failure = put < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(put);
  }
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    error = failure;
    return false;
  }
  return true;
}

}  // namespace arkwell::remote
