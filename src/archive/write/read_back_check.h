#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "archive/directory/dir_item.h"
#include "archive/update/archive_file.h"
#include "archive/write/deflate_workers.h"
#include "archive/write/entry_check.h"

namespace arkwell::archive {

// The read-back check of a transaction's entries: every entry the
// transaction wrote (not a folder) is read back from `file` and checked:
// stored data against its CRC-32, deflated data against the CRC-32 of the
// compressed bytes the workers made, as its TWrittenStream records them
// (above the fast levels they also inflated them again; an entry without
// that record is inflated here). Entries are handed over as soon as their
// bytes are in the file and checked in groups on the pool's threads (the
// file is only read, at given offsets), a bounded number of groups at a
// time, while the writer goes on with the next entries: their data is still
// in the page cache, and a worker that waits for the writer has the time.
// Destroying the check waits for the groups still in flight.
class TZAReadBackCheck {
 public:
  TZAReadBackCheck(TZAWorkerPool& pool, const TZAFile& file);
  ~TZAReadBackCheck();
  TZAReadBackCheck(const TZAReadBackCheck&) = delete;
  TZAReadBackCheck& operator=(const TZAReadBackCheck&) = delete;

  // An entry as written, whose bytes (local header to the end of its data)
  // are all in the file and stay as they are; `written` is what the writer
  // recorded of its data, if anything.
  void Add(const TDirItem& item, const TWrittenStream* written);
  // Checks what is still waiting and waits for every group. False when any
  // entry disagrees.
  bool Finish();

 private:
  struct TGroup;
  struct TStretched;
  struct TSpareBytes;
  void Submit();
  void SubmitStretches(const TWrittenStream& stream);
  void FinishOldest();
  void Bound();

  TZAWorkerPool& Pool;
  const TZAFile& File;
  bool Failed = false;
  // Declared before the groups, which wait for the stretches still in
  // flight before these go.
  std::deque<TStretched> Stretched;
  std::unique_ptr<TSpareBytes> Spare;
  std::deque<std::unique_ptr<TGroup>> InFlight;
  std::unique_ptr<TGroup> Open;
  uint64_t OpenBytes = 0;
};

}  // namespace arkwell::archive
