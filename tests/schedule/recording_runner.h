#pragma once

#include <QStringList>
#include <functional>

#include "core/controller_parts.h"
#include "core/main_controller.h"

// A backup runner that records each hand-over and completes the run as the
// real one does in the task store: Busy for the length of the run, then the
// task marked done. What happens inside a run (ticks arriving, the clock
// moving on) is up to the test.
class TRecordingRunner final : public IBackupRunner {
 public:
  explicit TRecordingRunner(TMainController& controller) : Controller(controller) {}

  void RunFolderBackup(const TRunRequest& run) override { Run(QStringLiteral("folder"), run); }
  void BuildForDelivery(const TRunRequest& run) override { Run(QStringLiteral("delivery"), run); }

  // "name:kind:output" per hand-over, in order.
  QStringList HandOvers;
  // "start:name" and "end:name" around each run.
  QStringList Events;
  // The recorder handed over with the last disc run.
  QString Recorder;
  // Called in the middle of each run with the task's name.
  std::function<void(const QString&)> During;
  bool MarkDone = true;
  // A disc run: still being written (Busy) when the hand-over returns.
  bool LeaveBusy = false;

 private:
  void Run(const QString& kind, const TRunRequest& run) {
    const QString name = run.TaskName;
    HandOvers.append(QStringLiteral("%1:%2:%3").arg(name, kind).arg(StoredNumber(run.Destination)));
    if (run.Destination == TDestinationKind::Disc) Recorder = run.Recorder;
    Events.append(QStringLiteral("start:") + name);
    Controller.Busy = true;
    if (During) During(name);
    if (MarkDone) {
      QString kindWord;
      for (TTaskRow& row : Controller.TaskRows) {
        if (row.Name() != name) continue;
        kindWord = row.Kind();
        row.SetStatus(DoneWord);
      }
      const QString today = Controller.TodayText();
      const QString day = run.DueDay.isValid() ? run.DueDay.toString(QStringLiteral("dd.MM.yyyy")) : today;
      TCryptMemIniFile doc = Controller.Store().Load();
      TTaskStore::MarkDoneFor(doc, name, kindWord, day, today);
      Controller.Store().Save(doc);
    }
    if (!LeaveBusy) Controller.Busy = false;
    Events.append(QStringLiteral("end:") + name);
  }

  TMainController& Controller;
};
