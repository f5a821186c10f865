#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

#include "core/controller_parts.h"
#include "schedule/due_rules.h"
#include "store/crypt_mem_ini_file.h"

class TMainController;
class TNotifier;

// The once-a-second tick: brings the done state of repeating tasks up to date
// for the day, re-reads the settings, and starts every task of the wait list
// whose stored time is a second of the day this tick stands for: from the one
// after the last second a tick evaluated up to now. A late timer, a busy
// window or a suspended machine so never loses a run; a clock set back
// evaluates only its own second, and a task's done flag keeps it from
// running twice.
//
// Runs handle pending events, so ticks (and run-now) arrive inside a run.
// Such a task never starts a second run inside the first: it waits, and runs
// right after the current run has ended, in the order its second came.
class TScheduler final : public ITickHandler {
 public:
  TScheduler(TMainController& controller, TNotifier& notifier);

  void Tick() override;

  // The start steps of a run: log line, start notifications, recorder,
  // current task, then the hand-over to the backup runner by CurrentOutput,
  // which the caller has set to the task's "TypeOutput". Returns when the run
  // has finished (a disc run: when writing has started). Called while a run
  // is under way, it queues the task instead (see QueueRun).
  void StartRun(const QString& name);

  // True while a run is under way: inside StartRun, or while Busy (a disc
  // keeps being written after StartRun has returned).
  bool RunInProgress() const;

  // Queues a run-now of `name` to start once the current run has ended, and
  // says so in the log. For a run-now asked for while RunInProgress().
  void QueueRun(const QString& name);

  // The tasks waiting for the current run to end, in the order they start.
  QStringList WaitingRuns() const;

 private:
  struct TWaitingRun {
    QString Name;
    bool Scheduled = true;  // false: a run-now, which runs even when done
  };

  void RunTickSteps();
  void ResetRepeatingTasks();
  // The seconds this tick stands for; remembers `now` as evaluated.
  TTickTexts TakeSpan(const QDateTime& now);
  void RunDueTasks(const QDateTime& now, const TTickTexts& texts);
  // With "RunMissed" on, the first tick runs what fell due before `now`
  // while the program was not running.
  void RunMissedTasks(const QDateTime& now);
  // Starts `name` now, or queues it behind the run under way.
  void StartOrWait(const QString& name, int typeOutput);
  void Wait(const QString& name, bool scheduled);
  void RunWaitingTasks();
  bool StartWaitingRun(const TWaitingRun& run);
  void ReportFailure(const QString& line);

  TMainController& Controller;
  TNotifier& Notifier;
  int TickDepth = 0;
  // The last second a tick evaluated; none before the first tick.
  std::optional<QDateTime> LastEvaluated;
  // The due plans of the tasks looked at, for the version of Base.dat in
  // PlanDoc.
  TCryptMemIniFile PlanDoc;
  QHash<QString, TDuePlan> Plans;
  int RunDepth = 0;
  bool StartingWaitingRuns = false;
  QStringList RunningNames;
  QVector<TWaitingRun> Waiting;
  // The failure last reported, until a tick succeeds again.
  std::optional<QString> LastFailure;
};
