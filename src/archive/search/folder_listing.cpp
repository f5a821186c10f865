// How the search lists a folder, and folders listed ahead on the workers.

#include "archive/search/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "archive/za_types.h"

namespace arkwell::archive {

namespace {

// Deleter for the DIR stream, so it is closed on every return from ListFolder; a null stream is
// skipped.
struct DirCloser {
  void operator()(DIR* d) const {
    if (d) closedir(d);
  }
};

// Windows-style attributes of a file system item.
uint32_t AttributesOf(const struct stat& st, const std::string& name) {
  // Example: ".profile" with mode 0444 gets Archive|ReadOnly|Hidden, and a writable folder "src"
  // gets just Directory.
  uint32_t attr = S_ISDIR(st.st_mode) ? za_attr::Directory : za_attr::Archive;
  if (!(st.st_mode & S_IWUSR)) attr |= za_attr::ReadOnly;
  if (!name.empty() && name.front() == '.') attr |= za_attr::Hidden;
  return attr;
}

}  // namespace

// The first fstatat follows links, so a link to a file reports its target's size and time. Device
// and Inode name the target, which the walk uses to enter each folder once.
bool Inspect(int dirFd, const char* path, const std::string& name, TListed& out) {
  struct stat st {};
  out.Name = name;
  if (::fstatat(dirFd, path, &st, 0) == 0) {
    out.IsFolder = S_ISDIR(st.st_mode);
    out.Regular = S_ISREG(st.st_mode);
    out.Attr = AttributesOf(st, name);
    out.Size = out.IsFolder ? 0 : static_cast<uint64_t>(st.st_size);
    out.ModifyTime = static_cast<int64_t>(st.st_mtime);
    out.TimeKnown = true;
    out.Device = static_cast<uint64_t>(st.st_dev);
    out.Inode = static_cast<uint64_t>(st.st_ino);
    return true;
  }
  // Only a link that leads nowhere gets this far: it is found, neither folder nor regular,
  // Unreadable, with no time. Size, Device and Inode are left as out held them.
  if (::fstatat(dirFd, path, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    out.IsFolder = false;
    out.Regular = false;
    out.Attr = za_attr::Unreadable;
    out.TimeKnown = false;
    return true;
  }
  // Neither lookup worked, for example because the entry vanished after it was listed; callers
  // leave it out.
  return false;
}

std::vector<TListed> ListFolder(const std::string& folder, int& error) {
  std::vector<TListed> items;
  const char* path = folder.empty() ? "/" : folder.c_str();
#ifdef __linux__
  // The folder's entries straight from the kernel: the library's reader
  // would look at the folder once more to size its buffer, one more call
  // for every folder of the tree.
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // On failure the result is empty with errno; on success error is 0 even if a later getdents64
  // call fails, and what was read by then is kept.
  error = fd >= 0 ? 0 : errno;
  if (fd < 0) return items;
  struct Closer {
    int Fd;
    ~Closer() { ::close(Fd); }
  } closer{fd};
  // Aligned for the 64-bit fields of the dirent64 records the kernel writes into it.
  alignas(8) char buffer[32768];
  while (true) {
    const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      // Advances by d_reclen before any continue, so skipped "." and ".." still move the cursor.
      at += entry->d_reclen;
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      TListed item;
      // Looked up relative to the folder's descriptor, so only the name is resolved, not the whole
      // path.
      if (Inspect(fd, name.c_str(), name, item)) items.push_back(std::move(item));
    }
  }
#else
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path));
  error = dir ? 0 : errno;
  if (!dir) return items;
  const int fd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    TListed item;
    if (Inspect(fd, name.c_str(), name, item)) items.push_back(std::move(item));
  }
#endif
  // Sorted by bytewise name, so the order no longer depends on the file system.
  std::sort(items.begin(), items.end(), [](const TListed& a, const TListed& b) { return a.Name < b.Name; });
  return items;
}

// Example: "/a/b/c.txt" gives slash 4 and name "c.txt". If Folder is not "/a/b", it becomes "/a/b"
// and the full path is used. The next "/a/b/d.txt" opens the folder once (O_PATH) and answers with
// its descriptor and "d.txt". A path without "/" or with only the leading one uses AT_FDCWD.
int TZAFolderHandle::At(const std::string& path, const char*& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) {
    name = path.c_str();
    return AT_FDCWD;
  }
  name = path.c_str() + slash + 1;
  if (Folder.size() != slash || path.compare(0, slash, Folder) != 0) {
    Folder.assign(path, 0, slash);
    Dir = TZAFile();
    Tried = false;
    name = path.c_str();
    return AT_FDCWD;
  }
  // Tried makes a folder that cannot be opened be tried once only; its later files go by full
  // path.
  if (!Tried) {
    Tried = true;
    int error = 0;
    Dir = TZAFile::Open(Folder, O_PATH | O_DIRECTORY, error);
  }
  if (Dir.IsOpen()) return Dir.Descriptor();
  name = path.c_str();
  return AT_FDCWD;
}

int TZAFolderHandle::Stat(const std::string& path, struct stat& st) {
  const char* name = nullptr;
  const int at = At(path, name);
  return ::fstatat(at, name, &st, 0);
}

int TZAFolderHandle::Open(const std::string& path, int flags) {
  const char* name = nullptr;
  const int at = At(path, name);
  return ::openat(at, name, flags);
}

// A null pool or a single thread leaves Pool null, and every Take then lists on the spot. Limit is
// at least 1 so a walk can list something.
TZAFolderPrefetch::TZAFolderPrefetch(TZAWorkerPool* pool, size_t limit,
                                     std::function<bool(const std::string&)> enters, size_t itemLimit)
    : Pool(pool && pool->Threads() > 1 ? pool : nullptr),
      Limit(std::max<size_t>(limit, 1)),
      ItemLimit(itemLimit),
      Enters(std::move(enters)) {}

// Stopping ends the running walk after its current folder; waiting on WalkEnded keeps its job from
// touching freed members.
TZAFolderPrefetch::~TZAFolderPrefetch() {
  if (!Pool) return;
  {
    std::lock_guard<std::mutex> guard(Lock);
    Stopping = true;
  }
  Pool->Wait(WalkEnded);
}

// Pushes to the front from the back, so the folders come first in the given order. Example: Order
// [x] with [a,b] becomes [a,b,x]. A folder already Listing or Listed is not queued again, and an
// older entry of a re-wanted one is passed over later.
void TZAFolderPrefetch::Want(const std::vector<std::string>& folders) {
  for (size_t i = folders.size(); i-- > 0;) {
    auto [at, added] = Folders.try_emplace(folders[i]);
    if (added || at->second.State == TState::Wanted) Order.push_front(folders[i]);
  }
}

void TZAFolderPrefetch::Offer(const std::vector<std::string>& folders) {
  if (!Pool || folders.empty()) return;
  std::lock_guard<std::mutex> guard(Lock);
  Want(folders);
  WalkOn();
}

void TZAFolderPrefetch::WalkOn() {
  // Restarts only once half the room is free. With Limit 64, a walk that stopped at 64 ready
  // starts again at 32, not after every folder taken.
  if (Walking || Stopping || Order.empty() || Ready > Limit / 2 || ReadyItems > ItemLimit / 2) return;
  Walking = true;
  // The last walk has said it ends; its thread is about to be past it.
  Pool->Wait(WalkEnded);
  // Before the compression queued: the search waits for folders, not for those.
  Pool->Submit([this] { Walk(); }, WalkEnded, true);
}

// Pops entries until one is still Wanted, dropping stale ones. It marks the folder Listing before
// unlocking, so Take waits or works alongside rather than listing it twice.
bool TZAFolderPrefetch::ListNext(std::unique_lock<std::mutex>& guard) {
  auto at = Folders.end();
  while (!Order.empty() && at == Folders.end()) {
    at = Folders.find(Order.front());
    Order.pop_front();
    if (at != Folders.end() && at->second.State != TState::Wanted) at = Folders.end();
  }
  if (at == Folders.end()) return false;
  at->second.State = TState::Listing;
  const std::string folder = at->first;
  guard.unlock();
  int error = 0;
  std::vector<TListed> items = ListFolder(folder, error);
  guard.lock();
  // Looked up again by name, since the map may have changed while unlocked.
  at = Folders.find(folder);
  // Let go while it was listed: the search is past it.
  if (at == Folders.end() || at->second.State == TState::Listed) return true;
  at->second.State = TState::Listed;
  at->second.Error = error;
  ++Ready;
  ReadyItems += items.size();
  std::vector<std::string> wanted;
  if (Enters) {
    for (const TListed& item : items) {
      // Keyed by device and inode, so a folder reached again through a link is entered once.
      if (!item.IsFolder || !Expanded.insert({item.Device, item.Inode}).second) continue;
      std::string sub = folder + item.Name + "/";
      if (Enters(sub)) wanted.push_back(std::move(sub));
    }
  }
  at->second.Items = std::move(items);
  // The subfolders go ahead of the siblings wanted before, which makes the walk depth first like
  // the search.
  Want(wanted);
  if (SearchWaits) Listed.notify_one();
  return true;
}

void TZAFolderPrefetch::Walk() {
  std::unique_lock<std::mutex> guard(Lock);
  // The walk stops at the full Limit, while WalkOn restarts it at half; ListNext does the work of
  // the loop.
  while (!Stopping && Ready < Limit && ReadyItems < ItemLimit && ListNext(guard)) {
  }
  // Reset under Lock, so a WalkOn that sees false may start the next walk.
  Walking = false;
}

std::vector<TListed> TZAFolderPrefetch::Take(const std::string& folder, int& error) {
  if (!Pool) return ListFolder(folder, error);
  std::unique_lock<std::mutex> guard(Lock);
  auto at = Folders.find(folder);
  // The walk is at this very folder: rather than wait, the search lists the
  // next one wanted meanwhile, so that neither lists in step behind the other.
  while (at != Folders.end() && at->second.State == TState::Listing) {
    // Sleeps only when nothing else is wanted; the predicate looks the folder up again because the
    // map changes meanwhile.
    if (!ListNext(guard)) {
      SearchWaits = true;
      Listed.wait(guard, [&] {
        at = Folders.find(folder);
        return at == Folders.end() || at->second.State != TState::Listing;
      });
      SearchWaits = false;
    }
    at = Folders.find(folder);
  }
  if (at != Folders.end() && at->second.State == TState::Listed) {
    error = at->second.Error;
    std::vector<TListed> items = Drop(at);
    WalkOn();
    return items;
  }
  // Not come to yet: listing it here is quicker than waiting, and the walk
  // goes on with the folders after it.
  if (at != Folders.end()) Drop(at);
  WalkOn();
  guard.unlock();
  return ListFolder(folder, error);
}

// Only Listed folders were counted in Ready and ReadyItems, so only they are taken off. Erasing
// invalidates at.
std::vector<TListed> TZAFolderPrefetch::Drop(std::map<std::string, TFolder>::iterator at) {
  std::vector<TListed> items = std::move(at->second.Items);
  if (at->second.State == TState::Listed) {
    --Ready;
    ReadyItems -= items.size();
  }
  Folders.erase(at);
  return items;
}

void TZAFolderPrefetch::Forget(const std::vector<std::string>& folders) {
  if (!Pool || folders.empty()) return;
  std::lock_guard<std::mutex> guard(Lock);
  for (const std::string& folder : folders) {
    // Drops every path that begins with the folder's string, the folder included; a folder being
    // listed then has its result discarded by ListNext.
    auto at = Folders.lower_bound(folder);
    while (at != Folders.end() && at->first.starts_with(folder)) Drop(at++);
  }
  WalkOn();
}

}  // namespace arkwell::archive
