/*
 * Stores the emulated disc as two files: a sparse data file addressed in 2048-byte sectors, and a
 * line-per-field text state file that is written to a ".new" file and then renamed over the old
 * one. Callers take the exclusive flock on the ".lock" file, then call LoadState, change the state
 * and call SaveState. LoadState keeps the last parsed state together with the state file's inode,
 * modification time and size. It parses the file again only when one of these differs, so a save
 * made by another process is picked up.
 */
#include "disc/emulated/emulated_medium.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace arkwell::disc {

namespace {

// Parse rejects any text whose first line is not exactly this.
constexpr const char* kStateMagic = "arkwell-emulated-medium 1";

// The words must match those Parse accepts; a value outside the enum is written as "blank".
const char* StatusWord(TDiscStatus status) {
  switch (status) {
    case TDiscStatus::Blank:
      return "blank";
    case TDiscStatus::Appendable:
      return "appendable";
    case TDiscStatus::Complete:
      return "complete";
  }
  return "blank";
}

// Loops over partial writes and retries on EINTR; a write that returns zero counts as a failure,
// so the loop cannot spin forever.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string SystemReason(int error) { return std::strerror(error); }

}  // namespace

// Writes one "key values" line per field, space-separated, then one "track" line per track in
// vector order; Parse appends track lines in the order it reads them, so track numbering survives
// a round trip.
std::string TMediumState::Serialize() const {
  std::ostringstream out;
  out << kStateMagic << "\n";
  out << "profile " << ProfileName << "\n";
  out << "current " << CurrentProfile << "\n";
  out << "capacity " << Capacity << "\n";
  out << "formatted " << (Formatted ? 1 : 0) << " " << FormattedEnd << "\n";
  out << "status " << StatusWord(Status) << "\n";
  out << "closed-sessions " << ClosedSessions << "\n";
  out << "next-track-start " << NextTrackStart << "\n";
  out << "recorded-end " << RecordedEnd << "\n";
  // The ascq is streamed as an int so it comes out as a number, not as a raw character.
  out << "busy " << BusyStartMs << " " << BusyUntilMs << " " << static_cast<int>(BusyAscq) << "\n";
  for (const TEmulatedTrack& t : Tracks) {
    out << "track " << t.Session << " " << t.Start << " " << t.End << " " << t.ReservedEnd << " "
        << (t.Closed ? 1 : 0) << "\n";
  }
  return out.str();
}

// Keys may come in any order; a key that is absent keeps the TMediumState default.
std::optional<TMediumState> TMediumState::Parse(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kStateMagic) return std::nullopt;
  TMediumState state;
  bool haveProfile = false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "profile") {
      fields >> state.ProfileName;
      haveProfile = true;
    } else if (key == "current") {
      fields >> state.CurrentProfile;
    } else if (key == "capacity") {
      fields >> state.Capacity;
    } else if (key == "formatted") {
      int on = 0;
      fields >> on >> state.FormattedEnd;
      state.Formatted = on != 0;
    } else if (key == "status") {
      std::string word;
      fields >> word;
      if (word == "blank") {
        state.Status = TDiscStatus::Blank;
      } else if (word == "appendable") {
        state.Status = TDiscStatus::Appendable;
      } else if (word == "complete") {
        state.Status = TDiscStatus::Complete;
      } else {
        // An unknown status word makes the whole state unreadable rather than falling back to a
        // default.
        return std::nullopt;
      }
    } else if (key == "closed-sessions") {
      fields >> state.ClosedSessions;
    } else if (key == "next-track-start") {
      fields >> state.NextTrackStart;
    } else if (key == "recorded-end") {
      fields >> state.RecordedEnd;
    } else if (key == "busy") {
      // Read through an int because streaming into a uint8_t would take a single character.
      int ascq = 0;
      fields >> state.BusyStartMs >> state.BusyUntilMs >> ascq;
      state.BusyAscq = static_cast<std::uint8_t>(ascq);
    } else if (key == "track") {
      TEmulatedTrack t;
      int closed = 0;
      fields >> t.Session >> t.Start >> t.End >> t.ReservedEnd >> closed;
      t.Closed = closed != 0;
      state.Tracks.push_back(t);
    } else if (!key.empty()) {
      continue;  // a later version's field: ignored
    }
    // A value that does not parse as its field's type, such as "capacity x", rejects the whole
    // state.
    if (fields.fail()) return std::nullopt;
  }
  // A state with no profile line, or a capacity of 0 or less, is rejected; the recorder's
  // constructor then reports the state file as damaged.
  if (!haveProfile || state.Capacity <= 0) return std::nullopt;
  return state;
}

TMediumLock::TMediumLock(int fd) : Fd(fd) {
  // Blocks until other holders release the lock; only EINTR makes it try again.
  while (::flock(Fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Only unlocks; the descriptor belongs to the medium's LockFile and stays open.
TMediumLock::~TMediumLock() { ::flock(Fd, LOCK_UN); }

// On any failure this sets OpenError and returns early, which leaves Open() false; a missing data
// file is created empty.
TEmulatedMedium::TEmulatedMedium(const std::string& path)
    : MediumPath(path), StatePath(path + ".state") {
  Data = TFileHandle(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!Data.Valid()) {
    OpenError = "файл носителя " + path + " не открывается: " + SystemReason(errno);
    return;
  }
  struct stat st {};
  // A path that is not a regular file is refused; if fstat itself fails, this check is skipped.
  if (::fstat(Data.Get(), &st) == 0 && !S_ISREG(st.st_mode)) {
    OpenError = "файл носителя " + path + " не является обычным файлом";
    Data.Close();
    return;
  }
  const std::string lockPath = path + ".lock";
  // The lock file is opened once and kept open, so each Lock() only has to flock it.
  LockFile = TFileHandle(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!LockFile.Valid()) {
    OpenError = "файл блокировки " + lockPath + " не открывается: " + SystemReason(errno);
  }
}

// A missing state file means no state has been stored yet, not an error; `unreadable` is set only
// when the file exists but does not parse.
std::optional<TMediumState> TEmulatedMedium::LoadState(bool& unreadable) {
  unreadable = false;
  struct stat st {};
  if (::stat(StatePath.c_str(), &st) != 0) {
    Cached.reset();
    return std::nullopt;
  }
  // Nanoseconds since the epoch: for example, 5 s and 7 ns give 5000000007.
  const std::int64_t mtimeNs =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // Same inode, mtime and size as last time: the cached copy is returned without reading the file.
  if (Cached && CachedIno == st.st_ino && CachedMtimeNs == mtimeNs && CachedSize == st.st_size) {
    return Cached;
  }
  TFileHandle file(::open(StatePath.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  // If the open fails, text stays empty and Parse fails on the missing first line, so this is
  // reported as unreadable.
  if (file.Valid()) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(file.Get(), buffer, sizeof buffer)) > 0) text.append(buffer, n);
  }
  std::optional<TMediumState> state = TMediumState::Parse(text);
  if (!state) {
    unreadable = true;
    Cached.reset();
    return std::nullopt;
  }
  Cached = state;
  CachedIno = st.st_ino;
  CachedMtimeNs = mtimeNs;
  CachedSize = st.st_size;
  return state;
}

// rename swaps the file in one step, so a concurrent reader sees either the old or the new state,
// never a partial one; on failure the temporary file is removed and the cache is left untouched.
bool TEmulatedMedium::SaveState(const TMediumState& state) {
  const std::string text = state.Serialize();
  const std::string temporary = StatePath + ".new";
  {
    TFileHandle file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file.Valid() || !WriteAll(file.Get(), text.data(), text.size()) || !file.Close()) {
      ::unlink(temporary.c_str());
      return false;
    }
  }
  if (::rename(temporary.c_str(), StatePath.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  struct stat st {};
  // The cache takes the renamed file's identity so the next LoadState is a cache hit; if stat
  // fails, the cache is dropped and the next load parses again.
  if (::stat(StatePath.c_str(), &st) == 0) {
    Cached = state;
    CachedIno = st.st_ino;
    CachedMtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    CachedSize = st.st_size;
  } else {
    Cached.reset();
  }
  return true;
}

// The byte offset is sector times 2048, so sector 10 starts at 20480; pwrite past the end grows
// the file and leaves holes, which read back as zeros.
bool TEmulatedMedium::Write(std::int64_t sector, std::span<const std::uint8_t> data) {
  off_t offset = static_cast<off_t>(sector * kEmulatedSectorSize);
  const std::uint8_t* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::pwrite(Data.Get(), p, left, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// A read that reaches end of file zero-fills the rest of the buffer and still returns true.
bool TEmulatedMedium::Read(std::int64_t sector, std::span<std::uint8_t> data) {
  off_t offset = static_cast<off_t>(sector * kEmulatedSectorSize);
  std::uint8_t* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::pread(Data.Get(), p, left, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      std::memset(p, 0, left);  // beyond the end of the sparse file: never written
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// Rounds up, so a partly written sector counts: 4097 bytes give (4097 + 2047) / 2048 = 3 sectors;
// a failed fstat gives 0.
std::int64_t TEmulatedMedium::WrittenSectors() const {
  struct stat st {};
  if (::fstat(Data.Get(), &st) != 0) return 0;
  return (static_cast<std::int64_t>(st.st_size) + kEmulatedSectorSize - 1) / kEmulatedSectorSize;
}

// Only the data file is truncated; the state file is not touched here.
bool TEmulatedMedium::Erase() { return ::ftruncate(Data.Get(), 0) == 0; }

}  // namespace arkwell::disc
