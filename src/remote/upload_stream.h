#pragma once

#include <curl/curl.h>

#include <cstdint>

#include "remote/local_file.h"
#include "remote/transfer_events.h"

namespace arkwell::remote {

// The file going up, as libcurl's read callback sees it, and the progress
// events of the blocks that have gone to the connection. One per upload;
// every protocol's client feeds libcurl through it.
class TUploadStream {
 public:
  TUploadStream(TLocalFile& file, ITransferEvents& events) : File(file), Events(events) {}

  // How much of the file goes to the connection in one system call by
  // default: whole blocks, so that each block is reported once it has been
  // handed over.
  static constexpr std::int64_t DefaultHandOverBytes = 16 * TransferBlockSize;

  // Sets the libcurl options that feed `handle` from this stream, which
  // hands libcurl `handOverBytes` (whole blocks) at a time.
  void Attach(CURL* handle, std::int64_t handOverBytes = DefaultHandOverBytes);
  // Starts a new transfer of the file from byte `offset` on (a resumed
  // upload) and sends at most `length` bytes (-1: to the end).
  bool Restart(std::int64_t offset, std::int64_t length = -1);

  // Reports each block that has gone to the connection in full since the
  // last report, one event per block; the file's last block may be shorter.
  void ReportProgress();

  bool Began() const { return BeganTransfer; }
  bool ReadFailed() const { return Failed; }
  // Bytes of the file given to libcurl, counted from the file's start.
  const std::int64_t& Position() const { return Sent; }
  std::int64_t Total() const { return File.Size(); }
  // Bytes of the file that reached the connection: the start of this
  // transfer plus what libcurl says it has sent.
  std::int64_t HandedOver() const;

 private:
  static size_t Read(char* buffer, size_t size, size_t count, void* self);
  static int Seek(void* self, curl_off_t offset, int origin);
  static int Moved(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  size_t ReadBlock(char* buffer, size_t room);

  TLocalFile& File;
  ITransferEvents& Events;
  CURL* Handle = nullptr;
  bool BeganTransfer = false;
  bool Failed = false;
  std::int64_t Start = 0;     // where this transfer began in the file
  std::int64_t End = 0;       // where it stops
  std::int64_t Sent = 0;      // bytes of the file given to libcurl
  std::int64_t Reported = 0;  // bytes reported as sent
};

}  // namespace arkwell::remote
