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

struct TZAReadBackCheck::TGroup {
  std::vector<TDirItem> Items;
  std::vector<std::optional<TWrittenStream>> Written;  // one per item
  bool Failed = false;
  bool Done = false;
};

// A large encrypted entry is decrypted in stretches on all the workers (one
// thread would take a second for 80 MiB); its chain of keys and CRC-32s are
// joined once every stretch is back.
struct TZAReadBackCheck::TStretched {
  TWrittenStream Written;
  std::vector<TDecryptLane> Lanes;
};

// The read buffers of groups done, for the next groups (as many as run at a time).
struct TZAReadBackCheck::TSpareBytes {
  std::mutex Lock;
  std::vector<std::unique_ptr<TZAArchiveBytes>> Bytes;
};

TZAReadBackCheck::TZAReadBackCheck(TZAWorkerPool& pool, const TZAFile& file)
    : Pool(pool), File(file), Spare(std::make_unique<TSpareBytes>()), Open(std::make_unique<TGroup>()) {}

TZAReadBackCheck::~TZAReadBackCheck() {
  for (auto& group : InFlight) Pool.Wait(group->Done);
}

void TZAReadBackCheck::Add(const TDirItem& item, const TWrittenStream* written) {
  if (Failed) return;
  Open->Items.push_back(item);
  Open->Written.push_back(written ? std::optional<TWrittenStream>(*written) : std::nullopt);
  if (written && !written->Stretches.empty()) SubmitStretches(*written);
  OpenBytes += item.CompressedSize();
  if (OpenBytes >= kCheckGroupBytes || Open->Items.size() >= kCheckGroupEntries) Submit();
}

bool TZAReadBackCheck::Finish() {
  if (!Open->Items.empty() && !Failed) Submit();
  while (!InFlight.empty()) FinishOldest();
  for (const TStretched& entry : Stretched)
    Failed = Failed || !JoinCipherStretches(entry.Written, entry.Lanes).empty();
  Stretched.clear();
  return !Failed;
}

void TZAReadBackCheck::FinishOldest() {
  Pool.Wait(InFlight.front()->Done);
  Failed = Failed || InFlight.front()->Failed;
  InFlight.pop_front();
}

void TZAReadBackCheck::Bound() {
  const size_t limit = 2 * static_cast<size_t>(Pool.Threads());
  while (InFlight.size() > limit) FinishOldest();
}

void TZAReadBackCheck::Submit() {
  TGroup* raw = Open.get();
  InFlight.push_back(std::move(Open));
  Open = std::make_unique<TGroup>();
  OpenBytes = 0;
  const TZAFile& file = File;
  TSpareBytes& spare = *Spare;
  Pool.Submit(
      [raw, &file, &spare] {
        std::unique_ptr<TZAArchiveBytes> held;
        {
          std::lock_guard<std::mutex> guard(spare.Lock);
          if (!spare.Bytes.empty()) {
            held = std::move(spare.Bytes.back());
            spare.Bytes.pop_back();
          }
        }
        if (!held) held = std::make_unique<TZAArchiveBytes>(file);
        struct TGiveBack {
          std::unique_ptr<TZAArchiveBytes>& Held;
          TSpareBytes& Spare;
          ~TGiveBack() {
            std::lock_guard<std::mutex> guard(Spare.Lock);
            Spare.Bytes.push_back(std::move(Held));
          }
        } giveBack{held, spare};
        TZAArchiveBytes& bytes = *held;
        // The group's entries lie together: read them in one go unless
        // they are spread far apart. (Every byte up to the last entry's
        // end is in the file already.)
        uint64_t start = UINT64_MAX, end = 0;
        for (const TDirItem& item : raw->Items) {
          start = std::min(start, item.LocalOffset());
          end = std::max(end, item.LocalOffset() + kLocalHeaderSize + item.CentralDir.NameLength +
                                  item.CentralDir.ExtraLength + item.CompressedSize());
        }
        if (start < end && end - start <= kCheckPreloadBytes) bytes.Preload(start, static_cast<size_t>(end - start));
        // Encrypted entries are decrypted together once their headers are
        // checked, several side by side.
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
  Bound();
}

void TZAReadBackCheck::SubmitStretches(const TWrittenStream& stream) {
  const std::optional<uint64_t> dataStart = EntryDataStart(File, stream.LocalOffset);
  if (!dataStart) {
    Failed = true;
    return;
  }
  TStretched& entry = Stretched.emplace_back(TStretched{stream, StretchLanes(stream, *dataStart)});
  // Each worker takes as many stretches as it decrypts side by side.
  const std::span<TDecryptLane> lanes(entry.Lanes);
  const TZAFile& file = File;
  for (size_t k = 0; k < lanes.size(); k += TZATraditionalCipher::kSideBySide) {
    const std::span<TDecryptLane> part = lanes.subspan(k, std::min(TZATraditionalCipher::kSideBySide, lanes.size() - k));
    TGroup* raw = InFlight.emplace_back(std::make_unique<TGroup>()).get();
    Pool.Submit([&file, part] { DecryptLanes(TZAArchiveBytes(file), part); }, raw->Done);
    Bound();
  }
}

}  // namespace arkwell::archive
