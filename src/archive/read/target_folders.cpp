/*
 * Keeps the restore's target folders as a tree of nodes in a deque indexed by TId, deduplicated by
 * root path and by parent-plus-name key. Each node is probed once when added (Look); a child of a
 * folder that is not present inherits its parent's state and reason. Create later makes missing
 * folders with mode 0700 and marks the ones it made, and Finish gives those their final mode and
 * time, deepest first. Open walks down from the root with openat and O_NOFOLLOW and keeps at most
 * 64 descriptors in an LRU cache under CacheLock; the node tables themselves take no lock.
 */
#include "archive/read/target_folders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/read/restore_texts.h"

namespace arkwell::archive {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr mode_t kWhileWriting = 0700;
constexpr mode_t kUsualFolderMode = 0755;

// The fixed four-byte prefix of the parent id means the same name under two parents never gives
// the same key.
std::string ChildKey(uint32_t parent, const std::string& name) {
  std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
  return key + name;
}

// Examples: "a" gives ".", "/a" gives "/", "x/y" gives "x", and "/" stays "/".
std::string ParentPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

TTargetFolders::TId TTargetFolders::Add(TNode node) {
  Nodes.push_back(std::move(node));
  return static_cast<TId>(Nodes.size() - 1);
}

TTargetFolders::TId TTargetFolders::Root(const std::string& path) {
  // An empty path is taken as the current folder.
  const std::string key = path.empty() ? "." : path;
  if (auto found = Roots.find(key); found != Roots.end()) return found->second;
  TNode node;
  node.Name = key;
  const TId id = Add(std::move(node));
  Roots.emplace(key, id);
  Look(id);
  return id;
}

TTargetFolders::TId TTargetFolders::Child(TId parent, const std::string& name) {
  const std::string key = ChildKey(parent, name);
  if (auto found = Children.find(key); found != Children.end()) return found->second;
  TNode node;
  node.Parent = parent;
  node.Name = name;
  node.Depth = Nodes[parent].Depth + 1;
  const TId id = Add(std::move(node));
  Children.emplace(key, id);
  Look(id);
  return id;
}

// Finds out what is there now, without changing anything.
void TTargetFolders::Look(TId id) {
  TNode& node = Nodes[id];
  if (node.Parent == kNoParent) {
    // A root is opened by its path with links followed; the descriptor is only a probe and
    // TOwnedFd closes it at once.
    const int fd = open(node.Name.c_str(), kFolderFlags);
    if (fd >= 0) {
      TOwnedFd owned(fd);
      node.State = TState::Present;
      return;
    }
    node.State = errno == ENOENT ? TState::Missing : TState::Blocked;
    if (node.State == TState::Blocked) node.Reason = restore_texts::SystemError(errno);
    return;
  }
  const TNode& parent = Nodes[node.Parent];
  // A missing or blocked parent decides the child without touching the disk.
  if (parent.State != TState::Present) {
    node.State = parent.State;
    node.Reason = parent.Reason;
    return;
  }
  int error = 0;
  const std::shared_ptr<const TOwnedFd> parentFd = Open(node.Parent, error);
  if (!parentFd) {
    node.State = TState::Blocked;
    node.Reason = restore_texts::SystemError(error);
    return;
  }
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW makes a link show up as S_ISLNK, so it is reported as kThroughLink instead
  // of being entered.
  if (fstatat(parentFd->Get(), node.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    node.State = errno == ENOENT ? TState::Missing : TState::Blocked;
    if (node.State == TState::Blocked) node.Reason = restore_texts::SystemError(errno);
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    node.State = TState::Present;
  } else {
    node.State = TState::Blocked;
    node.Reason = S_ISLNK(st.st_mode) ? restore_texts::kThroughLink : restore_texts::kFileInPath;
  }
}

std::string TTargetFolders::PathOf(TId id) const {
  const TNode& node = Nodes[id];
  if (node.Parent == kNoParent) return node.Name;
  std::string parent = PathOf(node.Parent);
  // The check avoids a double slash when the root is "/".
  if (parent.empty() || parent.back() != '/') parent += '/';
  return parent + node.Name;
}

std::shared_ptr<const TOwnedFd> TTargetFolders::Open(TId id, int& error) {
  {
    std::lock_guard lock(CacheLock);
    if (auto found = Cache.find(id); found != Cache.end()) {
      // A hit moves the id to the front of the LRU list. The shared_ptr keeps the descriptor open
      // for the caller even if a later eviction drops it from the cache.
      RecentlyUsed.splice(RecentlyUsed.begin(), RecentlyUsed, found->second.Place);
      return found->second.Fd;
    }
  }
  const TNode& node = Nodes[id];
  int fd = -1;
  if (node.Parent == kNoParent) {
    fd = open(node.Name.c_str(), kFolderFlags);
  } else {
    // Recursion opens and caches each ancestor on the way down from the root.
    const std::shared_ptr<const TOwnedFd> parent = Open(node.Parent, error);
    if (!parent) return nullptr;
    // A link put in place of a folder after the plan looked is not followed.
    fd = openat(parent->Get(), node.Name.c_str(), kFolderFlags | O_NOFOLLOW);
  }
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  auto opened = std::make_shared<const TOwnedFd>(fd);
  std::lock_guard lock(CacheLock);
  // When another thread inserted this id first, its descriptor is returned and ours closes when
  // `opened` goes away.
  if (auto found = Cache.find(id); found != Cache.end()) return found->second.Fd;  // another thread was quicker
  RecentlyUsed.push_front(id);
  Cache.emplace(id, TCached{opened, RecentlyUsed.begin()});
  while (Cache.size() > kOpenFolders) {
    // Eviction drops only the cache's reference; a descriptor still held by a caller stays open.
    Cache.erase(RecentlyUsed.back());
    RecentlyUsed.pop_back();
  }
  return opened;
}

std::string TTargetFolders::SpaceProbe(TId id) const {
  TId at = id;
  while (Nodes[at].State != TState::Present && Nodes[at].Parent != kNoParent) at = Nodes[at].Parent;
  if (Nodes[at].State == TState::Present) return PathOf(at);
  // A root that does not exist yet: the nearest folder above it that does.
  std::string path = Nodes[at].Name;
  struct stat st {};
  // Example: for a missing root "/mnt/new/deep" where only "/mnt" exists, "/mnt/new" fails stat
  // and "/mnt" succeeds, so "/mnt" is returned. The loop also stops at "/" or ".".
  do {
    path = ParentPath(path);
  } while (stat(path.c_str(), &st) != 0 && path != "/" && path != ".");
  return path;
}

int TTargetFolders::CreateRoot(TId id) {
  TNode& node = Nodes[id];
  // The user's own folder: made with its parents as a shell's mkdir -p would.
  std::vector<std::string> missing;
  // Collects the missing paths from the root upward until stat finds one that exists. Any stat
  // error other than ENOENT aborts before anything is made.
  for (std::string path = node.Name;; path = ParentPath(path)) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) break;
    if (errno != ENOENT) return errno;
    missing.push_back(path);
    if (path == "/" || path == ".") break;
  }
  // Creates the folders top-down. Only the root itself is marked Created; the folders above it are
  // remembered by path for Finish.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (mkdir(it->c_str(), kWhileWriting) != 0 && errno != EEXIST) return errno;
    if (*it == node.Name)
      node.Created = true;
    else
      CreatedAboveRoots.push_back(*it);
  }
  const int fd = open(node.Name.c_str(), kFolderFlags);
  if (fd < 0) return errno;
  TOwnedFd owned(fd);
  node.State = TState::Present;
  return 0;
}

int TTargetFolders::Create(TId id) {
  TNode& node = Nodes[id];
  if (node.State == TState::Present) return 0;
  // A blocked folder always gives ENOTDIR here; its recorded Reason keeps the real cause.
  if (node.State == TState::Blocked) return ENOTDIR;
  if (node.Parent == kNoParent) {
    const int error = CreateRoot(id);
    if (error != 0) {
      node.State = TState::Blocked;
      node.Reason = restore_texts::SystemError(error);
    }
    return error;
  }
  // Parents are created first; a failure leaves this node blocked with the parent's reason.
  if (const int error = Create(node.Parent); error != 0) {
    node.State = TState::Blocked;
    node.Reason = Nodes[node.Parent].Reason;
    return error;
  }
  int error = 0;
  const std::shared_ptr<const TOwnedFd> parent = Open(node.Parent, error);
  if (parent && mkdirat(parent->Get(), node.Name.c_str(), kWhileWriting) == 0) {
    node.Created = true;
    node.State = TState::Present;
    return 0;
  }
  // With no parent descriptor, `error` already holds Open's errno.
  if (parent) error = errno;
  if (error == EEXIST) {
    // Made meanwhile by someone else: used only if it is a real folder.
    struct stat st {};
    if (fstatat(parent->Get(), node.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      node.State = TState::Present;
      return 0;
    }
    // Anything else at that name, a link or a file, is reported as ELOOP, whose text is
    // kThroughLink.
    error = ELOOP;
  }
  node.State = TState::Blocked;
  node.Reason = restore_texts::SystemError(error);
  return error;
}

void TTargetFolders::SetFinal(TId id, mode_t mode, const timespec* time) {
  TNode& node = Nodes[id];
  // The mode is always recorded, but a null `time` leaves any earlier time in place.
  node.HasMode = true;
  node.Mode = mode;
  if (time) {
    node.HasTime = true;
    node.Time = *time;
  }
}

void TTargetFolders::Finish() {
  std::vector<TId> created;
  for (TId id = 0; id < Nodes.size(); ++id)
    if (Nodes[id].Created) created.push_back(id);
  // Deepest first, because a child's changes update its parent's time and a final mode without
  // search permission would block openat through the parent. stable_sort keeps creation order
  // among folders of equal depth.
  std::stable_sort(created.begin(), created.end(),
                   [&](TId a, TId b) { return Nodes[a].Depth > Nodes[b].Depth; });
  // A created folder with no SetFinal mode gets 0755 minus the umask.
  const mode_t usual = kUsualFolderMode & ~Umask;
  for (TId id : created) {
    const TNode& node = Nodes[id];
    int error = 0;
    const std::shared_ptr<const TOwnedFd> fd = Open(id, error);
    // Errors here are ignored; a folder that cannot be opened keeps mode 0700.
    if (!fd) continue;
    fchmod(fd->Get(), node.HasMode ? node.Mode & ~Umask : usual);
    if (node.HasTime) {
      const timespec times[2] = {node.Time, node.Time};
      futimens(fd->Get(), times);
    }
  }
  // The paths are applied in reverse creation order, deepest first, and chmod follows them by
  // name.
  for (auto it = CreatedAboveRoots.rbegin(); it != CreatedAboveRoots.rend(); ++it) chmod(it->c_str(), usual);
  std::lock_guard lock(CacheLock);
  // Clearing the cache closes each descriptor once no caller still holds it.
  Cache.clear();
  RecentlyUsed.clear();
}

}  // namespace arkwell::archive
