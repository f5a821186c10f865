#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace arkwell::archive {

// Puts a file's data on the disk in the background (fdatasync on a thread of
// its own) each time it is asked to, while the writer goes on. A virtual
// disk in particular makes the host write everything since the last flush
// when it is told to flush, so that a single flush at the end of a large
// archive waits for all of it; flushed along the way, the final one has
// only the last part left. What the background flushes meet (an I/O error)
// is kept and told by Finish(): the system reports such an error to one
// flush only, which might be this thread's rather than the final one.
class TZADataFlusher {
 public:
  explicit TZADataFlusher(int fd);
  ~TZADataFlusher();
  TZADataFlusher(const TZADataFlusher&) = delete;
  TZADataFlusher& operator=(const TZADataFlusher&) = delete;

  // Flushes what is written by now, soon; a request while one is running
  // makes one more after it.
  void Request();
  // Waits until the flushes asked for have run; returns the first error
  // (errno) any flush met, or 0.
  int Finish();

 private:
  void Run();

  int Fd;
  std::mutex Lock;
  std::condition_variable Changed;
  bool Wanted = false;
  bool Flushing = false;
  bool Stopping = false;
  int Error = 0;
  std::thread Worker;  // last: starts once the rest is set up
};

}  // namespace arkwell::archive
