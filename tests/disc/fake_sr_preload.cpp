// A test-only LD_PRELOAD library: presents emulated recorders as the block
// devices /dev/sr0, /dev/sr1, ... to one process tree, so that the SG_IO
// transport and independent burning programs talk to them through their real
// code paths.
//
//   ARKWELL_FAKE_SR="PROFILE:PATH[;PROFILE:PATH...]"  the recorders, in order
//   ARKWELL_EMULATED_WRITE_KIBS=N                      their write speed limit
//   ARKWELL_FAKE_SR_TRACE=1                            each command on stderr
//   ARKWELL_FAKE_SR_DENY=1                             opens fail with EACCES, as for a
//                                                      user outside the device's group
//
// Opening /dev/srN gives a real descriptor of the medium file, so it survives
// fork and exec; every descriptor of that file (recognised by its device and
// inode) is the recorder. The disc's state lives in the file system, so all
// processes of the tree see one disc. An O_EXCL open takes an exclusive lock
// on its descriptor and fails with EBUSY while another one holds it.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "disc/transport/device_paths.h"
#include "disc/emulated/emulated_recorder.h"
#include "disc/transport/recorder_transports.h"

namespace {

using arkwell::disc::TCommandBlock;
using arkwell::disc::TEmulatedRecorder;

// Set while the library itself works, so its own file calls pass through.
thread_local bool tInside = false;

// RAII guard that sets tInside for its scope and restores the previous value rather than false, so
// nested guards unwind correctly. While it is set, ByPath and ByDescriptor return nullptr, so the
// library's own open, stat and fstat calls reach the real functions instead of being routed back
// into the emulation.
class TInside {
 public:
  TInside() : previous_(tInside) { tInside = true; }
  ~TInside() { tInside = previous_; }

 private:
  bool previous_;
};

// Keeps errno as the caller left it: some programs set errno to 0, call a
// function that succeeds and then look at errno.
class TErrnoKeeper {
 public:
  // Restores errno on destruction, so any errno set inside the scope is dropped, error codes
  // included.
  TErrnoKeeper() : saved_(errno) {}
  ~TErrnoKeeper() { errno = saved_; }

 private:
  int saved_;
};

// Resolves the next definition of the symbol after this library in the lookup order, i.e. the
// function being wrapped; callers keep the result in a function-local static so each lookup runs
// once.
template <typename T>
T Next(const char* name) {
  return reinterpret_cast<T>(::dlsym(RTLD_NEXT, name));
}

// One emulated recorder: its index, its node path, the recorder itself and the device and inode of
// its medium file. Dev and Ino stay 0 when the medium could not be stat'ed at startup.
struct TFakeDevice {
  unsigned Number = 0;
  std::string Node;
  std::unique_ptr<TEmulatedRecorder> Recorder;
  dev_t Dev = 0;
  ino_t Ino = 0;
};

struct TFakeSystem {
  std::vector<TFakeDevice> Devices;
  bool Trace = false;
  bool Deny = false;
};

// Built once on first use by a function-local static initializer. The whole build runs under
// TInside so that the stat below, which goes through this library's own stat wrapper, is passed
// straight to the real function instead of calling System() again during its own initialization.
TFakeSystem& System() {
  static TFakeSystem* system = [] {
    TInside inside;
    TErrnoKeeper keepErrno;
    auto* s = new TFakeSystem;  // lives as long as the process: destructors may still call in
    s->Trace = std::getenv("ARKWELL_FAKE_SR_TRACE") != nullptr;
    s->Deny = std::getenv("ARKWELL_FAKE_SR_DENY") != nullptr;
    std::vector<std::string> problems;
    std::vector<arkwell::disc::TEmulatedRecorderSpec> specs = arkwell::disc::ParseEmulatedRecorders(
        std::getenv("ARKWELL_FAKE_SR"), std::getenv("ARKWELL_EMULATED_WRITE_KIBS"), problems);
    // Problems are only reported; whatever specs the parser returned are still turned into
    // devices.
    for (const std::string& p : problems) std::fprintf(stderr, "fake_sr:%s\n", p.c_str());
    // The position of a spec in ARKWELL_FAKE_SR becomes the device number, which also gives the
    // node path, the minor number and the emulated SCSI host.
    for (std::size_t i = 0; i < specs.size(); ++i) {
      TFakeDevice d;
      d.Number = static_cast<unsigned>(i);
      d.Node = arkwell::disc::RecorderNodePath(d.Number);
      d.Recorder = std::make_unique<TEmulatedRecorder>(specs[i]);
      // A recorder that reports a problem is still added, so its node still exists and opens still
      // reach it.
      if (!d.Recorder->Problem().empty()) {
        std::fprintf(stderr, "fake_sr: %s\n", d.Recorder->Problem().c_str());
      }
      struct stat st {};
      // If this stat fails, Dev and Ino stay 0 and ByIdentity can only match a file whose device
      // and inode are both 0.
      if (::stat(specs[i].MediumPath.c_str(), &st) == 0) {
        d.Dev = st.st_dev;
        d.Ino = st.st_ino;
      }
      s->Devices.push_back(std::move(d));
    }
    return s;
  }();
  return *system;
}

// Requires an exact match with a node path; the prefix test keeps unrelated paths from touching
// System() at all. A path such as /dev/sr5 with only two recorders configured falls through to the
// real functions.
TFakeDevice* ByPath(const char* path) {
  if (tInside || path == nullptr || std::strncmp(path, "/dev/sr", 7) != 0) return nullptr;
  for (TFakeDevice& d : System().Devices) {
    if (d.Node == path) return &d;
  }
  return nullptr;
}

TFakeDevice* ByIdentity(dev_t dev, ino_t ino) {
  for (TFakeDevice& d : System().Devices) {
    if (d.Dev == dev && d.Ino == ino) return &d;
  }
  return nullptr;
}

using TFstat = int (*)(int, struct stat*);

// Uses the real fstat under TInside, since the fstat wrapper would call back into this function.
// Only regular files are considered, so pipes, sockets and real devices are never taken for a
// recorder. Any descriptor of the medium file counts, including one opened directly by the
// medium's own path.
TFakeDevice* ByDescriptor(int fd) {
  if (tInside || fd < 0) return nullptr;
  static const TFstat realFstat = Next<TFstat>("fstat");
  struct stat st {};
  {
    TInside inside;
    TErrnoKeeper keepErrno;
    if (realFstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  }
  return ByIdentity(st.st_dev, st.st_ino);
}

// Overwrites only the type, permissions, device number and sizes; owner, times, st_dev and st_ino
// keep the medium file's values. For device 1 st_rdev becomes makedev(kScsiCdromMajor, 1).
void LikeBlockDevice(const TFakeDevice& d, struct stat* st) {
  st->st_mode = S_IFBLK | 0660;
  st->st_rdev = makedev(arkwell::disc::kScsiCdromMajor, d.Number);
  st->st_size = 0;
  st->st_blocks = 0;
  st->st_blksize = 2048;
}

// Same rewrite for statx; stx_mask is left as the real call returned it.
void LikeBlockDevice(const TFakeDevice& d, struct statx* st) {
  st->stx_mode = S_IFBLK | 0660;
  st->stx_rdev_major = arkwell::disc::kScsiCdromMajor;
  st->stx_rdev_minor = d.Number;
  st->stx_size = 0;
  st->stx_blocks = 0;
  st->stx_blksize = 2048;
}

// Deny fails before the medium file is touched. Only the access mode and O_NONBLOCK, O_CLOEXEC and
// O_NOCTTY reach the real open, so O_CREAT, O_TRUNC and O_EXCL never affect the medium file
// itself.
int OpenFake(TFakeDevice& d, int flags) {
  using TOpen = int (*)(const char*, int, ...);
  static const TOpen realOpen = Next<TOpen>("open");
  if (System().Deny) {
    errno = EACCES;
    return -1;
  }
  const int callerErrno = errno;
  int fd;
  {
    TInside inside;
    const int access = flags & O_ACCMODE;
    fd = realOpen(d.Recorder->Spec().MediumPath.c_str(),
                  access | (flags & (O_NONBLOCK | O_CLOEXEC | O_NOCTTY)));
    // A failing real open returns with the errno it set; the caller's errno is put back only on
    // success.
    if (fd < 0) return -1;
    // O_EXCL becomes a non-blocking flock on the new descriptor. A flock lock belongs to the open
    // file description, so while the first one (with its dup'ed or forked copies) stays open,
    // every other O_EXCL open in the tree, including one in the same process, gets EBUSY.
    if ((flags & O_EXCL) != 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      errno = EBUSY;
      return -1;
    }
  }
  if (System().Trace)
    std::fprintf(stderr, "fake_sr: open %s flags %#x -> %d\n", d.Node.c_str(), flags, fd);
  errno = callerErrno;
  return fd;
}

// Accepts only the 'S' interface, no scatter-gather list, a non-null CDB of at most 16 bytes;
// anything else fails with EINVAL before the recorder sees it.
int SgIo(TFakeDevice& d, sg_io_hdr_t* io) {
  if (io == nullptr || io->interface_id != 'S' || io->iovec_count != 0 || io->cmd_len > 16 ||
      io->cmdp == nullptr) {
    errno = EINVAL;
    return -1;
  }
  TCommandBlock block;
  block.CdbLength = io->cmd_len;
  std::memcpy(block.Cdb.data(), io->cmdp, io->cmd_len);
  // The data buffer is passed by pointer, so the recorder reads from and writes into the caller's
  // memory directly.
  block.Buffer = static_cast<std::uint8_t*>(io->dxferp);
  block.BufferLength = io->dxfer_len;
  // A direction flag is set only when there is both a length and a buffer; SG_DXFER_NONE or a zero
  // length leaves both flags clear, and SG_DXFER_TO_FROM_DEV counts as data-in.
  if (io->dxfer_len != 0 && io->dxferp != nullptr) {
    if (io->dxfer_direction == SG_DXFER_TO_DEV) block.Flags |= arkwell::disc::kFlagDataOut;
    if (io->dxfer_direction == SG_DXFER_FROM_DEV || io->dxfer_direction == SG_DXFER_TO_FROM_DEV) {
      block.Flags |= arkwell::disc::kFlagDataIn;
    }
  }
  {
    TInside inside;
    TErrnoKeeper keepErrno;
    d.Recorder->Execute(block);
  }
  io->status = block.TargetStatus;
  // The old-style status shifted right by one: CHECK CONDITION 0x02 gives masked_status 0x01.
  io->masked_status = static_cast<unsigned char>(block.TargetStatus >> 1);
  io->msg_status = 0;
  io->host_status = 0;
  io->driver_status = 0;
  io->sb_len_wr = 0;
  io->resid = 0;
  io->duration = 0;
  io->info = 0;
  // Target status 2 returns sense data capped at 18 bytes and at the caller's mx_sb_len, so
  // mx_sb_len 32 gives 18 and mx_sb_len 8 gives 8. A failure with target status 0 is reported as a
  // host error instead; any other target status sets only info and status.
  if (block.Status != arkwell::disc::kStatusCompleted) {
    io->info = SG_INFO_CHECK;
    if (block.TargetStatus == 2) {
      io->driver_status = 0x08;  // DRIVER_SENSE
      io->sb_len_wr = static_cast<unsigned char>(std::min<int>(io->mx_sb_len, 18));
      if (io->sbp != nullptr) std::memcpy(io->sbp, block.Sense.data(), io->sb_len_wr);
    } else if (block.TargetStatus == 0) {
      io->host_status = 0x01;  // DID_NO_CONNECT
    }
  }
  // The trace prints sense key, ASC and ASCQ from bytes 2, 12 and 13 even for commands that
  // completed.
  if (System().Trace) {
    std::fprintf(stderr, "fake_sr: %s cdb", d.Node.c_str());
    for (unsigned i = 0; i < io->cmd_len; ++i) std::fprintf(stderr, " %02x", block.Cdb[i]);
    std::fprintf(stderr, " len %u -> status %d sense %x/%02x/%02x\n", io->dxfer_len,
                 block.TargetStatus, block.Sense[2] & 0x0F, block.Sense[12], block.Sense[13]);
  }
  // Once the header is valid, the call itself succeeds; command failures are reported only through
  // the header fields.
  return 0;
}

// The device number serves as host number, bus number and LUN source, so each recorder looks like
// its own single-device host.
int FakeIoctl(TFakeDevice& d, unsigned long request, void* arg) {
  const int host = static_cast<int>(d.Number);
  switch (request) {
    case SG_IO:
      return SgIo(d, static_cast<sg_io_hdr_t*>(arg));
    case SG_GET_VERSION_NUM:
      *static_cast<int*>(arg) = 30527;
      return 0;
    case SG_GET_SCSI_ID: {
      auto* id = static_cast<sg_scsi_id*>(arg);
      std::memset(id, 0, sizeof *id);
      id->host_no = host;
      // Peripheral device type 5, the SCSI type for CD/DVD devices.
      id->scsi_type = 5;
      id->h_cmd_per_lun = 1;
      id->d_queue_depth = 1;
      return 0;
    }
    case SCSI_IOCTL_GET_IDLUN: {
      int* idlun = static_cast<int*>(arg);
      // Host number in the top byte: device 2 gives idlun[0] 0x02000000 and idlun[1] 2.
      idlun[0] = host << 24;
      idlun[1] = host;
      return 0;
    }
    case SCSI_IOCTL_GET_BUS_NUMBER:
      *static_cast<int*>(arg) = host;
      return 0;
    case SG_GET_RESERVED_SIZE:
      *static_cast<int*>(arg) = 64 * 1024;
      return 0;
    case SG_GET_TIMEOUT:
      // Returned as the result itself, not written through arg.
      return 60 * 100;
    case SG_SET_RESERVED_SIZE:
    case SG_SET_TIMEOUT:
    case SG_EMULATED_HOST:
      if (request == SG_EMULATED_HOST) *static_cast<int*>(arg) = 0;
      return 0;
    // Always reports a disc in the drive; tray, lock, speed and flush requests below succeed
    // without doing anything.
    case CDROM_DRIVE_STATUS:
      return CDS_DISC_OK;
    case CDROM_MEDIA_CHANGED:
      return 0;
    case CDROM_GET_CAPABILITY:
      return CDC_CLOSE_TRAY | CDC_OPEN_TRAY | CDC_LOCK | CDC_SELECT_SPEED | CDC_MULTI_SESSION |
             CDC_MEDIA_CHANGED | CDC_GENERIC_PACKET | CDC_CD_R | CDC_CD_RW | CDC_DVD | CDC_DVD_R |
             CDC_DVD_RAM | CDC_MRW | CDC_MRW_W | CDC_RAM;
    case CDROMEJECT:
    case CDROMCLOSETRAY:
    case CDROM_LOCKDOOR:
    case CDROM_SET_OPTIONS:
    case CDROM_CLEAR_OPTIONS:
    case CDROM_SELECT_SPEED:
    case BLKFLSBUF:
    case BLKRRPART:
      return 0;
    case BLKSSZGET:
      *static_cast<int*>(arg) = 2048;
      return 0;
    default:
      if (System().Trace) std::fprintf(stderr, "fake_sr: ioctl %#lx not supported\n", request);
      // Unknown requests fail with ENOTTY, except HDIO_GET_IDENTITY, which gets EINVAL.
      errno = request == HDIO_GET_IDENTITY ? EINVAL : ENOTTY;
      return -1;
  }
}

}  // namespace

extern "C" {

// The mode argument is read only when O_CREAT or O_TMPFILE is set, because otherwise the caller
// passed none; in other cases 0 is forwarded.
#define ARKWELL_OPEN_WRAPPER(name, realName)                       \
  int name(const char* path, int flags, ...) {                     \
    mode_t mode = 0;                                               \
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {                    \
      va_list args;                                                \
      va_start(args, flags);                                       \
      mode = va_arg(args, mode_t);                                 \
      va_end(args);                                                \
    }                                                              \
    if (TFakeDevice* d = ByPath(path)) return OpenFake(*d, flags); \
    using TOpen = int (*)(const char*, int, ...);                  \
    static const TOpen real = Next<TOpen>(realName);               \
    return real(path, flags, mode);                                \
  }

ARKWELL_OPEN_WRAPPER(open, "open")
ARKWELL_OPEN_WRAPPER(open64, "open64")

int __open_2(const char* path, int flags) {
  // Fortified variant without a mode argument; routed exactly like open.
  if (TFakeDevice* d = ByPath(path)) return OpenFake(*d, flags);
  using TOpen2 = int (*)(const char*, int);
  static const TOpen2 real = Next<TOpen2>("__open_2");
  return real(path, flags);
}

int __open64_2(const char* path, int flags) {
  if (TFakeDevice* d = ByPath(path)) return OpenFake(*d, flags);
  using TOpen2 = int (*)(const char*, int);
  static const TOpen2 real = Next<TOpen2>("__open64_2");
  return real(path, flags);
}

// dirfd is ignored for fake devices: ByPath needs the full absolute node path, so a relative "sr0"
// opened against a descriptor of /dev reaches the real openat.
int openat(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (TFakeDevice* d = ByPath(path)) return OpenFake(*d, flags);
  using TOpenat = int (*)(int, const char*, int, ...);
  static const TOpenat real = Next<TOpenat>("openat");
  return real(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (TFakeDevice* d = ByPath(path)) return OpenFake(*d, flags);
  using TOpenat = int (*)(int, const char*, int, ...);
  static const TOpenat real = Next<TOpenat>("openat64");
  return real(dirfd, path, flags, mode);
}

#define ARKWELL_PATH_STAT(name, realName, statType)                           \
  int name(const char* path, struct statType* st) {                           \
    using TStat = int (*)(const char*, struct statType*);                     \
    static const TStat real = Next<TStat>(realName);                          \
    TFakeDevice* d = ByPath(path);                                            \
    if (d == nullptr) return real(path, st);                                  \
    int result;                                                               \
    {                                                                         \
      TInside inside;                                                         \
      result = real(d->Recorder->Spec().MediumPath.c_str(), st);              \
    }                                                                         \
    if (result == 0) LikeBlockDevice(*d, reinterpret_cast<struct stat*>(st)); \
    return result;                                                            \
  }

// Path stats stat the medium file under TInside and then rewrite the result to look like a block
// device; failures return the real call's result and errno unchanged.
ARKWELL_PATH_STAT(stat, "stat", stat)
ARKWELL_PATH_STAT(stat64, "stat64", stat64)
ARKWELL_PATH_STAT(lstat, "lstat", stat)
ARKWELL_PATH_STAT(lstat64, "lstat64", stat64)

#define ARKWELL_XSTAT(name, realName, statType)                               \
  int name(int version, const char* path, struct statType* st) {              \
    using TStat = int (*)(int, const char*, struct statType*);                \
    static const TStat real = Next<TStat>(realName);                          \
    TFakeDevice* d = ByPath(path);                                            \
    if (d == nullptr) return real(version, path, st);                         \
    int result;                                                               \
    {                                                                         \
      TInside inside;                                                         \
      result = real(version, d->Recorder->Spec().MediumPath.c_str(), st);     \
    }                                                                         \
    if (result == 0) LikeBlockDevice(*d, reinterpret_cast<struct stat*>(st)); \
    return result;                                                            \
  }

ARKWELL_XSTAT(__xstat, "__xstat", stat)
ARKWELL_XSTAT(__xstat64, "__xstat64", stat64)
ARKWELL_XSTAT(__lxstat, "__lxstat", stat)
ARKWELL_XSTAT(__lxstat64, "__lxstat64", stat64)

#define ARKWELL_FSTAT(name, realName, statType)                \
  int name(int fd, struct statType* st) {                      \
    using TStat = int (*)(int, struct statType*);              \
    static const TStat real = Next<TStat>(realName);           \
    const int result = real(fd, st);                           \
    if (result != 0) return result;                            \
    if (TFakeDevice* d = ByDescriptor(fd))                     \
      LikeBlockDevice(*d, reinterpret_cast<struct stat*>(st)); \
    return result;                                             \
  }

ARKWELL_FSTAT(fstat, "fstat", stat)
ARKWELL_FSTAT(fstat64, "fstat64", stat64)

#define ARKWELL_FXSTAT(name, realName, statType)               \
  int name(int version, int fd, struct statType* st) {         \
    using TStat = int (*)(int, int, struct statType*);         \
    static const TStat real = Next<TStat>(realName);           \
    const int result = real(version, fd, st);                  \
    if (result != 0) return result;                            \
    if (TFakeDevice* d = ByDescriptor(fd))                     \
      LikeBlockDevice(*d, reinterpret_cast<struct stat*>(st)); \
    return result;                                             \
  }

ARKWELL_FXSTAT(__fxstat, "__fxstat", stat)
ARKWELL_FXSTAT(__fxstat64, "__fxstat64", stat64)

int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  using TStat = int (*)(int, const char*, struct stat*, int);
  static const TStat real = Next<TStat>("fstatat");
  // A node path is stat'ed through the medium path with AT_FDCWD and flags 0, so the caller's
  // dirfd and AT_SYMLINK_NOFOLLOW have no effect on it.
  if (TFakeDevice* d = ByPath(path)) {
    int result;
    {
      TInside inside;
      result = real(AT_FDCWD, d->Recorder->Spec().MediumPath.c_str(), st, 0);
    }
    if (result == 0) LikeBlockDevice(*d, st);
    return result;
  }
  const int result = real(dirfd, path, st, flags);
  // An empty path with AT_EMPTY_PATH stats dirfd itself, so it is handled like fstat and checked
  // by descriptor.
  if (result == 0 && *path == '\0' && (flags & AT_EMPTY_PATH) != 0) {
    if (TFakeDevice* d = ByDescriptor(dirfd)) LikeBlockDevice(*d, st);
  }
  return result;
}

int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) {
  return fstatat(dirfd, path, reinterpret_cast<struct stat*>(st), flags);
}

int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* st) {
  using TStatx = int (*)(int, const char*, int, unsigned, struct statx*);
  static const TStatx real = Next<TStatx>("statx");
  // Same routing as fstatat, for statx results.
  if (TFakeDevice* d = ByPath(path)) {
    int result;
    {
      TInside inside;
      result = real(AT_FDCWD, d->Recorder->Spec().MediumPath.c_str(), 0, mask, st);
    }
    if (result == 0) LikeBlockDevice(*d, st);
    return result;
  }
  const int result = real(dirfd, path, flags, mask, st);
  if (result == 0 && *path == '\0' && (flags & AT_EMPTY_PATH) != 0) {
    if (TFakeDevice* d = ByDescriptor(dirfd)) LikeBlockDevice(*d, st);
  }
  return result;
}

int access(const char* path, int mode) {
  using TAccess = int (*)(const char*, int);
  static const TAccess real = Next<TAccess>("access");
  if (TFakeDevice* d = ByPath(path)) {
    TInside inside;
    // X_OK is removed so that asking for execute permission on the node depends only on the read
    // and write checks against the medium file.
    return real(d->Recorder->Spec().MediumPath.c_str(), mode & ~X_OK);
  }
  return real(path, mode);
}

ssize_t readlink(const char* path, char* buffer, size_t size) {
  using TReadlink = ssize_t (*)(const char*, char*, size_t);
  static const TReadlink real = Next<TReadlink>("readlink");
  if (ByPath(path) != nullptr) {
    // The existing comment explains the EINVAL; the buffer is left untouched.
    errno = EINVAL;  // a device node, not a link
    return -1;
  }
  return real(path, buffer, size);
}

char* realpath(const char* path, char* resolved) {
  using TRealpath = char* (*)(const char*, char*);
  static const TRealpath real = Next<TRealpath>("realpath");
  if (ByPath(path) != nullptr) {
    // Node paths resolve to themselves; with a null buffer the copy is allocated with strdup, so
    // the caller frees it as for the real realpath.
    if (resolved == nullptr) return ::strdup(path);
    std::snprintf(resolved, PATH_MAX, "%s", path);
    return resolved;
  }
  return real(path, resolved);
}

// Exactly one pointer-sized argument is taken and forwarded for every request. Fake devices are
// chosen by descriptor, so a descriptor inherited across fork or exec still reaches the emulation.
int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (TFakeDevice* d = ByDescriptor(fd)) return FakeIoctl(*d, request, arg);
  using TIoctl = int (*)(int, unsigned long, ...);
  static const TIoctl real = Next<TIoctl>("ioctl");
  return real(fd, request, arg);
}

}  // extern "C"
