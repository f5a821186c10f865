#pragma once

#include <cstdint>
#include <string>

namespace arkwell::remote {

// A local file opened for reading, closed when the object goes.
class TLocalFile {
 public:
  TLocalFile() = default;
  ~TLocalFile();
  TLocalFile(const TLocalFile&) = delete;
  TLocalFile& operator=(const TLocalFile&) = delete;

  // False with errno's value in `error` when the file cannot be opened.
  bool Open(const std::string& path, int& error);
  std::int64_t Size() const { return FileSize; }
  // Reads up to `wanted` bytes at the current position; fewer only at the
  // end of the file or on an error.
  std::int64_t Read(char* to, std::int64_t wanted);
  bool Seek(std::int64_t offset);

 private:
  int Fd = -1;
  std::int64_t FileSize = 0;
};

}  // namespace arkwell::remote
