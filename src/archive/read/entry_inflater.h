#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace arkwell::archive {

// Inflates one entry's raw deflate stream, piece by piece: whatever the
// entry's size, only the caller's two buffers and the window are held.
// One object serves one entry after another (Reset between them).
class TEntryInflater {
 public:
  TEntryInflater();
  ~TEntryInflater();
  TEntryInflater(const TEntryInflater&) = delete;
  TEntryInflater& operator=(const TEntryInflater&) = delete;

  enum class TStatus {
    More,     // wants more input or more room
    End,      // the deflate stream ended
    Damaged,  // the bytes are not a deflate stream
  };
  struct TStep {
    TStatus Status = TStatus::More;
    size_t Consumed = 0;
    size_t Produced = 0;
  };

  // Takes input from `in` and writes plain bytes to `out`.
  TStep Inflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);
  void Reset();

 private:
  struct TState;
  std::unique_ptr<TState> State;
};

}  // namespace arkwell::archive
