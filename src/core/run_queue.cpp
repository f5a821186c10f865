#include "core/run_queue.h"

#include <algorithm>

#include "core/main_controller.h"
#include "store/crypt_mem_ini_file.h"
#include "store/task_store.h"

namespace {

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

bool SameRun(const TRunRequest& a, const TRunRequest& b) {
  return a.Kind == b.Kind && a.TaskName == b.TaskName;
}

// Counts how deep the starts are nested, also when one throws.
class TNesting {
 public:
  explicit TNesting(int& depth) : Depth(depth) { ++Depth; }
  ~TNesting() { --Depth; }
  TNesting(const TNesting&) = delete;
  TNesting& operator=(const TNesting&) = delete;

 private:
  int& Depth;
};

// Keeps a run in a list for the life of the guard.
class TListed {
 public:
  TListed(QVector<TRunRequest>& list, const TRunRequest& run) : List(list) { List.append(run); }
  ~TListed() { List.removeLast(); }
  TListed(const TListed&) = delete;
  TListed& operator=(const TListed&) = delete;

 private:
  QVector<TRunRequest>& List;
};

// A run the user started is Busy from the click on; what the runner leaves
// running (a disc being written) stays Busy until it ends.
class TBusyForUser {
 public:
  TBusyForUser(TMainController& controller, const TRunRequest& run) : Controller(controller) {
    Active = run.Origin == TRunOrigin::User;
    if (Active) Controller.Busy = true;
  }
  ~TBusyForUser() {
    if (!Active) return;
    const IBackupRunner* runner = Controller.BackupRunner();
    if (runner == nullptr || !runner->RunUnderWay()) Controller.Busy = false;
  }
  TBusyForUser(const TBusyForUser&) = delete;
  TBusyForUser& operator=(const TBusyForUser&) = delete;

 private:
  TMainController& Controller;
  bool Active = false;
};

const QString BaseUnavailable = QStringLiteral(": файл Base.dat недоступен");

}  // namespace

TRunQueue::TRunQueue(TMainController& controller) : Controller(controller) {}

bool TRunQueue::RunInProgress() const { return Depth > 0 || Controller.Busy; }

QStringList TRunQueue::WaitingRuns() const {
  QStringList names;
  for (const TRunRequest& run : Waiting) names.append(run.TaskName);
  return names;
}

void TRunQueue::Submit(const TRunRequest& request) {
  if (RunInProgress()) {
    Wait(request);
    return;
  }
  Start(request);
}

void TRunQueue::Start(const TRunRequest& request) {
  if (Controller.ShuttingDown) return;
  {
    TNesting run(Depth);
    TListed running(Running, request);
    Waiting.erase(std::remove_if(Waiting.begin(), Waiting.end(),
                                 [&](const TRunRequest& w) { return SameRun(w, request); }),
                  Waiting.end());
    if (request.Kind == TRunKind::Backup) {
      StartBackup(request);
    } else {
      const auto executor = Executors.find(request.Kind);
      if (executor != Executors.end() && executor->second != nullptr) executor->second->Execute(request);
    }
  }
  // Outside a tick what waited for this run starts at once; inside one the
  // tick starts it after its own due tasks.
  StartWaitingRuns();
}

void TRunQueue::StartBackup(const TRunRequest& request) {
  const TBusyForUser busy(Controller, request);
  const QString& name = request.TaskName;
  Controller.Log.Add(QStringLiteral(" -> Выполняю задание ") + Quoted(name));
  if (Announcer != nullptr) Announcer->NotifyStart(name);
  TRunRequest run = request;
  if (run.Destination == TDestinationKind::Disc) {
    // A task without its own recorder number keeps the last one read.
    LastRecorder = Controller.Store().Load().ReadString(name, QStringLiteral("PrivodName"), LastRecorder);
    run.Recorder = LastRecorder;
  }
  Controller.CurrentTaskName = name;

  IBackupRunner* runner = Controller.BackupRunner();
  if (runner == nullptr) return;
  switch (run.Destination) {
    case TDestinationKind::Folder:
      runner->RunFolderBackup(run);
      break;
    case TDestinationKind::Disc:
    case TDestinationKind::Server:
      runner->BuildForDelivery(run);
      break;
  }
}

void TRunQueue::Wait(const TRunRequest& request) {
  // A second tick within the same second finds the running task due again.
  if (request.Origin == TRunOrigin::Scheduled &&
      std::any_of(Running.cbegin(), Running.cend(), [&](const TRunRequest& r) { return SameRun(r, request); }))
    return;
  for (TRunRequest& run : Waiting) {
    if (!SameRun(run, request)) continue;
    // A run-now of a task that waits for its schedule makes it a run-now.
    if (request.Origin == TRunOrigin::User) run.Origin = TRunOrigin::User;
    return;
  }
  Waiting.append(request);
  Controller.Log.Add(QStringLiteral(" -> Задание ") + Quoted(request.TaskName) +
                     QStringLiteral(" ожидает завершения текущего задания"));
}

void TRunQueue::StartWaitingRuns() {
  if (Holds > 0 || StartingWaitingRuns) return;
  StartingWaitingRuns = true;
  while (!Waiting.isEmpty() && !RunInProgress() && !Controller.ShuttingDown) {
    const TRunRequest run = Waiting.takeFirst();
    const QString failed = QStringLiteral(" -> Не удалось запустить задание ") + Quoted(run.TaskName);
    try {
      if (StartWaiting(run)) LastFailure.reset();
    } catch (const TStoreError&) {
      ReportFailure(failed + BaseUnavailable);
    } catch (...) {
      ReportFailure(failed);
    }
  }
  StartingWaitingRuns = false;
}

bool TRunQueue::StartWaiting(TRunRequest request) {
  if (request.Kind == TRunKind::Backup) {
    // The task may have been edited, deleted or run meanwhile.
    const TCryptMemIniFile doc = Controller.Store().Load();
    const QString& name = request.TaskName;
    if (!TTaskStore::IsTaskSection(name) || !doc.SectionExists(name)) return false;
    if (request.Origin == TRunOrigin::Scheduled &&
        doc.ReadString(name, QStringLiteral("Done"), QString()) != NotDoneWord)
      return false;
    const auto schedule = ScheduleKindOf(doc.ReadInteger(name, QStringLiteral("Type"), 0));
    const auto destination = DestinationKindOf(doc.ReadInteger(name, QStringLiteral("TypeOutput"), 0));
    if (!schedule || !destination) return false;
    request.Destination = *destination;
  }
  Start(request);
  return true;
}

void TRunQueue::ReportFailure(const QString& line) {
  // A broken Base.dat fails every start; one line says it.
  if (LastFailure == line) return;
  LastFailure = line;
  Controller.Log.Add(line);
}
