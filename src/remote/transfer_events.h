#pragma once

#include <cstdint>

namespace arkwell::remote {

// Steps of one transfer as the server confirms them, and its progress. All
// are called on the caller's thread, inside the client's call.
class ITransferEvents {
 public:
  virtual ~ITransferEvents() = default;
  // The server accepted the log-in.
  virtual void LoggedIn() = 0;
  // The server folder is there and usable.
  virtual void FolderEntered() = 0;
  // Once, before the first byte of the file is sent.
  virtual void WorkBegin(std::int64_t total) = 0;
  // After each block of TransferBlockSize bytes (the last may be shorter)
  // has been handed to the connection: bytes sent so far. Several blocks may
  // go out together; each still gets its own event, in order.
  virtual void Work(std::int64_t sent) = 0;
  // Asked after each block: true ends the transfer there (the program is
  // closing); it then ends cut short.
  virtual bool StopRequested() { return false; }
};

// Progress is counted in blocks of this many bytes.
inline constexpr std::int64_t TransferBlockSize = 4096;

}  // namespace arkwell::remote
