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

// The once-a-second tick: brings the done state of repeating tasks up to date
// for the day, re-reads the settings, and submits to the run queue every task
// of the wait list whose stored time is a second of the day this tick stands
// for: from the one after the last second a tick evaluated up to now. A late
// timer, a busy window or a suspended machine so never loses a run; a clock
// set back evaluates only its own second, and a task's done flag keeps it
// from running twice.
//
// Runs handle pending events, so ticks arrive inside a run. A task due then
// waits in the run queue and runs right after the current run has ended, in
// the order its second came.
class TScheduler final : public ITickHandler {
 public:
  explicit TScheduler(TMainController& controller);

  void Tick() override;

 private:
  void RunTickSteps();
  void ResetRepeatingTasks();
  // The seconds this tick stands for; remembers `now` as evaluated.
  TTickTexts TakeSpan(const QDateTime& now);
  void RunDueTasks(const QDateTime& now, const TTickTexts& texts);
  // With "RunMissed" on, the first tick runs what fell due before `now`
  // while the program was not running.
  void RunMissedTasks(const QDateTime& now);
  // A due task's scheduled run, now or after the run under way.
  void Submit(const QString& name, TDestinationKind destination);
  void ReportFailure(const QString& line);

  TMainController& Controller;
  // The last second a tick evaluated; none before the first tick.
  std::optional<QDateTime> LastEvaluated;
  // The due plans of the tasks looked at, for the version of Base.dat in
  // PlanDoc.
  TCryptMemIniFile PlanDoc;
  QHash<QString, TDuePlan> Plans;
  // The failure last reported, until a tick succeeds again.
  std::optional<QString> LastFailure;
};
