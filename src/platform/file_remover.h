#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Removes files by name at once and gives their space back on a thread of
// its own. Freeing a large file is slow on some file systems (one that
// discards freed blocks takes about a second per gigabyte), and the caller
// is the window's thread: the name goes now, the blocks when the last
// descriptor of the file closes, which is done here in the background.
// The destructor waits until every removed file has been released.
class TFileRemover {
 public:
  TFileRemover() = default;
  ~TFileRemover();
  TFileRemover(const TFileRemover&) = delete;
  TFileRemover& operator=(const TFileRemover&) = delete;

  // Removes the name `path` (a link is removed, never what it leads to).
  // True when the name is gone; false (errno set) when it could not be
  // removed, which includes a path that did not exist.
  bool Remove(const QString& path);

 private:
  void Release();

  std::mutex Lock;
  std::condition_variable Wake;
  std::deque<int> Pending;  // descriptors of removed files, to be closed
  bool Stopping = false;
  std::thread Worker;  // started with the first large removal
};
