// The keys of AES entries derived on the worker threads.

#include "archive/write/keys_ahead.h"

#include "archive/format/pbkdf2_sha1.h"

namespace arkwell::archive {

struct TZAKeysAhead::TEntry {
  std::string Path;
  std::string Password;
  uint8_t Kind = 0;
  TZAAesSaltedKeys Result;
  // Null while the offer waits for its batch to fill.
  std::shared_ptr<TBatch> Batch;
};

struct TZAKeysAhead::TBatch {
  std::vector<TEntry*> Entries;
  bool Done = false;  // guarded by the pool's lock when a worker derives the batch
};

TZAKeysAhead::TZAKeysAhead(TZAWorkerPool& pool) : Pool(pool) {}

TZAKeysAhead::~TZAKeysAhead() {
  // The workers may still be writing into the entries.
  for (const auto& entry : Entries)
    if (entry->Batch) Pool.Wait(entry->Batch->Done);
}

bool TZAKeysAhead::HasRoom() const { return Entries.size() < kKeysAhead; }

void TZAKeysAhead::Offer(const std::string& path, const std::string& password, uint8_t kind,
                         const TZARandomSource& random) {
  if (!IsAesKind(kind) || (!Entries.empty() && Entries.back()->Path == path)) return;
  Entries.push_back(std::make_unique<TEntry>());
  TEntry& entry = *Entries.back();
  entry.Path = path;
  entry.Password = password;
  entry.Kind = kind;
  random(entry.Result.Salt.data(), AesKeySizeOf(kind) / 2);
  if (++Waiting == kPbkdf2Batch) SubmitWaiting();
}

void TZAKeysAhead::SubmitWaiting() {
  if (Waiting == 0) return;
  auto batch = std::make_shared<TBatch>();
  for (size_t i = Entries.size() - Waiting; i < Entries.size(); ++i) {
    batch->Entries.push_back(Entries[i].get());
    Entries[i]->Batch = batch;
  }
  Waiting = 0;
  // The entries (and so the batch) live until the batch is done: none is
  // let go before its batch has been waited for.
  TBatch* job = batch.get();
  Pool.Submit([job] { Derive(job->Entries); }, job->Done);
}

std::optional<TZAAesSaltedKeys> TZAKeysAhead::Take(const std::string& path, const std::string& password,
                                                   uint8_t kind) {
  size_t at = 0;
  while (at < Entries.size() && Entries[at]->Path != path) ++at;
  if (at == Entries.size()) return std::nullopt;
  const size_t firstWaiting = Entries.size() - Waiting;
  if (at >= firstWaiting) {
    // Its batch is not full: the writer derives it and the offers after it
    // itself (no worker sees these entries, so no lock is needed).
    auto batch = std::make_shared<TBatch>();
    for (size_t i = at; i < Entries.size(); ++i) {
      batch->Entries.push_back(Entries[i].get());
      Entries[i]->Batch = batch;
    }
    Derive(batch->Entries);
    batch->Done = true;
    Waiting = 0;
  }
  for (size_t i = 0; i <= at; ++i)
    if (Entries[i]->Batch) Pool.Wait(Entries[i]->Batch->Done);
  const std::unique_ptr<TEntry> entry = std::move(Entries[at]);
  Entries.erase(Entries.begin(), Entries.begin() + static_cast<std::ptrdiff_t>(at) + 1);
  // Fewer entries in the workers' hands than a batch for each of them: the
  // writer is about to catch up (at the end of the entries, or with little
  // room ahead), and the waiting offers go now rather than be derived by
  // the writer itself.
  if (Waiting > 0 && Entries.size() - Waiting < kPbkdf2Batch * Pool.Threads()) SubmitWaiting();
  if (entry->Kind != kind || entry->Password != password) return std::nullopt;
  return entry->Result;
}

void TZAKeysAhead::Derive(const std::vector<TEntry*>& entries) {
  std::vector<std::array<uint8_t, kAesDerivedMax>> derived(entries.size());
  std::vector<TZAPbkdf2Job> jobs;
  jobs.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const TEntry& entry = *entries[i];
    const size_t keySize = AesKeySizeOf(entry.Kind);
    jobs.push_back({entry.Password, entry.Result.Salt.data(), keySize / 2, derived[i].data(), AesDerivedSize(keySize)});
  }
  Pbkdf2HmacSha1Batch(jobs, kAesIterations);
  for (size_t i = 0; i < entries.size(); ++i)
    entries[i]->Result.Keys = AesKeysFromDerived(derived[i].data(), AesKeySizeOf(entries[i]->Kind));
}

}  // namespace arkwell::archive
