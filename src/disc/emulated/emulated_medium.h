// The emulated recorder's disc: its data file and its recorded state. The
// state is a small text file beside the data ("<medium>.state"), replaced
// atomically; "<medium>.lock" serialises the processes that share the disc.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disc/file_handle.h"

namespace arkwell::disc {

inline constexpr std::int64_t kEmulatedSectorSize = 2048;

enum class TDiscStatus : std::uint8_t { Blank = 0, Appendable = 1, Complete = 2 };

// A written (or reserved) track. End is the next writable address of an open
// track and the first sector after a closed one.
struct TEmulatedTrack {
  std::uint32_t Session = 1;
  std::int64_t Start = 0;
  std::int64_t End = 0;
  std::int64_t ReservedEnd = 0;  // 0: not reserved
  bool Closed = false;
};

struct TMediumState {
  std::string ProfileName;           // the disc kind the medium was created as
  std::uint16_t CurrentProfile = 0;  // MMC profile (a DVD-RW changes with formatting)
  std::int64_t Capacity = 0;         // sectors
  bool Formatted = false;            // overwritable media
  std::int64_t FormattedEnd = 0;     // restricted overwrite: the formatted (grown) area
  TDiscStatus Status = TDiscStatus::Blank;
  std::uint32_t ClosedSessions = 0;
  std::int64_t NextTrackStart = 0;  // where the invisible track starts
  std::int64_t RecordedEnd = 0;     // overwritable media: highest written sector + 1
  std::int64_t BusyUntilMs = 0;     // wall clock (ms) until which an immediate operation runs
  std::int64_t BusyStartMs = 0;
  std::uint8_t BusyAscq = 0;
  std::vector<TEmulatedTrack> Tracks;

  std::string Serialize() const;
  static std::optional<TMediumState> Parse(const std::string& text);
};

// Holds the shared lock file while the state is read, changed and written.
class TMediumLock {
 public:
  explicit TMediumLock(int fd);
  ~TMediumLock();
  TMediumLock(const TMediumLock&) = delete;
  TMediumLock& operator=(const TMediumLock&) = delete;

 private:
  int Fd;
};

class TEmulatedMedium {
 public:
  // Opens the data file (creating it empty) and its lock file. Error(): why not.
  explicit TEmulatedMedium(const std::string& path);

  bool Open() const { return Data.Valid() && LockFile.Valid(); }
  const std::string& Error() const { return OpenError; }
  const std::string& Path() const { return MediumPath; }

  TMediumLock Lock() const { return TMediumLock(LockFile.Get()); }
  // Under the lock: the stored state, or nothing when none was stored yet
  // (or it cannot be read: `unreadable` is then set).
  std::optional<TMediumState> LoadState(bool& unreadable);
  // Under the lock: replaces the stored state atomically; false on failure.
  bool SaveState(const TMediumState& state);

  // Sector I/O; sectors never written read as zeros.
  bool Write(std::int64_t sector, std::span<const std::uint8_t> data);
  bool Read(std::int64_t sector, std::span<std::uint8_t> data);
  // Sectors up to the end of the file (the last one possibly partly written).
  std::int64_t WrittenSectors() const;
  // Forgets the data (blanking): the file becomes empty.
  bool Erase();

 private:
  std::string MediumPath;
  std::string StatePath;
  std::string OpenError;
  TFileHandle Data;
  TFileHandle LockFile;
  // The last state read or written and the identity of its file, so a command
  // that finds the file unchanged does not parse it again.
  std::optional<TMediumState> Cached;
  std::uint64_t CachedIno = 0;
  std::int64_t CachedMtimeNs = -1;
  std::int64_t CachedSize = -1;
};

}  // namespace arkwell::disc
