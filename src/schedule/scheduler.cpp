#include "schedule/scheduler.h"

#include <QSet>
#include <algorithm>
#include <exception>

#include "core/main_controller.h"
#include "platform/event_pump.h"
#include "schedule/due_rules.h"
#include "store/backup_task.h"
#include "store/crypt_mem_ini_file.h"
#include "store/task_store.h"

namespace {

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

const QString TickFailed = QStringLiteral(" -> Не удалось проверить расписание");
const QString BaseUnavailable = QStringLiteral(": файл Base.dat недоступен");

}  // namespace

TScheduler::TScheduler(TMainController& controller) : Controller(controller) {}

void TScheduler::Tick() {
  // The program is closing: nothing new starts, and Base.dat stays as the
  // interrupted run left it.
  if (Controller.ShuttingDown) return;
  TRunQueue& runs = Controller.Runs();
  {
    // A tick nested in another tick's loop would put the waiting runs
    // before tasks due earlier: only the outermost tick starts them.
    const TRunQueue::THold hold = runs.HoldWaitingRuns();
    try {
      RunTickSteps();
      LastFailure.reset();
    } catch (const TStoreError&) {
      ReportFailure(TickFailed + BaseUnavailable);
    } catch (...) {
      ReportFailure(TickFailed);
    }
  }
  runs.StartWaitingRuns();
}

void TScheduler::RunTickSteps() {
  ResetRepeatingTasks();
  Controller.LoadSettings();
  // One reading of the clock for everything this tick compares. The span is
  // taken also when nothing waits, so that a task added later is not found
  // due at a second that passed before it existed.
  const QDateTime now = Controller.Clock().Now();
  const bool firstTick = !LastEvaluated.has_value();
  const TTickTexts texts = TakeSpan(now);
  if (firstTick && Controller.Settings.RunMissed) RunMissedTasks(now);
  if (Controller.WaitList.isEmpty()) return;
  RunDueTasks(now, texts);
}

TTickTexts TScheduler::TakeSpan(const QDateTime& now) {
  const QDateTime second(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
  QDateTime from = second;
  if (LastEvaluated.has_value() && *LastEvaluated < second) from = LastEvaluated->addSecs(1);
  LastEvaluated = second;
  return TTickTexts::Span(from, second);
}

void TScheduler::ResetRepeatingTasks() {
  if (Controller.TaskRows.isEmpty()) return;
  if (!Controller.Busy) Controller.ShowTaskFiles();

  const QString once = KindWord(TScheduleKind::Once);
  QStringList names;
  QVector<int> rows;
  for (int i = 0; i < Controller.TaskRows.size(); ++i) {
    if (Controller.TaskRows[i].Kind() == once) continue;
    names.append(Controller.TaskRows[i].Name());
    rows.append(i);
  }
  const QVector<bool> doneToday = Controller.Store().ResetRepeating(names, Controller.TodayText());

  // Looked up in a set: searching the list for every name would compare
  // each name with the whole wait list, every second.
  QSet<QString> waiting(Controller.WaitList.cbegin(), Controller.WaitList.cend());
  bool changed = false;
  for (int k = 0; k < rows.size() && k < doneToday.size(); ++k) {
    TTaskRow& row = Controller.TaskRows[rows[k]];
    const QString status = doneToday[k] ? DoneWord : NotDoneWord;
    // The row of a run under way shows how far it has come; the run gives
    // it its status when it ends.
    if (row.Status() != status && !row.Status().startsWith(RunningWord)) {
      row.SetStatus(status);
      changed = true;
    }
    if (!doneToday[k] && !waiting.contains(names[k])) {
      Controller.WaitList.append(names[k]);
      waiting.insert(names[k]);
    }
  }
  // The window rebuilds the whole list on a refresh: only when a status
  // changed, not every second.
  if (changed) Controller.View().RefreshTaskList();
}

void TScheduler::RunDueTasks(const QDateTime& now, const TTickTexts& texts) {
  if (texts.Midnight == QStringLiteral("00:00:00")) Controller.ReloadTaskList();
  Controller.Weekday = TMainController::WeekdayOf(now.date());
  const TCryptMemIniFile doc = Controller.Store().Load();
  // What each task's keys say is read once per version of Base.dat: an idle
  // tick then compares numbers, not a thousand tasks' texts.
  if (!doc.IsUnchangedCopyOf(PlanDoc)) {
    PlanDoc = doc;
    Plans.clear();
  }

  struct TDue {
    int Second = 0;
    QString Name;
    TDestinationKind Destination = TDestinationKind::Folder;
  };
  // Runs and nested ticks change the wait list; it is walked as it was.
  // Finding what is due takes microseconds a task, so events are handed on
  // before each run rather than for every task looked at.
  QVector<TDue> due;
  for (const QString& name : Controller.WaitList) {
    auto plan = Plans.constFind(name);
    if (plan == Plans.cend()) plan = Plans.insert(name, DuePlanOf(doc, name));
    const int second = DueSecond(*plan, texts, Controller.Weekday);
    if (second < 0 || !plan->Destination) continue;
    due.append(TDue{second, name, *plan->Destination});
  }
  // A tick that stands for several seconds runs them in the order of their
  // times; tasks of the same second keep the wait list's order.
  std::stable_sort(due.begin(), due.end(),
                   [](const TDue& a, const TDue& b) { return a.Second < b.Second; });
  for (const TDue& task : due) {
    PumpEvents();
    if (Controller.ShuttingDown) return;
    Submit(task.Name, task.Destination);
  }
}

void TScheduler::Submit(const QString& name, TDestinationKind destination) {
  TRunRequest request;
  request.TaskName = name;
  request.Destination = destination;
  request.Origin = TRunOrigin::Scheduled;
  Controller.Runs().Submit(request);
}

void TScheduler::RunMissedTasks(const QDateTime& now) {
  const TCryptMemIniFile doc = Controller.Store().Load();
  const QDateTime second(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
  const TTickTexts today = TTickTexts::At(second);
  const int weekday = TMainController::WeekdayOf(now.date());

  struct TMissed {
    QDateTime When;
    QString Name;
    TDestinationKind Destination = TDestinationKind::Folder;
  };
  QVector<TMissed> missed;
  for (const QString& name : Controller.WaitList) {
    if (doc.ReadString(name, QStringLiteral("Done"), QString()) != NotDoneWord) continue;
    const auto destination = DestinationKindOf(doc.ReadInteger(name, QStringLiteral("TypeOutput"), 0));
    if (!destination) continue;
    QDateTime when;
    if (ScheduleKindOf(doc.ReadInteger(name, QStringLiteral("Type"), 0)) == TScheduleKind::Once) {
      // A once task: any date and time before now, written as the editor
      // writes them.
      const QString dateText = doc.ReadString(name, QStringLiteral("Date"), QString());
      const QDate date = QDate::fromString(dateText, QStringLiteral("dd.MM.yyyy"));
      const int at = StoredSecondOfDay(doc.ReadString(name, QStringLiteral("Time"), QString()));
      if (!date.isValid() || at < 0) continue;
      when = QDateTime(date, QTime(0, 0, 0)).addSecs(at);
    } else {
      // A repeating task: due today at a second that has passed. Its done
      // flag was brought up to date for today by the reset step.
      TTickTexts span = today;
      span.FromSecond = 0;
      span.ToSecond = today.ToSecond;
      const int at = DueSecond(doc, name, span, weekday);
      if (at < 0) continue;
      when = QDateTime(second.date(), QTime(0, 0, 0)).addSecs(at);
    }
    // The tick's own second is the ordinary due check's.
    if (when >= second) continue;
    missed.append(TMissed{when, name, *destination});
  }
  std::stable_sort(missed.begin(), missed.end(),
                   [](const TMissed& a, const TMissed& b) { return a.When < b.When; });
  for (const TMissed& task : missed) {
    PumpEvents();
    if (Controller.ShuttingDown) return;
    Controller.Log.Add(QStringLiteral(" -> Задание ") + Quoted(task.Name) +
                       QStringLiteral(" пропущено (") +
                       task.When.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) +
                       QStringLiteral("), пока программа не работала: выполняю его сейчас"));
    Submit(task.Name, task.Destination);
  }
}

void TScheduler::ReportFailure(const QString& line) {
  // A broken Base.dat fails every tick; one line says it, not one a second.
  if (LastFailure == line) return;
  LastFailure = line;
  Controller.Log.Add(line);
}
