#include <QRegularExpression>
#include <exception>

#include "core/main_controller.h"
#include "notify/notifier.h"
#include "platform/event_pump.h"
#include "run/backup_runner.h"
#include "run/log_text.h"
#include "store/task_store.h"

void TBackupRunner::CompleteFolderRun() {
  SelectRunTaskRow();
  MarkTaskDone();
  // Every entry now reads "Обработано": the task's row reads "Выполнено".
  Controller.ShowTaskFiles();
  AnnounceIncrementalSummary();
  Announce(BuiltLine());
  NotifyEnd();
  Controller.View().RefreshTaskList();
}

void TBackupRunner::AnnounceIncrementalSummary() {
  RemoveExpiredVersions();
  if (!GuardWarning.isEmpty()) Announce(QStringLiteral(" -> ") + GuardWarning);
  if (!RunIncremental) return;
  Announce(QStringLiteral(" -> Без изменений: ") + QString::number(UnchangedFiles) + QStringLiteral(" файлов"));
}

void TBackupRunner::NotifyEnd() {
  EndNotified = true;
  // The notice names the task of this run, whatever row the user clicked.
  Notifier.NotifyEnd(TRunNotice{RunTask, RunOutput, LeftOutFiles, GuardWarning});
}

void TBackupRunner::NotifyFailure() {
  const QStringList& lines = Controller.Log.Lines();
  TRunFailureNotice notice;
  notice.TaskName = RunTask;
  notice.LogLines = lines.mid(RunLogStart);
  // The run's last line says why: a missing folder, an aborted build, an
  // upload or a burn that failed.
  static const QRegularExpression stamp(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d"));
  QString reason = notice.LogLines.isEmpty() ? QString() : notice.LogLines.last();
  reason.remove(stamp);
  reason = reason.trimmed();
  if (reason.startsWith(QStringLiteral("->"))) reason = reason.mid(2).trimmed();
  const QString headline = TNotifier::FailureHeadline(RunTask) + QStringLiteral(": ");
  const QString task = QStringLiteral("Задание ") + Quoted(RunTask) + QLatin1Char(' ');
  if (reason.startsWith(headline)) {
    reason = reason.mid(headline.size());
  } else if (reason.startsWith(task)) {
    reason = reason.mid(task.size());
  }
  notice.Reason = reason;
  Controller.MarkRunFailed(RunTask);
  Notifier.NotifyFailure(notice);
}

bool TBackupRunner::DeliverArchive(const TCryptMemIniFile& buildDoc) {
  Announce(BuiltLine());
  // The destination as the build read it: an edit during the build to a kind
  // that is no delivery ends the run here.
  const auto destination = DestinationKindOf(
      buildDoc.ReadInteger(RunTask, QStringLiteral("TypeOutput"), StoredNumber(RunOutput)));
  if (!destination) return false;
  RunOutput = *destination;
  switch (RunOutput) {
    case TDestinationKind::Disc:
      return StartDiscDelivery();
    case TDestinationKind::Server:
      UploadArchive();
      return false;
    case TDestinationKind::Folder:
      return false;
  }
  return false;
}

void TBackupRunner::SelectRunTaskRow() {
  PumpEvents();
  // Looked up after the events: a reload may have moved the row.
  const int row = FindTaskRow(RunTask);
  if (row < 0) return;
  Controller.SelectedRow = row;
  Controller.View().SelectTaskRow(row);
  Controller.ShowTaskFiles();
  Controller.View().RefreshTaskList();
}

void TBackupRunner::MarkTaskDone() {
  // Base.dat is read afresh right before the mark, so whatever changed it
  // during the run (an edit, another task, the daily reset) survives.
  try {
    const TTaskStore store = Controller.Store();
    TCryptMemIniFile doc = store.Load();
    if (!doc.SectionExists(RunTask)) {
      Announce(QStringLiteral(" -> Задание ") + Quoted(RunTask) +
               QStringLiteral(" удалено во время выполнения: отметка о выполнении не записана"));
      return;
    }
    const int row = FindTaskRow(RunTask);
    const QString kind = row >= 0 ? Controller.TaskRows[row].Kind()
                                  : KindWord(doc.ReadInteger(RunTask, QStringLiteral("Type"), 0));
    const QString dayText = RunDueDay.isValid() ? RunDueDay.toString(QStringLiteral("dd.MM.yyyy"))
                                                : Controller.TodayText();
    TTaskStore::MarkDoneFor(doc, RunTask, kind, dayText, Controller.TodayText());
    store.Save(doc);
    // A run for an earlier day leaves the task still to run today.
    if (row >= 0 && dayText == Controller.TodayText()) {
      Controller.TaskRows[row].SetStatus(DoneWord);
      Controller.View().RefreshTaskList();
    }
  } catch (const TStoreError&) {
    Announce(QStringLiteral(" -> Не удалось отметить задание ") + Quoted(RunTask) +
             QStringLiteral(" как выполненное: файл Base.dat недоступен"));
  }
}

void TBackupRunner::EndRun() {
  if (ProgressTotal > 0) Controller.View().ShowProgress(false);
  ProgressTotal = 0;
  RunProgress.End();
  // A run that did not end done gives its row back the status it had, not
  // one that shows a run that is over.
  const int row = FindTaskRow(RunTask);
  if (row >= 0 && Controller.TaskRows[row].Status().startsWith(RunningWord)) {
    Controller.TaskRows[row].SetStatus(StatusBeforeRun);
    Controller.View().RefreshTaskList();
  }
  // A run the closing program stopped is no failure to send word of.
  if (!EndNotified && !Controller.ShuttingDown) NotifyFailure();
  Running = false;
  RunTask.clear();
  RunArchive.clear();
  UploadFolder.clear();
  Controller.Busy = false;
  Controller.SaveLogNow();
}
