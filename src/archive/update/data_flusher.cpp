// Background flushes of a file's data.

#include "archive/update/data_flusher.h"

#include <unistd.h>

#include <cerrno>

namespace arkwell::archive {

TZADataFlusher::TZADataFlusher(int fd) : Fd(fd), Worker([this] { Run(); }) {}

TZADataFlusher::~TZADataFlusher() {
  {
    std::lock_guard<std::mutex> guard(Lock);
    Stopping = true;
  }
  Changed.notify_all();
  Worker.join();
}

void TZADataFlusher::Request() {
  {
    std::lock_guard<std::mutex> guard(Lock);
    Wanted = true;
  }
  Changed.notify_all();
}

int TZADataFlusher::Finish() {
  std::unique_lock<std::mutex> guard(Lock);
  // A flush asked for still runs here first: one that started only after
  // this returned could take an error away from the caller's own flush.
  Changed.wait(guard, [this] { return !Wanted && !Flushing; });
  return Error;
}

void TZADataFlusher::Run() {
  std::unique_lock<std::mutex> guard(Lock);
  while (true) {
    Changed.wait(guard, [this] { return Stopping || Wanted; });
    if (Stopping) return;
    Wanted = false;
    Flushing = true;
    guard.unlock();
    int error = 0;
    while (::fdatasync(Fd) != 0) {
      if (errno == EINTR) continue;
      // A file that cannot be flushed at all (a pipe, a special file
      // system) is no error, as in the final flush.
      if (errno != EINVAL && errno != EROFS) error = errno;
      break;
    }
    guard.lock();
    if (Error == 0) Error = error;
    Flushing = false;
    Changed.notify_all();
  }
}

}  // namespace arkwell::archive
