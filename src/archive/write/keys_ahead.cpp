// The keys of AES entries derived on the worker threads.

#include "archive/write/keys_ahead.h"

namespace arkwell::archive {

struct TZAKeysAhead::TJob {
  std::string Path;
  std::string Password;
  uint8_t Kind = 0;
  TZAAesSaltedKeys Result;
  bool Done = false;  // guarded by the pool's lock
};

TZAKeysAhead::TZAKeysAhead(TZAWorkerPool& pool) : Pool(pool) {}

TZAKeysAhead::~TZAKeysAhead() {
  for (const auto& job : Jobs) Pool.Wait(job->Done);
}

bool TZAKeysAhead::HasRoom() const { return Jobs.size() < kKeysAhead; }

void TZAKeysAhead::Offer(const std::string& path, const std::string& password, uint8_t kind,
                         const TZARandomSource& random) {
  if (!IsAesKind(kind) || (!Jobs.empty() && Jobs.back()->Path == path)) return;
  Jobs.push_back(std::make_unique<TJob>());
  TJob* job = Jobs.back().get();
  job->Path = path;
  job->Password = password;
  job->Kind = kind;
  const size_t keySize = AesKeySizeOf(kind);
  random(job->Result.Salt.data(), keySize / 2);
  Pool.Submit(
      [job, keySize] {
        job->Result.Keys = DeriveAesKeys(job->Password, job->Result.Salt.data(), keySize / 2, keySize);
      },
      job->Done);
}

std::optional<TZAAesSaltedKeys> TZAKeysAhead::Take(const std::string& path, const std::string& password,
                                                   uint8_t kind) {
  size_t at = 0;
  while (at < Jobs.size() && Jobs[at]->Path != path) ++at;
  if (at == Jobs.size()) return std::nullopt;
  for (size_t i = 0; i <= at; ++i) Pool.Wait(Jobs[i]->Done);
  const std::unique_ptr<TJob> job = std::move(Jobs[at]);
  Jobs.erase(Jobs.begin(), Jobs.begin() + static_cast<std::ptrdiff_t>(at) + 1);
  if (job->Kind != kind || job->Password != password) return std::nullopt;
  return job->Result;
}

}  // namespace arkwell::archive
