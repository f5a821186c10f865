#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/update/archive_file.h"
#include "archive/write/deflate_workers.h"

namespace arkwell::archive {

// An item of a folder as the search sees it.
struct TListed {
  std::string Name;
  bool IsFolder = false;
  // A regular file (or a link to one). Every other item that is no folder
  // (a link that leads nowhere, a FIFO, a socket, a device) is found too:
  // the writer leaves it out and says why.
  bool Regular = false;
  uint32_t Attr = 0;
  uint64_t Size = 0;
  int64_t ModifyTime = 0;
  bool TimeKnown = false;
  uint64_t Device = 0;
  uint64_t Inode = 0;
};

// Looks an item up by path (relative to `dirFd`, or AT_FDCWD); false when it
// does not exist. A link whose target cannot be reached exists with
// attributes it cannot tell (Unreadable).
bool Inspect(int dirFd, const char* path, const std::string& name, TListed& out);

// The entries of a folder sorted by name (listing order is not stable); a
// folder that cannot be listed gives none and its errno.
std::vector<TListed> ListFolder(const std::string& folder, int& error);

// Files looked up relative to the folder of the last one: a path is walked
// name by name on every call, and the writer and the workers take files
// folder by folder, so the folder is opened once (O_PATH) for the rest of
// its files. The first file of a folder goes by its full path: in a tree of
// one file per folder, opening each folder would only add two calls per file.
class TZAFolderHandle {
 public:
  // stat() and open() of a full path; they fall back to the path itself
  // when its folder cannot be opened.
  int Stat(const std::string& path, struct stat& st);
  int Open(const std::string& path, int flags);

 private:
  // The folder's descriptor (or AT_FDCWD) and the name within it.
  int At(const std::string& path, const char*& name);

  std::string Folder;  // the folder of the last file (empty: none yet)
  bool Tried = false;  // whether it was opened
  TZAFile Dir;         // open on it, or closed when it could not be opened
};

// Folders listed ahead at a time.
inline constexpr size_t kFoldersAhead = 16;

// Lists, on the worker threads, the folders the search is about to enter,
// while it still takes in the items of the folder before them: on many
// small folders the looking-up of every item is most of the search. The
// search asks for each folder in turn; a folder that no worker has started
// yet is listed on the spot by the search itself, so waiting never costs
// more than listing. At most `limit` folders are listed ahead at a time.
// Without workers (one thread) nothing is listed ahead.
class TZAFolderPrefetch {
 public:
  TZAFolderPrefetch(TZAWorkerPool* pool, size_t limit);
  ~TZAFolderPrefetch();
  TZAFolderPrefetch(const TZAFolderPrefetch&) = delete;
  TZAFolderPrefetch& operator=(const TZAFolderPrefetch&) = delete;

  // The subfolders of the folder just listed, in the order the search will
  // enter them; they are listed before the folders offered earlier.
  void Offer(const std::vector<std::string>& folders);
  // The folder's listing, as ListFolder gives it.
  std::vector<TListed> Take(const std::string& folder, int& error);
  // The search is done with these folders, offered together: what was not
  // taken is let go.
  void Forget(const std::vector<std::string>& folders);
  // Whether folders are listed ahead at all (not with one thread).
  bool ListsAhead() const { return Pool != nullptr; }

 private:
  struct TJob {
    std::string Folder;
    std::atomic<bool> Claimed{false};  // by a worker or by Take, whoever comes first
    std::atomic<bool> Finished{false};  // the worker is past it (Done follows at once)
    std::vector<TListed> Items;
    int Error = 0;
    bool Done = false;  // guarded by the pool's lock
  };
  void Fill();
  // A job the search no longer wants stays alive until its worker is past it.
  void Abandon(std::unique_ptr<TJob> job);

  TZAWorkerPool* Pool;
  size_t Limit;
  std::deque<std::string> Wanted;  // offered, not yet handed to a worker
  std::unordered_map<std::string, std::unique_ptr<TJob>> Running;
  std::vector<std::unique_ptr<TJob>> Abandoned;
};

}  // namespace arkwell::archive
