#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <map>
#include <optional>

#include "core/controller_parts.h"
#include "core/run_request.h"

class TMainController;

// One run at a time: the run in progress, the runs waiting for it, and the
// start of each. The scheduler and the run-now command submit requests; a
// request that arrives while a run is in progress waits, and starts right
// after that run has ended, in the order the requests came.
//
// A backup's start steps are the queue's: the start line, the start
// notifications, the disc task's recorder, the current task; then the hand-
// over to the backup runner by destination. Other kinds of run go to the
// runner set for their kind.
//
// Runs hand events on, so requests (a tick, a click) arrive inside a run;
// none starts a second run inside the first.
class TRunQueue {
 public:
  explicit TRunQueue(TMainController& controller);
  TRunQueue(const TRunQueue&) = delete;
  TRunQueue& operator=(const TRunQueue&) = delete;

  // Set once by the composition root (tests may leave them unset).
  void SetAnnouncer(IRunAnnouncer* announcer) { Announcer = announcer; }
  void SetExecutor(TRunKind kind, IRunExecutor* executor) { Executors[kind] = executor; }

  // Starts the run now, or queues it behind the run in progress and says so
  // in the log. Returns when the run has finished (a disc run: when writing
  // has started), or at once when it waits. A waiting backup is read again
  // from Base.dat when its turn comes: a task deleted meanwhile, or a
  // scheduled one done meanwhile, does not run, and the destination is the
  // one the task has then.
  void Submit(const TRunRequest& request);

  // True while a run is under way: inside its start, or while the
  // controller is Busy (a disc keeps being written after the start returned).
  bool RunInProgress() const;

  // The task names of the waiting runs, in the order they start.
  QStringList WaitingRuns() const;

  // While a hold lives, waiting runs do not start: a tick that is still
  // going through its due tasks starts them only after its own.
  class THold {
   public:
    explicit THold(int& holds) : Holds(holds) { ++Holds; }
    ~THold() { --Holds; }
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

   private:
    int& Holds;
  };
  [[nodiscard]] THold HoldWaitingRuns() { return THold(Holds); }
  // Starts the waiting runs, one after another, unless a run is in progress
  // or a hold lives.
  void StartWaitingRuns();

 private:
  void Start(const TRunRequest& request);
  void StartBackup(const TRunRequest& request);
  void Wait(const TRunRequest& request);
  bool StartWaiting(TRunRequest request);
  void ReportFailure(const QString& line);

  TMainController& Controller;
  IRunAnnouncer* Announcer = nullptr;
  std::map<TRunKind, IRunExecutor*> Executors;
  int Depth = 0;
  int Holds = 0;
  bool StartingWaitingRuns = false;
  QVector<TRunRequest> Running;
  QVector<TRunRequest> Waiting;
  // The recorder of the last disc run: a disc task without a stored
  // recorder number burns on that one.
  QString LastRecorder;
  // The start failure last reported, until a run starts again.
  std::optional<QString> LastFailure;
};
