#pragma once

#include <cstdint>
#include <string>

#include "remote/transfer_events.h"

namespace arkwell::remote {

// The local file a download writes, with the progress events of what
// arrived. The file is created exclusively under a temporary name beside
// the target and renamed into place only when it is complete.
class TDownloadStream {
 public:
  TDownloadStream(std::string path, ITransferEvents& events);
  ~TDownloadStream();
  TDownloadStream(const TDownloadStream&) = delete;
  TDownloadStream& operator=(const TDownloadStream&) = delete;

  // False with errno in `error` when the temporary file cannot be made.
  bool Open(int& error);
  // The size the server announced (-1 unknown).
  void Expect(std::int64_t total);
  // Takes the next bytes; false when they cannot be written.
  bool Write(const char* data, std::int64_t size);
  // Flushes and renames into place; false with errno in `error`.
  bool Finish(int& error);
  std::int64_t Received() const { return Written; }
  int WriteError() const { return Error; }

  static size_t Take(char* data, size_t size, size_t count, void* self);

 private:
  std::string Path;
  std::string Temporary;
  ITransferEvents& Events;
  int Fd = -1;
  bool Began = false;
  std::int64_t Total = -1;
  std::int64_t Written = 0;
  std::int64_t Reported = 0;
  int Error = 0;
};

}  // namespace arkwell::remote
