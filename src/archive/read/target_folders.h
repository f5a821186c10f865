#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/read/owned_fd.h"

namespace arkwell::archive {

// The folders a restore writes into. A root is a folder the user chose and
// is taken as the system shows it (links followed); everything under a root
// is looked at and created relative to its parent's descriptor, never
// following a link, so no name can lead outside the root. Folders are
// created 0700 and get their final mode and time in Finish().
//
// Nodes are added on one thread (the plan); Open() may then be called from
// several threads at once.
class TTargetFolders {
 public:
  using TId = uint32_t;
  enum class TState : uint8_t { Present, Missing, Blocked };

  explicit TTargetFolders(mode_t umask) : Umask(umask) {}

  TId Root(const std::string& path);
  TId Child(TId parent, const std::string& name);

  TState State(TId id) const { return Nodes[id].State; }
  // Why a blocked folder cannot be used (a restore_texts reason).
  const std::string& Reason(TId id) const { return Nodes[id].Reason; }
  bool IsRoot(TId id) const { return Nodes[id].Parent == kNoParent; }
  std::string PathOf(TId id) const;

  // A present folder's descriptor (kept in a small cache); null with
  // `error` set when it cannot be opened.
  std::shared_ptr<const TOwnedFd> Open(TId id, int& error);

  // The folder whose file system a missing folder will be created on:
  // the nearest present one above it.
  std::string SpaceProbe(TId id) const;

  // Creates a missing folder and its missing parents; 0 or errno.
  int Create(TId id);
  // The mode and time a folder gets in Finish() if this restore created it.
  void SetFinal(TId id, mode_t mode, const timespec* time);
  // Gives every folder this restore created its final mode and time,
  // deepest first, once the files inside are written.
  void Finish();

 private:
  static constexpr TId kNoParent = UINT32_MAX;
  static constexpr size_t kOpenFolders = 64;

  struct TNode {
    TId Parent = kNoParent;
    std::string Name;  // the component, or a root's whole path
    TState State = TState::Missing;
    std::string Reason;
    bool Created = false;
    bool HasMode = false;
    bool HasTime = false;
    mode_t Mode = 0;
    timespec Time{};
    uint32_t Depth = 0;
  };

  TId Add(TNode node);
  void Look(TId id);
  int CreateRoot(TId id);

  mode_t Umask;
  std::deque<TNode> Nodes;
  std::unordered_map<std::string, TId> Roots;
  std::unordered_map<std::string, TId> Children;  // parent id bytes + name
  // Folders above a root that creating the root made.
  std::vector<std::string> CreatedAboveRoots;

  std::mutex CacheLock;
  std::list<TId> RecentlyUsed;
  struct TCached {
    std::shared_ptr<const TOwnedFd> Fd;
    std::list<TId>::iterator Place;
  };
  std::unordered_map<TId, TCached> Cache;
};

}  // namespace arkwell::archive
