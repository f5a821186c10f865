#include <QFile>
#include <algorithm>
#include <exception>
#include <memory>

#include "archive/zip_archiver.h"
#include "core/main_controller.h"
#include "platform/event_pump.h"
#include "run/archive_target.h"
#include "run/backup_runner.h"
#include "run/log_text.h"
#include "run/mask_parser.h"
#include "store/task_store.h"

namespace {

const QString AppTitle = QStringLiteral("Arkwell");

bool Offers(const std::vector<TZADialogButton>& buttons, TZADialogButton button) {
  return std::find(buttons.begin(), buttons.end(), button) != buttons.end();
}

// The writer's failure prompt as the window's Abort / Retry / Ignore box. An
// answer the writer did not offer (Retry where only Abort and Ignore make
// sense) counts as Abort; other questions are answered No.
TZAAskUser FailurePromptThrough(IMainView& view) {
  return [&view](const std::string& text, const std::vector<TZADialogButton>& buttons) -> TZADialogButton {
    if (!Offers(buttons, TZADialogButton::Abort)) return TZADialogButton::None;
    switch (view.AskFailure(QString::fromStdString(text), AppTitle)) {
      case IMainView::TFailureAnswer::Retry:
        return Offers(buttons, TZADialogButton::Retry) ? TZADialogButton::Retry : TZADialogButton::Abort;
      case IMainView::TFailureAnswer::Ignore:
        return Offers(buttons, TZADialogButton::Ignore) ? TZADialogButton::Ignore : TZADialogButton::Abort;
      case IMainView::TFailureAnswer::Abort:
        break;
    }
    return TZADialogButton::Abort;
  };
}

}  // namespace

bool TBackupRunner::BeginRun() {
  const QString name = Controller.CurrentTaskName;
  if (Running) {
    // The scheduler never starts a second run inside the first; should one
    // arrive anyway, it must not touch the run state of the first.
    Announce(QStringLiteral(" -> Задание ") + Quoted(name) +
             QStringLiteral(" не запущено: уже выполняется задание ") + Quoted(RunTask));
    return false;
  }
  if (!IsUsableTaskName(name)) {
    Announce(QStringLiteral(" -> Задание ") + Quoted(name) +
             QStringLiteral(" не выполнено: его имя нельзя использовать как имя файла архива"));
    Controller.Busy = false;
    return false;
  }
  Running = true;
  RunTask = name;
  RunOutput = Controller.CurrentOutput;
  RunArchive.clear();
  Controller.Busy = true;
  return true;
}

void TBackupRunner::RunFolderBackup() {
  if (!BeginRun()) return;
  try {
    TCryptMemIniFile doc;
    if (BuildArchive(TBuildKind::Folder, doc)) CompleteFolderRun();
  } catch (const std::exception& e) {
    Announce(QStringLiteral(" -> Задание ") + Quoted(RunTask) + QStringLiteral(" прервано: ") +
             QString::fromUtf8(e.what()));
  }
  EndRun();
}

void TBackupRunner::BuildForDelivery() {
  if (!BeginRun()) return;
  bool goesOn = false;
  try {
    TCryptMemIniFile doc;
    if (BuildArchive(TBuildKind::Delivery, doc)) goesOn = DeliverArchive(doc);
  } catch (const std::exception& e) {
    Announce(QStringLiteral(" -> Задание ") + Quoted(RunTask) + QStringLiteral(" прервано: ") +
             QString::fromUtf8(e.what()));
  }
  if (!goesOn) EndRun();
}

bool TBackupRunner::BuildArchive(TBuildKind kind, TCryptMemIniFile& doc) {
  Controller.LoadSettings();
  if (kind == TBuildKind::Folder) {
    const int row = FindTaskRow(RunTask);
    if (row >= 0) {
      Controller.TaskRows[row].SetStatus(RunningWord);
      Controller.View().RefreshTaskList();
    }
  }

  // Made new for this build and released at its end, which also closes the
  // archive file when an error ends the build early.
  std::unique_ptr<Tmyclass> zip;
  try {
    doc = Controller.Store().Load();
    if (!doc.SectionExists(RunTask)) {
      BuildFailed(kind, QStringLiteral("задание не найдено в файле Base.dat"));
      return false;
    }
    const TBackupTask task = TTaskStore::ReadTask(doc, RunTask);
    ShowRunFiles(task);

    RunArchive = kind == TBuildKind::Folder ? FolderArchivePath(task.OutPutDir, RunTask)
                                            : DeliveryArchivePath(Controller.Settings.TempDir, RunTask);
    switch (InspectArchiveFile(RunArchive)) {
      case TArchiveFileState::NotZip:
        BuildFailed(kind, QStringLiteral("файл ") + Quoted(RunArchive) +
                              QStringLiteral(" не является ZIP-архивом и оставлен без изменений"));
        return false;
      case TArchiveFileState::Empty:
        // An empty file is what a crash leaves behind; a new archive takes its place.
        if (!QFile::remove(RunArchive)) {
          BuildFailed(kind, QStringLiteral("не удалось удалить пустой файл ") + Quoted(RunArchive));
          return false;
        }
        break;
      case TArchiveFileState::Missing:
      case TArchiveFileState::Zip:
        break;
    }

    zip = std::make_unique<Tmyclass>();
    zip->AskUser = FailurePromptThrough(Controller.View());
    zip->SetFileName(RunArchive.toStdString());
    zip->SetPassword(task.Password.toStdString());
    zip->OpenArchive();
    Announce(QStringLiteral(" -> Создаю архив"));
    if (const auto level = LevelForChoice(task.Level)) zip->SetCompressionLevel(*level);
    AddEntries(*zip, task, kind);
    zip->CloseArchive();
    zip.reset();
    return true;
  } catch (const TStoreError&) {
    zip.reset();
    BuildFailed(kind, QStringLiteral("файл Base.dat недоступен"));
  } catch (const std::exception& e) {
    zip.reset();
    BuildFailed(kind, QString::fromUtf8(e.what()));
  }
  return false;
}

void TBackupRunner::BuildFailed(TBuildKind kind, const QString& reason) {
  Announce(QStringLiteral(" -> Архив ") + Quoted(RunTask) + QStringLiteral(" не создан: ") + reason);
  if (kind == TBuildKind::Folder) Controller.ShowTaskFiles();
}

void TBackupRunner::ShowRunFiles(const TBackupTask& task) {
  const int row = FindTaskRow(RunTask);
  const bool done = row >= 0 && Controller.TaskRows[row].Status() == DoneWord;
  QVector<TFileRow> files;
  for (const QString& path : task.Files) files.append({path, done ? ProcessedWord : NotProcessedWord, !IsFileEntry(path)});
  Controller.FileRows = files;
  Controller.View().RefreshFileList();
}

void TBackupRunner::SetFileRowStatus(int row, const QString& status, bool select) {
  // After a click on another task the file list shows that task's entries.
  if (Controller.CurrentTaskName != RunTask) return;
  if (row < 0 || row >= Controller.FileRows.size()) return;
  Controller.FileRows[row].Status = status;
  Controller.View().RefreshFileList();
  if (select) Controller.View().SelectFileRow(row);
}

void TBackupRunner::AddEntries(Tmyclass& zip, const TBackupTask& task, TBuildKind kind) {
  for (int k = 0; k < task.Files.size(); ++k) {
    PumpEvents();
    const QString& path = task.Files[k];
    Announce(QStringLiteral(" -> Добавляю ") + Quoted(path));
    SetFileRowStatus(k, ProcessingWord, kind == TBuildKind::Folder);
    if (IsFileEntry(path)) {
      zip.Options.StorePath = TZAStorePathMode::spNoPath;
      zip.AddFiles(path.toStdString(), kBackupSearchAttr);
    } else {
      zip.SetBaseDir(path.toStdString());
      const QStringList masks = ParseMasks(k < task.Masks.size() ? task.Masks[k] : QString());
      if (masks.isEmpty()) {
        zip.Options.StorePath = TZAStorePathMode::spFullPath;
        zip.AddFiles("*.*", kBackupSearchAttr);
      } else {
        for (const QString& mask : masks) {
          PumpEvents();
          zip.Options.StorePath = TZAStorePathMode::spFullPath;
          zip.AddFiles(mask.toStdString(), kBackupSearchAttr);
        }
      }
    }
    SetFileRowStatus(k, ProcessedWord, false);
  }
}
