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

struct DirCloser {
  void operator()(DIR* d) const {
    if (d) closedir(d);
  }
};

// Windows-style attributes of a file system item.
uint32_t AttributesOf(const struct stat& st, const std::string& name) {
  uint32_t attr = S_ISDIR(st.st_mode) ? za_attr::Directory : za_attr::Archive;
  if (!(st.st_mode & S_IWUSR)) attr |= za_attr::ReadOnly;
  if (!name.empty() && name.front() == '.') attr |= za_attr::Hidden;
  return attr;
}

}  // namespace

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
  if (::fstatat(dirFd, path, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    out.IsFolder = false;
    out.Regular = false;
    out.Attr = za_attr::Unreadable;
    out.TimeKnown = false;
    return true;
  }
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
  error = fd >= 0 ? 0 : errno;
  if (fd < 0) return items;
  struct Closer {
    int Fd;
    ~Closer() { ::close(Fd); }
  } closer{fd};
  alignas(8) char buffer[32768];
  while (true) {
    const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      TListed item;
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
  std::sort(items.begin(), items.end(), [](const TListed& a, const TListed& b) { return a.Name < b.Name; });
  return items;
}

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

TZAFolderPrefetch::TZAFolderPrefetch(TZAWorkerPool* pool, size_t limit)
    : Pool(pool && pool->Threads() > 1 ? pool : nullptr), Limit(limit) {}

TZAFolderPrefetch::~TZAFolderPrefetch() {
  for (auto& [folder, job] : Running) Pool->Wait(job->Done);
  for (auto& job : Abandoned) Pool->Wait(job->Done);
}

void TZAFolderPrefetch::Offer(const std::vector<std::string>& folders) {
  if (!Pool || folders.empty()) return;
  // Depth first, as the search goes: these come before the rest.
  Wanted.insert(Wanted.begin(), folders.begin(), folders.end());
  Fill();
}

void TZAFolderPrefetch::Fill() {
  while (Running.size() < Limit && !Wanted.empty()) {
    std::string folder = std::move(Wanted.front());
    Wanted.pop_front();
    auto [at, added] = Running.try_emplace(folder);
    if (!added) continue;
    at->second = std::make_unique<TJob>();
    TJob* job = at->second.get();
    job->Folder = std::move(folder);
    Pool->Submit(
        [job] {
          if (!job->Claimed.exchange(true)) job->Items = ListFolder(job->Folder, job->Error);
          job->Finished.store(true);
        },
        job->Done);
  }
}

std::vector<TListed> TZAFolderPrefetch::Take(const std::string& folder, int& error) {
  auto at = Running.find(folder);
  if (at == Running.end()) {
    if (!Wanted.empty() && Wanted.front() == folder) Wanted.pop_front();
    Fill();
    return ListFolder(folder, error);
  }
  std::unique_ptr<TJob> job = std::move(at->second);
  Running.erase(at);
  Fill();
  if (!job->Claimed.exchange(true)) {
    // No worker has come to it yet (the queue may hold compression jobs
    // before it): listing it here is quicker than waiting.
    Abandon(std::move(job));
    return ListFolder(folder, error);
  }
  Pool->Wait(job->Done);
  error = job->Error;
  return std::move(job->Items);
}

void TZAFolderPrefetch::Forget(const std::vector<std::string>& folders) {
  if (!Pool) return;
  for (const std::string& folder : folders) {
    auto at = Running.find(folder);
    if (at == Running.end()) continue;
    at->second->Claimed.exchange(true);
    Abandon(std::move(at->second));
    Running.erase(at);
  }
  // Those not handed out yet lead the wanted list, in the order offered:
  // the search goes depth first, so all offered after them have been taken
  // or let go by now.
  for (size_t i = 0; i < folders.size() && !Wanted.empty(); ++i)
    if (Wanted.front() == folders[i]) Wanted.pop_front();
  Fill();
}

void TZAFolderPrefetch::Abandon(std::unique_ptr<TJob> job) {
  // Those whose workers are past them go now; Done is set right after.
  std::erase_if(Abandoned, [this](const std::unique_ptr<TJob>& old) {
    if (!old->Finished.load()) return false;
    Pool->Wait(old->Done);
    return true;
  });
  Abandoned.push_back(std::move(job));
}

}  // namespace arkwell::archive
