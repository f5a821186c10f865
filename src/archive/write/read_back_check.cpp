// The read-back check of a transaction's entries, before it may commit.

#include "archive/write/read_back_check.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "archive/format/zip_records.h"
#include "archive/write/entry_check.h"

namespace arkwell::archive {

namespace {

// Written entries read back per job: a group ends at this many bytes or entries.
constexpr size_t kCheckGroupBytes = 1 << 20;
constexpr size_t kCheckGroupEntries = 256;
constexpr uint64_t kCheckPreloadBytes = 2 << 20;

}  // namespace

bool VerifyWrittenEntries(TZAWorkerPool& pool, const TZAFile& file, const TZADirArray& current,
                          std::vector<TWrittenStream>& written) {
  struct TCheck {
    std::vector<TDirItem> Items;
    std::vector<std::optional<TWrittenStream>> Written;  // one per item
    bool Failed = false;
    bool Done = false;
  };
  // Every group still in flight is waited for, whatever ends the check.
  struct TChecks {
    TZAWorkerPool& Pool;
    std::deque<std::unique_ptr<TCheck>> InFlight;
    bool Failed = false;
    void FinishOldest() {
      Pool.Wait(InFlight.front()->Done);
      Failed = Failed || InFlight.front()->Failed;
      InFlight.pop_front();
    }
    ~TChecks() {
      for (auto& check : InFlight) Pool.Wait(check->Done);
    }
  };
  // A large encrypted entry is decrypted in stretches on all the workers
  // (one thread would take a second for 80 MiB); its chain of keys and
  // CRC-32s are joined once every stretch is back.
  struct TStretched {
    TWrittenStream Written;
    std::vector<TDecryptLane> Lanes;
  };
  // Declared before the checks, which wait for the stretches still in
  // flight before this goes.
  std::deque<TStretched> stretched;
  // The read buffers of groups done, for the next groups (as many as run at a time).
  std::mutex spareLock;
  std::vector<std::unique_ptr<TZAArchiveBytes>> spare;
  TChecks checks{pool, {}, false};
  const size_t limit = 2 * static_cast<size_t>(pool.Threads());
  // Read here, not on the workers: the file caches its size.
  const uint64_t fileSize = file.Size();
  auto group = std::make_unique<TCheck>();
  uint64_t groupBytes = 0;
  auto submit = [&] {
    TCheck* raw = group.get();
    checks.InFlight.push_back(std::move(group));
    pool.Submit(
        [raw, &file, fileSize, &spareLock, &spare] {
          std::unique_ptr<TZAArchiveBytes> held;
          {
            std::lock_guard<std::mutex> guard(spareLock);
            if (!spare.empty()) {
              held = std::move(spare.back());
              spare.pop_back();
            }
          }
          if (!held) held = std::make_unique<TZAArchiveBytes>(file);
          struct TGiveBack {
            std::unique_ptr<TZAArchiveBytes>& Held;
            std::mutex& Lock;
            std::vector<std::unique_ptr<TZAArchiveBytes>>& Spare;
            ~TGiveBack() {
              std::lock_guard<std::mutex> guard(Lock);
              Spare.push_back(std::move(Held));
            }
          } giveBack{held, spareLock, spare};
          TZAArchiveBytes& bytes = *held;
          // The group's entries lie together: read them in one go unless
          // they are spread far apart.
          uint64_t start = UINT64_MAX, end = 0;
          for (const TDirItem& item : raw->Items) {
            start = std::min(start, item.LocalOffset());
            end = std::max(end, item.LocalOffset() + kLocalHeaderSize + item.CentralDir.NameLength +
                                    item.CentralDir.ExtraLength + item.CompressedSize());
          }
          if (start < end && end - start <= kCheckPreloadBytes)
            bytes.Preload(start, static_cast<size_t>(std::min(end, fileSize) - start));
          // Encrypted entries are decrypted together once their headers
          // are checked, several side by side.
          std::vector<TDecryptLane> lanes;
          std::vector<uint32_t> expected;
          for (size_t i = 0; i < raw->Items.size(); ++i) {
            const std::optional<TWrittenStream>& written = raw->Written[i];
            const size_t deferred = lanes.size();
            if (!CheckWrittenEntry(bytes, raw->Items[i], written ? &*written : nullptr, lanes).empty()) {
              raw->Failed = true;
              return;
            }
            if (lanes.size() > deferred) expected.push_back(written->CompressedCrc);
          }
          DecryptLanes(bytes, lanes);
          for (size_t k = 0; k < lanes.size(); ++k)
            if (!lanes[k].Read || lanes[k].Crc != expected[k]) raw->Failed = true;
        },
        raw->Done);
    group = std::make_unique<TCheck>();
    groupBytes = 0;
    while (checks.InFlight.size() > limit) checks.FinishOldest();
  };
  // Where an entry was written more than once at one offset (given up and
  // replaced), the last record is the one in the file.
  std::stable_sort(written.begin(), written.end(),
                   [](const TWrittenStream& a, const TWrittenStream& b) { return a.LocalOffset < b.LocalOffset; });
  auto writtenAt = [&](uint64_t offset) -> std::optional<TWrittenStream> {
    const auto after = std::upper_bound(written.begin(), written.end(), offset,
                                        [](uint64_t at, const TWrittenStream& w) { return at < w.LocalOffset; });
    if (after == written.begin() || std::prev(after)->LocalOffset != offset) return std::nullopt;
    return *std::prev(after);
  };
  auto submitStretches = [&](const TWrittenStream& stream) {
    const std::optional<uint64_t> dataStart = EntryDataStart(file, stream.LocalOffset);
    if (!dataStart) {
      checks.Failed = true;
      return;
    }
    TStretched& entry = stretched.emplace_back(TStretched{stream, StretchLanes(stream, *dataStart)});
    // Each worker takes as many stretches as it decrypts side by side.
    const std::span<TDecryptLane> lanes(entry.Lanes);
    for (size_t k = 0; k < lanes.size(); k += TZATraditionalCipher::kSideBySide) {
      const std::span<TDecryptLane> part = lanes.subspan(k, std::min(TZATraditionalCipher::kSideBySide, lanes.size() - k));
      TCheck* raw = checks.InFlight.emplace_back(std::make_unique<TCheck>()).get();
      pool.Submit([&file, part] { DecryptLanes(TZAArchiveBytes(file), part); }, raw->Done);
      while (checks.InFlight.size() > limit) checks.FinishOldest();
    }
  };
  for (size_t i = 0; i < current.Count() && !checks.Failed; ++i) {
    if (!current.ToProcess(i) || current.IsFolder(i)) continue;
    group->Items.push_back(current.Get(i));
    group->Written.push_back(writtenAt(current.LocalOffset(i)));
    if (group->Written.back() && !group->Written.back()->Stretches.empty()) submitStretches(*group->Written.back());
    groupBytes += current.CompressedSize(i);
    if (groupBytes >= kCheckGroupBytes || group->Items.size() >= kCheckGroupEntries) submit();
  }
  if (!group->Items.empty()) submit();
  while (!checks.InFlight.empty()) checks.FinishOldest();
  for (const TStretched& entry : stretched)
    checks.Failed = checks.Failed || !JoinCipherStretches(entry.Written, entry.Lanes).empty();
  return !checks.Failed;
}

}  // namespace arkwell::archive
