/*
 * Wraps zlib's inflate for raw deflate data. The constructor opens a stream, and Reset readies it
 * for the next entry without freeing its window. Each Inflate call moves as much as fits between
 * the given buffers and reports the bytes consumed and produced.
 */
#include "archive/read/entry_inflater.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

namespace arkwell::archive {

struct TEntryInflater::TState {
  z_stream Stream{};
  bool Ready = false;
};

TEntryInflater::TEntryInflater() : State(std::make_unique<TState>()) {
  // Raw deflate: ZIP entries carry no zlib header or trailer.
  if (inflateInit2(&State->Stream, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  State->Ready = true;
}

TEntryInflater::~TEntryInflater() {
  if (State && State->Ready) inflateEnd(&State->Stream);
}

void TEntryInflater::Reset() { inflateReset(&State->Stream); }

TEntryInflater::TStep TEntryInflater::Inflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  // zlib counts in uInt, so a larger buffer is offered only in part; Consumed and Produced tell
  // the caller how much actually went.
  constexpr size_t kMaxPiece = std::numeric_limits<uInt>::max();
  z_stream& s = State->Stream;
  s.next_in = const_cast<Bytef*>(in);
  s.avail_in = static_cast<uInt>(std::min(inSize, kMaxPiece));
  s.next_out = out;
  s.avail_out = static_cast<uInt>(std::min(outSize, kMaxPiece));
  const uInt inBefore = s.avail_in;
  const uInt outBefore = s.avail_out;
  const int result = inflate(&s, Z_NO_FLUSH);
  TStep step;
  step.Consumed = inBefore - s.avail_in;
  step.Produced = outBefore - s.avail_out;
  // Z_BUF_ERROR means only that no progress was possible with these buffers, so the caller decides
  // whether the stream was cut short.
  if (result == Z_STREAM_END)
    step.Status = TStatus::End;
  else if (result == Z_OK || result == Z_BUF_ERROR)
    step.Status = TStatus::More;
  else
    step.Status = TStatus::Damaged;
  return step;
}

}  // namespace arkwell::archive
