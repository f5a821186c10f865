#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <array>
#include <deque>
#include <string>
#include <vector>

#include "archive/format/aes_cipher.h"
#include "archive/format/random_source.h"
#include "archive/write/deflate_workers.h"

namespace arkwell::archive {

// The salt of an AES entry and the keys derived from it.
struct TZAAesSaltedKeys {
  std::array<uint8_t, kAesSaltSize> Salt{};
  TZAAesKeys Keys;
};

// The keys of AES entries derived on the worker threads before the writer
// reaches them. Each entry has a salt and so a key derivation of its own,
// which on many small files costs more than compressing them; the writer
// alone would do them one after the other. The writer draws each salt when
// it offers the entry, so the random source is still asked only from its
// thread, in the order of the entries. The derivations go to the workers a
// batch of entries at a time, which the wide vector lanes derive in less
// than half the time they take one after the other.
class TZAKeysAhead {
 public:
  explicit TZAKeysAhead(TZAWorkerPool& pool);
  ~TZAKeysAhead();
  TZAKeysAhead(const TZAKeysAhead&) = delete;
  TZAKeysAhead& operator=(const TZAKeysAhead&) = delete;

  // Whether another entry may be offered (the jobs held are bounded).
  bool HasRoom() const;
  // Draws the salt of the entry of `path` (with `password` and strength
  // `kind`) from `random` and derives its keys on a worker. Entries are
  // offered in the order the writer takes them.
  void Offer(const std::string& path, const std::string& password, uint8_t kind, const TZARandomSource& random);
  // The salt and keys offered for `path`, once derived, when they were
  // offered with this password and strength; otherwise nothing, and the
  // writer derives them itself. An offer still waiting for its batch to
  // fill is derived here and now (with the offers after it), never waited
  // for. Each offer is taken once: an entry written again gets a new salt.
  // Offers before it were for entries that are not written after all, and
  // are let go.
  std::optional<TZAAesSaltedKeys> Take(const std::string& path, const std::string& password, uint8_t kind);

 private:
  struct TEntry;
  struct TBatch;
  // Hands the waiting offers to the workers as one batch.
  void SubmitWaiting();
  // The keys of `entries` (on whichever thread calls it).
  static void Derive(const std::vector<TEntry*>& entries);

  TZAWorkerPool& Pool;
  std::deque<std::unique_ptr<TEntry>> Entries;  // in the order offered
  // The last offers, not yet in a batch.
  size_t Waiting = 0;
};

// Entries whose keys are derived ahead at a time.
inline constexpr size_t kKeysAhead = 256;

}  // namespace arkwell::archive
