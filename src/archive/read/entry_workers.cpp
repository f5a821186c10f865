/*
 * Runs a task over a range of indices on a pool of threads while the calling thread relays their
 * notes and progress. Workers claim indices from one shared atomic counter, each with its own
 * TEntryStream, and post notes into one mutex-guarded TWorkerNotes. The caller wakes when a worker
 * ends, or at least every 100 ms, and delivers outside the lock.
 */
#include "archive/read/entry_workers.h"

#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>

#include "archive/read/restore_texts.h"

namespace arkwell::archive {

void TWorkerNotes::Post(TRestoreNote note) {
  std::lock_guard lock(Lock);
  Waiting.push_back(std::move(note));
}

std::vector<TRestoreNote> TWorkerNotes::Take() {
  std::lock_guard lock(Lock);
  return std::exchange(Waiting, {});
}

unsigned WorkerCount(unsigned threads, size_t items) {
  if (threads == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts only the CPUs this process may run on, which can be fewer than
    // hardware_concurrency reports.
    threads = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set))
                                                          : std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
  }
  if (items < threads) threads = static_cast<unsigned>(items);
  // With no items the count is still 1; that worker finds no index and ends at once.
  return threads == 0 ? 1 : threads;
}

void RunEntryWorkers(const TZipReader& archive, const std::vector<std::string>& passwordForms, unsigned threads,
                     size_t count, uint64_t totalBytes, const TRestoreEvents& events, const TWorkerTask& work) {
  TWorkerNotes notes;
  std::atomic<uint64_t> progress{0};
  std::atomic<size_t> next{0};
  std::mutex doneLock;
  std::condition_variable doneSignal;
  unsigned running = WorkerCount(threads, count);
  const auto deliver = [&] {
    for (TRestoreNote& note : notes.Take())
      if (events.OnNote) events.OnNote(note);
    if (events.OnProgress) events.OnProgress(progress.load(std::memory_order_relaxed), totalBytes);
  };
  {
    // The jthreads join when this block closes, so the locals the workers capture by reference
    // outlive them.
    std::vector<std::jthread> workers;
    const unsigned started = running;
    for (unsigned t = 0; t < started; ++t) {
      workers.emplace_back([&] {
        try {
          TEntryStream stream(archive, passwordForms);
          TWorkerContext context{stream, notes, progress, events.Stop};
          // Each atomic `next++` gives an index to exactly one worker. A stop is looked at only
          // between entries here; within an entry, Read watches the token.
          for (size_t i = next++; i < count && !events.Stop.stop_requested(); i = next++) work(i, context);
        } catch (const std::exception&) {
          // Out of memory for a worker's buffers: the others go on; what
          // this one did not take stays for them.
          notes.Post(TRestoreNote{TRestoreNoteKind::Failed, {}, restore_texts::SystemError(ENOMEM)});
        }
        std::lock_guard lock(doneLock);
        --running;
        doneSignal.notify_all();
      });
    }
    std::unique_lock lock(doneLock);
    while (running > 0) {
      // The timeout lets progress reach the events even while no worker ends.
      doneSignal.wait_for(lock, std::chrono::milliseconds(100));
      // The lock is released during delivery so that a finishing worker is not held up by a slow
      // callback.
      lock.unlock();
      deliver();
      lock.lock();
    }
  }
  // After the join, this picks up whatever was posted after the loop's last delivery.
  deliver();
}

}  // namespace arkwell::archive
