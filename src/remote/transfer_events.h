#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace arkwell::remote {

struct TTransferResult;

// Steps of one transfer as the server confirms them, and its progress. All
// are called on the caller's thread, inside the client's call.
class ITransferEvents {
 public:
  virtual ~ITransferEvents() = default;
  // The server accepted the log-in (once per upload, however often it
  // connects).
  virtual void LoggedIn() = 0;
  // The server folder is there and usable (once per upload).
  virtual void FolderEntered() = 0;
  // Once, before the first byte of the file is sent.
  virtual void WorkBegin(std::int64_t total) = 0;
  // After each block of TransferBlockSize bytes (the last may be shorter)
  // has been handed to the connection: bytes sent so far. Several blocks may
  // go out together; each still gets its own event, in order. A resumed
  // upload goes on from where the server's copy ends.
  virtual void Work(std::int64_t sent) = 0;
  // Asked after each block: true ends the transfer there (the program is
  // closing); it then ends cut short.
  virtual bool StopRequested() { return false; }
  // The connection dropped: retry `attempt` of `attempts` follows after
  // `wait`. `failure` says what happened.
  virtual void Retrying(int /*attempt*/, int /*attempts*/, std::chrono::milliseconds /*wait*/,
                        const TTransferResult& /*failure*/) {}
  // Waits before a retry; false ends the upload there (the program is closing).
  virtual bool WaitBeforeRetry(std::chrono::milliseconds wait) {
    std::this_thread::sleep_for(wait);
    return true;
  }
};

// Progress is counted in blocks of this many bytes.
inline constexpr std::int64_t TransferBlockSize = 4096;

}  // namespace arkwell::remote
