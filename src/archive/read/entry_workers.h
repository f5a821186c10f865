#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "archive/read/entry_stream.h"
#include "archive/zip_restore.h"

namespace arkwell::archive {

// Notes the workers leave for the calling thread.
class TWorkerNotes {
 public:
  void Post(TRestoreNote note);
  std::vector<TRestoreNote> Take();

 private:
  std::mutex Lock;
  std::vector<TRestoreNote> Waiting;
};

// Runs `work` for every index below `count` on several threads, each with
// its own entry stream (one entry per worker at a time; a large entry is
// streamed through the worker's buffers). The calling thread meanwhile
// hands the notes and the progress to the events, a few times a second, so
// that every callback runs on it.
struct TWorkerContext {
  TEntryStream& Stream;
  TWorkerNotes& Notes;
  std::atomic<uint64_t>& Progress;
  std::stop_token Stop;
};
using TWorkerTask = std::function<void(size_t index, TWorkerContext& context)>;

void RunEntryWorkers(const TZipReader& archive, const std::vector<std::string>& passwordForms, unsigned threads,
                     size_t count, uint64_t totalBytes, const TRestoreEvents& events, const TWorkerTask& work);

// One per usable core when `threads` is 0.
unsigned WorkerCount(unsigned threads, size_t items);

}  // namespace arkwell::archive
