#include "run/backup_runner.h"
#include "run/log_text.h"

#include <exception>

#include "core/main_controller.h"
#include "schedule/scheduler.h"
#include "store/task_store.h"

TBackupRunner::TBackupRunner(TMainController& controller, TNotifier& notifier, TScheduler& scheduler)
    : Controller(controller), Notifier(notifier), Scheduler(scheduler) {}

TBackupRunner::~TBackupRunner() = default;

void TBackupRunner::RunSelectedNow() {
  if (Controller.TaskRows.isEmpty()) return;
  const int row = Controller.SelectedRow;
  if (row < 0 || row >= Controller.TaskRows.size()) return;
  const QString name = Controller.TaskRows[row].Name();
  // One run at a time: the task waits for the run under way.
  if (Scheduler.RunInProgress()) {
    Scheduler.QueueRun(name);
    return;
  }

  Controller.Busy = true;
  try {
    const TCryptMemIniFile doc = Controller.Store().Load();
    // A task deleted since the list was shown is not run.
    if (TTaskStore::IsTaskSection(name) && doc.SectionExists(name)) {
      const int type = doc.ReadInteger(name, QStringLiteral("Type"), 0);
      const int typeOutput = doc.ReadInteger(name, QStringLiteral("TypeOutput"), 0);
      if (type >= 0 && type <= 3 && typeOutput >= 0 && typeOutput <= 2) {
        Controller.CurrentOutput = typeOutput;
        // Someone pressed the button: a failure prompt of this run waits
        // for them as long as it takes.
        struct TStartedNow {
          bool& Flag;
          explicit TStartedNow(bool& flag) : Flag(flag) { Flag = true; }
          ~TStartedNow() { Flag = false; }
        } startedNow(StartedNow);
        Scheduler.StartRun(name);
      }
    }
  } catch (const TStoreError&) {
    Announce(QStringLiteral(" -> Не удалось запустить задание ") + Quoted(name) +
             QStringLiteral(": файл Base.dat недоступен"));
  } catch (const std::exception& e) {
    Announce(QStringLiteral(" -> Не удалось запустить задание ") + Quoted(name) + QStringLiteral(": ") +
             QString::fromUtf8(e.what()));
  }
  // A run that did not start, or has ended, leaves nothing busy; a disc run
  // still writing keeps it until the recorder reports.
  if (!Running) Controller.Busy = false;
}

int TBackupRunner::FindTaskRow(const QString& name) const {
  for (int i = 0; i < Controller.TaskRows.size(); ++i) {
    if (Controller.TaskRows[i].Name() == name) return i;
  }
  return -1;
}

void TBackupRunner::Announce(const QString& message) { Controller.Log.Add(message); }
