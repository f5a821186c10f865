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
// of the wait list whose stored time is a second the wall clock passed since
// the last tick: from the one after the last second a tick evaluated up to
// now, the rest of the previous day included when the tick comes after
// midnight. A late timer, a busy window, a suspended machine or the hour the
// clocks skip in spring so never loses a run; a clock set back evaluates only
// its own second, the hour repeated in autumn is not evaluated twice, and a
// task's done flag keeps it from running twice.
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
  // The seconds this tick stands for, an earlier day's first; none while
  // the clock goes over the repeated autumn hour again. Remembers `now` as
  // evaluated.
  QVector<TTickTexts> TakeSpans(const QDateTime& now);
  void RunDueTasks(const QDateTime& now, const QVector<TTickTexts>& spans);
  // With "RunMissed" on, the first tick runs what fell due before `now`
  // while the program was not running.
  void RunMissedTasks(const QDateTime& now);
  // A due task's scheduled run, now or after the run under way.
  // `dueDay` is the day whose run it is, when not the day it runs.
  void Submit(const QString& name, TDestinationKind destination, const QDate& dueDay = QDate());
  void ReportFailure(const QString& line);

  TMainController& Controller;
  // The last wall-clock second a tick evaluated, and when that was; none
  // before the first tick.
  struct TEvaluated {
    QDate Day;
    int Second = 0;
    qint64 Instant = 0;  // seconds since the epoch
  };
  std::optional<TEvaluated> LastEvaluated;
  // The due plans of the tasks looked at, for the version of Base.dat in
  // PlanDoc.
  TCryptMemIniFile PlanDoc;
  QHash<QString, TDuePlan> Plans;
  // The failure last reported, until a tick succeeds again.
  std::optional<QString> LastFailure;
};
