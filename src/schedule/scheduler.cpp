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
  if (Controller.WaitList.isEmpty()) return;
  RunDueTasks();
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
  for (int k = 0; k < rows.size() && k < doneToday.size(); ++k) {
    TTaskRow& row = Controller.TaskRows[rows[k]];
    if (doneToday[k]) {
      row.SetStatus(DoneWord);
    } else {
      row.SetStatus(NotDoneWord);
      if (!waiting.contains(names[k])) {
        Controller.WaitList.append(names[k]);
        waiting.insert(names[k]);
      }
    }
  }
  Controller.View().RefreshTaskList();
}

void TScheduler::RunDueTasks() {
  // One reading of the clock for everything this tick compares.
  const QDateTime now = Controller.Clock().Now();
  const TTickTexts texts = TTickTexts::At(now);
  if (texts.Midnight == QStringLiteral("00:00:00")) Controller.ReloadTaskList();
  Controller.Weekday = TMainController::WeekdayOf(now.date());
  const TCryptMemIniFile doc = Controller.Store().Load();

  // Runs and nested ticks change the wait list; walk it as it was.
  const QStringList names = Controller.WaitList;
  for (const QString& name : names) {
    PumpEvents();
    if (!IsTaskDue(doc, name, texts, Controller.Weekday)) continue;
    const int typeOutput = doc.ReadInteger(name, QStringLiteral("TypeOutput"), 0);
    if (!IsOutputKind(typeOutput)) continue;
    if (RunInProgress()) {
      Wait(name, true);
      continue;
    }
    // Set only for the task handed over, so a tick inside a run never
    // changes what the running task reports as its destination.
    Controller.CurrentOutput = typeOutput;
    StartRun(name);
  }
}

void TScheduler::StartRun(const QString& name) {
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
  while (!Waiting.isEmpty() && !RunInProgress()) {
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
