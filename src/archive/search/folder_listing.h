#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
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

// Folders listed ahead at most (and not yet taken by the search), and the
// items in them.
inline constexpr size_t kFoldersAhead = 64;
inline constexpr size_t kItemsAhead = 16384;

// Lists, on a worker thread, the folders the search is about to enter while
// it still takes in the items of those before them: on many small folders
// the looking-up of every item is most of the search. The worker walks the
// tree ahead in the search's own order (depth first, by name), going on into
// the subfolders of each folder it lists that the search will enter too, so
// that it keeps going without the search handing it every folder. The search
// asks for each folder in turn; one the worker has not come to yet is listed
// on the spot by the search itself, so waiting never costs more than listing,
// and the worker goes on with the next. Without workers (one thread) nothing
// is listed ahead.
class TZAFolderPrefetch {
 public:
  // `enters` tells whether the search goes into a subfolder (its path, which
  // ends in "/") of a folder it has listed; it is called on any thread, with
  // the prefetch's lock held, and without it only folders offered are listed
  // ahead.
  TZAFolderPrefetch(TZAWorkerPool* pool, size_t limit, std::function<bool(const std::string&)> enters = {},
                    size_t itemLimit = kItemsAhead);
  ~TZAFolderPrefetch();
  TZAFolderPrefetch(const TZAFolderPrefetch&) = delete;
  TZAFolderPrefetch& operator=(const TZAFolderPrefetch&) = delete;

  // The subfolders of the folder just listed, in the order the search will
  // enter them; they are listed before the folders wanted earlier.
  void Offer(const std::vector<std::string>& folders);
  // The folder's listing, as ListFolder gives it.
  std::vector<TListed> Take(const std::string& folder, int& error);
  // The search is done with these folders, offered together, and with all
  // below them: what was not taken is let go.
  void Forget(const std::vector<std::string>& folders);
  // Whether folders are listed ahead at all (not with one thread).
  bool ListsAhead() const { return Pool != nullptr; }

 private:
  enum class TState : uint8_t { Wanted, Listing, Listed };
  struct TFolder {
    TState State = TState::Wanted;
    std::vector<TListed> Items;
    int Error = 0;
  };
  // Lists the next folder wanted, and wants the subfolders the search will
  // enter; false when none is wanted. Called with Lock held, which it lets
  // go while it lists.
  bool ListNext(std::unique_lock<std::mutex>& guard);
  // The worker's walk: lists what is wanted until enough is listed ahead.
  void Walk();
  // Starts the walk again when there is room and something to list (under Lock).
  void WalkOn();
  // Puts folders first among those wanted, in the order given (under Lock).
  void Want(const std::vector<std::string>& folders);
  // Lets a folder go, giving back its listing (empty unless listed).
  std::vector<TListed> Drop(std::map<std::string, TFolder>::iterator at);

  TZAWorkerPool* Pool;
  size_t Limit;
  size_t ItemLimit;
  std::function<bool(const std::string&)> Enters;

  std::mutex Lock;
  std::condition_variable Listed;  // a folder the search waits for is listed
  // Folders wanted, being listed or listed and not yet taken, by path.
  std::map<std::string, TFolder> Folders;
  // Those wanted, next first; a path no longer wanted is passed over.
  std::deque<std::string> Order;
  // Folders whose subfolders the walk has wanted: a link back up the tree
  // is not walked round and round.
  std::set<std::pair<uint64_t, uint64_t>> Expanded;
  size_t Ready = 0;       // folders listed and not taken
  size_t ReadyItems = 0;  // the items in them
  bool Walking = false;
  bool Stopping = false;
  bool SearchWaits = false;
  bool WalkEnded = true;  // the pool's flag for the walk's job
};

}  // namespace arkwell::archive
