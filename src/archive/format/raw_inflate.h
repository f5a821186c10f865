#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// ISA-L's inflate state (isa-l/igzip_lib.h).
struct inflate_state;

namespace arkwell::archive {

// One raw deflate stream being inflated (no zlib or gzip wrapper), over
// ISA-L's inflate: two to three times zlib's speed on the same data. Every
// inflate of the library goes through it.
class TZARawInflater {
 public:
  TZARawInflater();
  ~TZARawInflater();
  TZARawInflater(const TZARawInflater&) = delete;
  TZARawInflater& operator=(const TZARawInflater&) = delete;

  // Starts a new stream, primed with `dictionary` (the 32 KiB before it,
  // for a block of a longer stream) when it is not empty.
  bool Reset(std::span<const uint8_t> dictionary = {});

  // What one call did.
  struct TStep {
    size_t Used = 0;      // input bytes taken
    size_t Produced = 0;  // output bytes written
    bool Ended = false;   // the final block is complete
    bool Damaged = false;
  };
  // Takes what it can of `in` (the caller keeps the rest for the next call)
  // and writes up to `out.size()` bytes.
  TStep Inflate(std::span<const uint8_t> in, std::span<uint8_t> out);

 private:
  std::unique_ptr<::inflate_state> State;
};

}  // namespace arkwell::archive
