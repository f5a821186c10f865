/*
 * Wraps ISA-L's inflate for raw deflate streams. Reset clears the state and can prime a dictionary
 * before each stream. Inflate makes one library call and reports what it took and wrote.
 */
#include "archive/format/raw_inflate.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>

namespace arkwell::archive {

TZARawInflater::TZARawInflater() : State(std::make_unique<inflate_state>()) { isal_inflate_init(State.get()); }

TZARawInflater::~TZARawInflater() = default;

bool TZARawInflater::Reset(std::span<const uint8_t> dictionary) {
  isal_inflate_reset(State.get());
  // Set after the reset so that each stream is read as raw deflate, with no header or trailer
  // expected.
  State->crc_flag = ISAL_DEFLATE;
  if (dictionary.empty()) return true;
  return isal_inflate_set_dict(State.get(), const_cast<uint8_t*>(dictionary.data()),
                               static_cast<uint32_t>(dictionary.size())) == COMP_OK;
}

TZARawInflater::TStep TZARawInflater::Inflate(std::span<const uint8_t> in, std::span<uint8_t> out) {
  TStep step;
  // The library's counts are 32 bits wide.
  constexpr size_t kMost = std::numeric_limits<uint32_t>::max();
  inflate_state& s = *State;
  s.next_in = const_cast<uint8_t*>(in.data());
  s.avail_in = static_cast<uint32_t>(std::min(in.size(), kMost));
  s.next_out = out.data();
  s.avail_out = static_cast<uint32_t>(std::min(out.size(), kMost));
  const uint32_t inBefore = s.avail_in;
  const uint32_t outBefore = s.avail_out;
  const int rc = isal_inflate(&s);
  // Both counts come from how far avail_in and avail_out dropped. Any input beyond the 32-bit
  // clamp is simply not taken.
  step.Used = inBefore - s.avail_in;
  step.Produced = outBefore - s.avail_out;
  step.Ended = s.block_state == ISAL_BLOCK_FINISH;
  // A stream that asks for a dictionary Reset did not supply counts as damaged.
  step.Damaged = rc < 0 || rc == ISAL_NEED_DICT;
  return step;
}

}  // namespace arkwell::archive
