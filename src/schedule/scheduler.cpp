#include "schedule/scheduler.h"

#include <QSet>
#include <algorithm>
#include <exception>

#include "core/main_controller.h"
#include "notify/notifier.h"
#include "platform/event_pump.h"
#include "schedule/due_rules.h"
#include "store/backup_task.h"
#include "store/crypt_mem_ini_file.h"
#include "store/task_store.h"

namespace {

// Counts how deep the calls of one kind are nested, also when one throws.
class TNesting {
 public:
  explicit TNesting(int& depth) : Depth(depth) { ++Depth; }
  ~TNesting() { --Depth; }
  TNesting(const TNesting&) = delete;
  TNesting& operator=(const TNesting&) = delete;

 private:
  int& Depth;
};

// Keeps a name in a list for the life of the guard.
class TListed {
 public:
  TListed(QStringList& list, const QString& name) : List(list) { List.append(name); }
  ~TListed() { List.removeLast(); }
  TListed(const TListed&) = delete;
  TListed& operator=(const TListed&) = delete;

 private:
  QStringList& List;
};

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

bool IsOutputKind(int typeOutput) { return typeOutput >= 0 && typeOutput <= 2; }

const QString TickFailed = QStringLiteral(" -> Не удалось проверить расписание");
const QString BaseUnavailable = QStringLiteral(": файл Base.dat недоступен");

}  // namespace

TScheduler::TScheduler(TMainController& controller, TNotifier& notifier)
    : Controller(controller), Notifier(notifier) {}

bool TScheduler::RunInProgress() const { return RunDepth > 0 || Controller.Busy; }

QStringList TScheduler::WaitingRuns() const {
  QStringList names;
  for (const TWaitingRun& run : Waiting) names.append(run.Name);
  return names;
}

void TScheduler::Tick() {
  // The program is closing: nothing new starts, and Base.dat stays as the
  // interrupted run left it.
  if (Controller.ShuttingDown) return;
  {
    TNesting tick(TickDepth);
    try {
      RunTickSteps();
      LastFailure.reset();
    } catch (const TStoreError&) {
      ReportFailure(TickFailed + BaseUnavailable);
    } catch (...) {
      ReportFailure(TickFailed);
    }
  }
  // Only the outermost tick starts waiting runs: a tick nested in another
  // tick's loop would put them before tasks due earlier.
  if (TickDepth == 0) RunWaitingTasks();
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

  const QString once = KindWord(0);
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
    if (row.Status() != status) {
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
    int TypeOutput = 0;
  };
  // Runs and nested ticks change the wait list; it is walked as it was.
  // Finding what is due takes microseconds a task, so events are handed on
  // before each run rather than for every task looked at.
  QVector<TDue> due;
  for (const QString& name : Controller.WaitList) {
    auto plan = Plans.constFind(name);
    if (plan == Plans.cend()) plan = Plans.insert(name, DuePlanOf(doc, name));
    const int second = DueSecond(*plan, texts, Controller.Weekday);
    if (second < 0 || !IsOutputKind(plan->TypeOutput)) continue;
    due.append(TDue{second, name, plan->TypeOutput});
  }
  // A tick that stands for several seconds runs them in the order of their
  // times; tasks of the same second keep the wait list's order.
  std::stable_sort(due.begin(), due.end(),
                   [](const TDue& a, const TDue& b) { return a.Second < b.Second; });
  for (const TDue& task : due) {
    PumpEvents();
    if (Controller.ShuttingDown) return;
    StartOrWait(task.Name, task.TypeOutput);
  }
}

void TScheduler::StartOrWait(const QString& name, int typeOutput) {
  if (RunInProgress()) {
    Wait(name, true);
    return;
  }
  // Set only for the task handed over, so a tick inside a run never
  // changes what the running task reports as its destination.
  Controller.CurrentOutput = typeOutput;
  StartRun(name);
}

void TScheduler::RunMissedTasks(const QDateTime& now) {
  const TCryptMemIniFile doc = Controller.Store().Load();
  const QDateTime second(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
  const TTickTexts today = TTickTexts::At(second);
  const int weekday = TMainController::WeekdayOf(now.date());

  struct TMissed {
    QDateTime When;
    QString Name;
    int TypeOutput = 0;
  };
  QVector<TMissed> missed;
  for (const QString& name : Controller.WaitList) {
    if (doc.ReadString(name, QStringLiteral("Done"), QString()) != NotDoneWord) continue;
    const int typeOutput = doc.ReadInteger(name, QStringLiteral("TypeOutput"), 0);
    if (!IsOutputKind(typeOutput)) continue;
    QDateTime when;
    if (doc.ReadInteger(name, QStringLiteral("Type"), 0) == 0) {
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
    missed.append(TMissed{when, name, typeOutput});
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
    StartOrWait(task.Name, task.TypeOutput);
  }
}

void TScheduler::StartRun(const QString& name) {
  if (Controller.ShuttingDown) return;
  if (RunDepth > 0) {
    QueueRun(name);
    return;
  }
  {
    TNesting run(RunDepth);
    TListed running(RunningNames, name);
    Waiting.erase(std::remove_if(Waiting.begin(), Waiting.end(),
                                 [&](const TWaitingRun& w) { return w.Name == name; }),
                  Waiting.end());

    Controller.Log.Add(QStringLiteral(" -> Выполняю задание ") + Quoted(name));
    Notifier.NotifyStart(name);
    if (Controller.CurrentOutput == 1) {
      Controller.CurrentRecorder = Controller.Store().Load().ReadString(
          name, QStringLiteral("PrivodName"), Controller.CurrentRecorder);
    }
    Controller.CurrentTaskName = name;

    IBackupRunner* runner = Controller.BackupRunner();
    if (runner != nullptr) {
      switch (Controller.CurrentOutput) {
        case 0:
          runner->RunFolderBackup();
          break;
        case 1:
        case 2:
          runner->BuildForDelivery();
          break;
        default:
          break;
      }
    }
  }
  // A run-now (no tick around it) starts what waited for it at once; inside
  // a tick the outermost tick does, after its own due tasks.
  if (TickDepth == 0) RunWaitingTasks();
}

void TScheduler::QueueRun(const QString& name) { Wait(name, false); }

void TScheduler::Wait(const QString& name, bool scheduled) {
  // A second tick within the same second finds the running task due again.
  if (scheduled && RunningNames.contains(name)) return;
  for (TWaitingRun& run : Waiting) {
    if (run.Name != name) continue;
    if (!scheduled) run.Scheduled = false;
    return;
  }
  Waiting.append(TWaitingRun{name, scheduled});
  Controller.Log.Add(QStringLiteral(" -> Задание ") + Quoted(name) +
                     QStringLiteral(" ожидает завершения текущего задания"));
}

void TScheduler::RunWaitingTasks() {
  if (StartingWaitingRuns) return;
  StartingWaitingRuns = true;
  while (!Waiting.isEmpty() && !RunInProgress() && !Controller.ShuttingDown) {
    const TWaitingRun run = Waiting.takeFirst();
    const QString failed = QStringLiteral(" -> Не удалось запустить задание ") + Quoted(run.Name);
    try {
      StartWaitingRun(run);
    } catch (const TStoreError&) {
      ReportFailure(failed + BaseUnavailable);
    } catch (...) {
      ReportFailure(failed);
    }
  }
  StartingWaitingRuns = false;
}

bool TScheduler::StartWaitingRun(const TWaitingRun& run) {
  // The task may have been edited, deleted or run meanwhile.
  const TCryptMemIniFile doc = Controller.Store().Load();
  if (!TTaskStore::IsTaskSection(run.Name) || !doc.SectionExists(run.Name)) return false;
  if (run.Scheduled && doc.ReadString(run.Name, QStringLiteral("Done"), QString()) != NotDoneWord)
    return false;
  const int type = doc.ReadInteger(run.Name, QStringLiteral("Type"), 0);
  const int typeOutput = doc.ReadInteger(run.Name, QStringLiteral("TypeOutput"), 0);
  if (type < 0 || type > 3 || !IsOutputKind(typeOutput)) return false;

  Controller.CurrentOutput = typeOutput;
  StartRun(run.Name);
  return true;
}

void TScheduler::ReportFailure(const QString& line) {
  // A broken Base.dat fails every tick; one line says it, not one a second.
  if (LastFailure == line) return;
  LastFailure = line;
  Controller.Log.Add(line);
}
