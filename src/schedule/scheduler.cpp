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
  const QVector<TTickTexts> spans = TakeSpans(now);
  if (firstTick && Controller.Settings.RunMissed) RunMissedTasks(now);
  if (Controller.WaitList.isEmpty()) return;
  RunDueTasks(now, spans);
}

QVector<TTickTexts> TScheduler::TakeSpans(const QDateTime& now) {
  // Seconds are counted on the wall clock, as stored times are written: an
  // instant after 01:59:59 may read 03:00:00, and the times between are
  // still this tick's to run.
  const QDate day = now.date();
  const int second = SecondOfDay(now.time());
  const qint64 instant = now.toSecsSinceEpoch();
  const std::optional<TEvaluated> last = LastEvaluated;
  const bool later = last.has_value() && (last->Day < day || (last->Day == day && last->Second < second));
  if (last.has_value() && !later && last->Instant < instant) {
    // Time goes on but the wall clock shows seconds already evaluated: the
    // hour repeated when the clocks go back. Nothing in it is due again.
    LastEvaluated->Instant = instant;
    return {};
  }
  LastEvaluated = TEvaluated{day, second, instant};
  if (!later) return {TTickTexts::At(now)};
  QVector<TTickTexts> spans;
  const int from = last->Second + 1;
  const QDate yesterday = day.addDays(-1);
  if (last->Day == yesterday && from <= 86399) {
    spans.append(TTickTexts::RestOfDay(yesterday, from));
  } else if (last->Day < yesterday) {
    spans.append(TTickTexts::RestOfDay(yesterday, 0));
  }
  TTickTexts today = TTickTexts::At(now);
  today.FromSecond = last->Day == day ? from : 0;
  today.Midnight = QTime(0, 0).addSecs(today.FromSecond).toString(QStringLiteral("hh:mm:ss"));
  spans.append(today);
  return spans;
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
    // A failed run's row says so until the task runs again or is edited.
    if (row.Status() != status && !row.Status().startsWith(RunningWord) && row.Status() != ErrorWord) {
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

void TScheduler::RunDueTasks(const QDateTime& now, const QVector<TTickTexts>& spans) {
  if (spans.isEmpty()) return;
  if (spans.last().Midnight == QStringLiteral("00:00:00")) Controller.ReloadTaskList();
  Controller.Weekday = TMainController::WeekdayOf(now.date());
  const TCryptMemIniFile doc = Controller.Store().Load();
  // What each task's keys say is read once per version of Base.dat: an idle
  // tick then compares numbers, not a thousand tasks' texts.
  if (!doc.IsUnchangedCopyOf(PlanDoc)) {
    PlanDoc = doc;
    Plans.clear();
  }

  struct TDue {
    int Span = 0;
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
    if (!plan->Destination) continue;
    for (int k = 0; k < spans.size(); ++k) {
      const QDate day = QDate::fromString(spans[k].Today, QStringLiteral("dd.MM.yyyy"));
      const int second = DueSecond(*plan, spans[k], TMainController::WeekdayOf(day));
      if (second < 0) continue;
      due.append(TDue{k, second, name, *plan->Destination});
      break;
    }
  }
  // A tick that stands for several seconds runs them in the order of their
  // times; tasks of the same second keep the wait list's order.
  std::stable_sort(due.begin(), due.end(), [](const TDue& a, const TDue& b) {
    return a.Span != b.Span ? a.Span < b.Span : a.Second < b.Second;
  });
  for (const TDue& task : due) {
    PumpEvents();
    if (Controller.ShuttingDown) return;
    const TTickTexts& span = spans[task.Span];
    const QDate day = QDate::fromString(span.Today, QStringLiteral("dd.MM.yyyy"));
    if (SkippedByClockChange(day, task.Second)) {
      Controller.Log.Add(QStringLiteral(" -> Время задания ") + Quoted(task.Name) + QStringLiteral(" (") +
                         QTime(0, 0).addSecs(task.Second).toString(QStringLiteral("hh:mm:ss")) +
                         QStringLiteral(") пропущено при переводе часов вперёд: выполняю его сейчас"));
    }
    Submit(task.Name, task.Destination, span.PastDay ? day : QDate());
  }
}

void TScheduler::Submit(const QString& name, TDestinationKind destination, const QDate& dueDay) {
  TRunRequest request;
  request.TaskName = name;
  request.Destination = destination;
  request.Origin = TRunOrigin::Scheduled;
  request.DueDay = dueDay;
  Controller.Runs().Submit(request);
}

void TScheduler::RunMissedTasks(const QDateTime& now) {
  // No task, nothing missed: a first start has no Base.dat to read yet.
  if (Controller.WaitList.isEmpty()) return;
  const TCryptMemIniFile doc = Controller.Store().Load();
  const QDate today = now.date();
  const int second = SecondOfDay(now.time());

  struct TMissed {
    QDate Day;
    int Second = 0;
    QString Name;
    TDestinationKind Destination = TDestinationKind::Folder;
  };
  QVector<TMissed> missed;
  for (const QString& name : Controller.WaitList) {
    const TDuePlan plan = DuePlanOf(doc, name);
    if (!plan.NotDone || !plan.Destination || !plan.Kind) continue;
    // The latest moment it was due; the tick's own second is the ordinary
    // due check's.
    const std::optional<QDate> day = LatestDueDay(plan, today, second);
    if (!day) continue;
    if (*plan.Kind != TScheduleKind::Once) {
      // A repeating task is missed when it has not run since that moment's
      // day; one that never ran has missed it too.
      const QDate done = QDate::fromString(plan.DateDone, QStringLiteral("dd.MM.yyyy"));
      if (done.isValid() && done >= *day) continue;
    }
    missed.append(TMissed{*day, plan.Second, name, *plan.Destination});
  }
  std::stable_sort(missed.begin(), missed.end(), [](const TMissed& a, const TMissed& b) {
    return a.Day != b.Day ? a.Day < b.Day : a.Second < b.Second;
  });
  for (const TMissed& task : missed) {
    PumpEvents();
    if (Controller.ShuttingDown) return;
    Controller.Log.Add(QStringLiteral(" -> Задание ") + Quoted(task.Name) + QStringLiteral(" пропущено (") +
                       task.Day.toString(QStringLiteral("dd.MM.yyyy ")) +
                       QTime(0, 0).addSecs(task.Second).toString(QStringLiteral("hh:mm:ss")) +
                       QStringLiteral("), пока программа не работала: выполняю его сейчас"));
    // A run for an earlier day leaves today's own run to come.
    Submit(task.Name, task.Destination, task.Day < today ? task.Day : QDate());
  }
}

void TScheduler::ReportFailure(const QString& line) {
  // A broken Base.dat fails every tick; one line says it, not one a second.
  if (LastFailure == line) return;
  LastFailure = line;
  Controller.Log.Add(line);
}
