#pragma once

#include <QObject>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "core/controller_parts.h"
#include "core/restore_service.h"

class TMainController;

// The restore runs behind the restore window. A restore takes its turn in
// the run queue like a backup: it waits for a run under way, and keeps the
// controller Busy while it goes on, so a scheduled run of the same task waits
// until its archive has been read. Opening, checking and writing the files
// happen on a thread of their own (the reading side inflates on every core);
// every event comes back to the window's thread.
class TRestoreRunner final : public IRestoreService, public IRunExecutor {
 public:
  explicit TRestoreRunner(TMainController& controller);
  // Stops a restore or a download under way and waits for it.
  ~TRestoreRunner() override;
  TRestoreRunner(const TRestoreRunner&) = delete;
  TRestoreRunner& operator=(const TRestoreRunner&) = delete;

  // IRestoreService
  TTaskArchive TaskArchive(const QString& taskName) const override;
  void FetchServerArchive(const QString& taskName, const QString& archiveName, TFetchEvents events) override;
  void CancelFetch() override;
  void Discard(const QString& fetchedPath) override;
  TArchiveListing List(const QString& archivePath, qint64 asOf) const override;
  QList<qint64> RestorePoints(const QString& archivePath) const override;
  void Restore(const TRestoreOrder& order, TRestoreEvents events) override;
  void Cancel() override;
  bool Restoring() const override { return Pending.has_value(); }

  // IRunExecutor: the restore's turn has come.
  void Execute(const TRunRequest& run) override;

 private:
  struct TOutcome {
    size_t Restored = 0;
    size_t Skipped = 0;
    QString Failure;  // the line of a restore that could not be done (or was stopped)
  };
  // Runs `call` on the window's thread, unless this runner is gone by then.
  void Post(std::function<void()> call);
  // On the restore's thread.
  TOutcome RunRestore(const TRestoreOrder& order, const std::string& password, std::stop_token stop);
  void PostProgress(qint64 done, qint64 total);
  TOverwriteReply AskOverwrite(const QString& path, std::stop_token stop);
  // Back on the window's thread.
  void Finish(const TOutcome& outcome);
  void Line(const QString& line, bool logged);

  TMainController& Controller;
  // Calls posted to the window's thread go through it; once it is gone they are dropped.
  std::unique_ptr<QObject> Context;

  // The restore asked for, from Restore until it has finished; `Queued` names
  // its request in the run queue.
  std::optional<TRestoreOrder> Pending;
  QString Queued;
  TRestoreEvents Events;
  bool Running = false;
  // Downloaded copies not yet discarded; removed at the latest with the runner.
  QStringList FetchedCopies;

  std::atomic<qint64> ProgressDone{0};
  std::atomic<qint64> ProgressTotal{0};
  std::atomic<bool> ProgressPosted{false};
  std::mutex AnswerMutex;
  std::condition_variable_any AnswerReady;
  std::optional<TOverwriteReply> Answer;

  // Last, so they stop and are joined before anything above goes.
  std::jthread Fetcher;
  std::jthread Worker;
};
