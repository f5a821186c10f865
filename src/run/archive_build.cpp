#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <exception>
#include <memory>

#include "archive/zip_archiver.h"
#include "core/main_controller.h"
#include "platform/event_pump.h"
#include "platform/temp_folder.h"
#include "run/archive_target.h"
#include "run/backup_runner.h"
#include "run/failure_reason.h"
#include "run/log_text.h"
#include "run/mask_parser.h"
#include "store/task_store.h"

using arkwell::archive::kBackupSearchAttr;
using arkwell::archive::Tmyclass;
using arkwell::archive::TZAAction;
using arkwell::archive::TZACryptoAlgorithm;
using arkwell::archive::TZABaseArchiver;
using arkwell::archive::TZAProcessOperation;
using arkwell::archive::TZAProgressPhase;
using arkwell::archive::TZASkippedFile;
using arkwell::archive::TZASkipReason;
using arkwell::archive::TZAStorePathMode;

namespace {

const QString AppTitle = QStringLiteral("Arkwell");

// A failure of the archive file itself (no room, a write error): leaving the
// source out cannot help.
bool ArchiveCannotTakeMore(int nativeError) { return nativeError == 65 || nativeError == 66 || nativeError == 46; }
// The writer's codes of a run it stops itself, and of a source path too long.
constexpr int kWriterCancelled = 45;
constexpr int kPathTooLong = 61;

// The program is closing: the build stops where it is.
class TRunInterrupted {};

// The build's share is shown in steps this fine.
constexpr qint64 BuildProgressSteps = 10000;

// Whether anything is at an entry's path, a link that leads nowhere
// included; looked up by the bytes the writer is given.
bool SourceExists(const QString& path) {
  struct stat st {};
  return ::lstat(path.toStdString().c_str(), &st) == 0;
}

}  // namespace

void TBackupRunner::InterruptedByShutdown() {
  Announce(QStringLiteral(" -> Задание ") + Quoted(RunTask) +
           QStringLiteral(" прервано: программа закрывается"));
}

void TBackupRunner::HandEventsOnDuringBuild(bool& cancel) {
  // A single large file takes a while: the window (and a request to close
  // the program) is handled a few hundred times a second meanwhile.
  if (!SincePump.isValid() || SincePump.elapsed() >= PumpIntervalMs) {
    PumpEvents();
    SincePump.start();
  }
  // The writer then rolls the archive back to what it was before this file.
  if (Controller.ShuttingDown) cancel = true;
}

bool TBackupRunner::BeginRun(const TRunRequest& run) {
  const QString& name = run.TaskName;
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
  EndNotified = false;
  // The queue's start line is the run's first; a sound that could not be
  // played may have followed it.
  const QStringList& lines = Controller.Log.Lines();
  const QString startLine = QStringLiteral(" -> Выполняю задание ") + Quoted(name);
  RunLogStart = lines.size();
  for (qsizetype k = lines.size() - 1; k >= 0 && k >= lines.size() - 4; --k) {
    if (lines[k].endsWith(startLine)) {
      RunLogStart = k;
      break;
    }
  }
  Controller.ForgetRunFailure(name);
  const int row = FindTaskRow(name);
  StatusBeforeRun = row >= 0 && !Controller.TaskRows[row].Status().startsWith(RunningWord)
                        ? Controller.TaskRows[row].Status()
                        : NotDoneWord;
  RunOutput = run.Destination;
  RunRecorder = run.Recorder;
  RunOrigin = run.Origin;
  RunDueDay = run.DueDay;
  RunArchive.clear();
  LeftOutFiles = 0;
  MissingSources = 0;
  SkipAllFailures = false;
  RunIncremental = false;
  UnchangedFiles = 0;
  RunKeepDays = 0;
  GuardWarning.clear();
  AbortRequested = false;
  AbortLine.clear();
  Controller.Busy = true;
  return true;
}

void TBackupRunner::RunFolderBackup(const TRunRequest& run) {
  if (!BeginRun(run)) return;
  try {
    TCryptMemIniFile doc;
    if (BuildArchive(TBuildKind::Folder, doc)) CompleteFolderRun();
  } catch (const std::exception& e) {
    Announce(QStringLiteral(" -> Задание ") + Quoted(RunTask) + QStringLiteral(" прервано: ") +
             ExplainBuildFailure(e, RunArchive).Text());
  }
  EndRun();
}

void TBackupRunner::BuildForDelivery(const TRunRequest& run) {
  if (!BeginRun(run)) return;
  bool goesOn = false;
  try {
    TCryptMemIniFile doc;
    if (BuildArchive(TBuildKind::Delivery, doc)) goesOn = DeliverArchive(doc);
  } catch (const std::exception& e) {
    Announce(QStringLiteral(" -> Задание ") + Quoted(RunTask) + QStringLiteral(" прервано: ") +
             ExplainBuildFailure(e, RunArchive).Text());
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

    if (kind == TBuildKind::Folder && task.OutPutDir.trimmed().isEmpty()) {
      BuildFailed(kind, QStringLiteral("не указана папка для сохранения архива"));
      return false;
    }
    RunArchive = kind == TBuildKind::Folder ? FolderArchivePath(task.OutPutDir, RunTask)
                                            : DeliveryArchivePath(Controller.Settings.TempDir, RunTask);
    if (RunArchive.isEmpty()) {
      int error = 0;
      PrivateTempFolder(&error);
      BuildFailed(kind, QStringLiteral("нет папки для временных файлов: ") + ReasonForErrno(error));
      return false;
    }
    // The temporary archive is made by this user alone, with a mode only
    // this user can read; a file someone else put at its name is not used.
    const auto preparePrivate = [&] {
      int error = 0;
      switch (PreparePrivateFile(RunArchive, EmptyArchiveBytes(), error)) {
        case TPrivateFileState::Created:
        case TPrivateFileState::Kept:
          return true;
        case TPrivateFileState::Refused:
          BuildFailed(kind, QStringLiteral("в папке временных файлов на месте архива находится чужой файл: ") +
                                Quoted(RunArchive));
          return false;
        case TPrivateFileState::Failed:
          break;
      }
      BuildFailed(kind, TFailureReason{ReasonForErrno(error), RunArchive}.Text());
      return false;
    };
    if (kind == TBuildKind::Delivery && !preparePrivate()) return false;
    const TArchiveFileState archiveState = InspectArchiveFile(RunArchive);
    switch (archiveState) {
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
        if (kind == TBuildKind::Delivery && !preparePrivate()) return false;
        break;
      case TArchiveFileState::Missing:
      case TArchiveFileState::Zip:
        break;
    }

    zip = std::make_unique<Tmyclass>();
    zip->OnProcessFileFailure = [this](TZABaseArchiver& sender, const std::string& fileName,
                                       TZAProcessOperation op, int nativeError, int, const std::string& message,
                                       TZAAction& action) {
      action = SettleFileFailure(sender, fileName, op, nativeError, message);
    };
    zip->OnFileSkipped = [this](TZABaseArchiver&, const TZASkippedFile& file) { FileLeftOut(file); };
    SincePump.invalidate();
    zip->OnFileProgress = [this](TZABaseArchiver&, const std::string&, double, TZAProcessOperation,
                                 TZAProgressPhase, bool& cancel) { HandEventsOnDuringBuild(cancel); };
    zip->OnOverallProgress = [this](TZABaseArchiver&, double percent, TZAProcessOperation, TZAProgressPhase,
                                    bool&) { ShowBuildProgress(percent); };
    zip->SetFileName(RunArchive.toStdString());
    zip->SetPassword(task.Password.toStdString());
    zip->SetEncryptionMethod(task.Encryption == EncryptionAes256 ? TZACryptoAlgorithm::caAES_256
                                                                 : TZACryptoAlgorithm::caPkzipClassic);
    // An archive built for a disc or a server is new every time.
    RunIncremental = kind == TBuildKind::Folder && task.RunsIncremental();
    zip->SetIncremental(RunIncremental);
    if (!PrepareVersionArchive(*zip, task, kind)) return false;
    zip->OpenArchive();
    Announce(QStringLiteral(" -> Создаю архив"));
    if (const auto level = LevelForChoice(task.Level)) zip->SetCompressionLevel(*level);
    BuildSteps = TransactionsOf(task);
    BuildStepsDone = 0;
    RunProgress.Begin(RunTask);
    bool completed = false;
    if (RunKeepDays > 0) {
      // One transaction for the whole run: what one entry's search does not
      // meet is deleted only when no entry's search met it. Given up as a
      // whole (the archive as it was) when the run does not complete.
      struct TOneUpdate {
        Tmyclass& Zip;
        bool Applied = false;
        ~TOneUpdate() {
          if (!Applied) Zip.CancelUpdate();
        }
      } update{*zip};
      zip->BeginUpdate();
      completed = AddEntries(*zip, task, kind);
      if (completed) {
        update.Applied = true;
        zip->EndUpdate();
        // The failure prompt of a file is answered while the one transaction applies.
        completed = !AbortRequested;
      }
    } else {
      completed = AddEntries(*zip, task, kind);
    }
    zip->CloseArchive();
    UnchangedFiles = static_cast<qint64>(zip->UnchangedFiles());
    if (RunIncremental) WeighReplacedData(zip->UpdateReport());
    zip.reset();
    RunProgress.End();
    if (completed && !task.Files.isEmpty() && MissingSources == task.Files.size()) {
      // Nothing the task names is there (a disk not mounted, a folder
      // renamed): an archive of nothing is no backup. One this run made in
      // the user's folder goes again.
      if (kind == TBuildKind::Folder && archiveState == TArchiveFileState::Missing) QFile::remove(RunArchive);
      Announce(QStringLiteral(" -> Задание ") + Quoted(RunTask) +
               QStringLiteral(" не выполнено: не найден ни один исходный файл или папка"));
      if (kind == TBuildKind::Folder) Controller.ShowTaskFiles();
      return false;
    }
    if (!completed) {
      // Abort in the failure prompt: what earlier entries added stays, but
      // the run has not done what it was asked to.
      Announce(AbortLine);
      if (kind == TBuildKind::Folder) Controller.ShowTaskFiles();
      return false;
    }
    if (!QFileInfo::exists(RunArchive)) {
      BuildFailed(kind, TFailureReason{QStringLiteral("файл архива удалён во время записи"), RunArchive}.Text());
      return false;
    }
    return true;
  } catch (const TRunInterrupted&) {
    // Closed as it stands: the file being added when the program began to
    // close was rolled back, so the archive is whole.
    zip.reset();
    RunProgress.End();
    InterruptedByShutdown();
  } catch (const TSealedPasswordError& e) {
    // Base.dat itself was read: the cause is the password, and the user can
    // type it again in the task.
    zip.reset();
    RunProgress.End();
    BuildFailed(kind, QString::fromUtf8(e.what()));
  } catch (const std::exception& e) {
    zip.reset();
    RunProgress.End();
    BuildFailed(kind, ExplainBuildFailure(e, RunArchive).Text());
  }
  return false;
}

int TBackupRunner::TransactionsOf(const TBackupTask& task) {
  int count = 0;
  for (int k = 0; k < task.Files.size(); ++k) {
    const QStringList masks =
        IsFileEntry(task.Files[k]) ? QStringList() : ParseMasks(k < task.Masks.size() ? task.Masks[k] : QString());
    count += std::max<int>(1, static_cast<int>(masks.size()));
  }
  return std::max(1, count);
}

void TBackupRunner::ShowBuildProgress(double transactionPercent) {
  const double share = (BuildStepsDone + std::clamp(transactionPercent, 0.0, 100.0) / 100.0) / BuildSteps;
  RunProgress.Show(static_cast<qint64>(share * BuildProgressSteps), BuildProgressSteps);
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

bool TBackupRunner::AddEntries(Tmyclass& zip, const TBackupTask& task, TBuildKind kind) {
  for (int k = 0; k < task.Files.size(); ++k) {
    PumpEvents();
    if (Controller.ShuttingDown) throw TRunInterrupted();
    const QString& path = task.Files[k];
    Announce(QStringLiteral(" -> Добавляю ") + Quoted(path));
    SetFileRowStatus(k, ProcessingWord, kind == TBuildKind::Folder);
    if (!SourceExists(path)) {
      // Counted with the files left out: the archive lacks what the task names.
      Announce(QStringLiteral(" -> Не найден: ") + Quoted(path));
      ++LeftOutFiles;
      ++MissingSources;
      SetFileRowStatus(k, ProcessedWord, false);
      continue;
    }
    if (IsFileEntry(path)) {
      zip.Options.StorePath = TZAStorePathMode::spNoPath;
      zip.AddFiles(path.toStdString(), kBackupSearchAttr);
      ++BuildStepsDone;
    } else {
      zip.SetBaseDir(path.toStdString());
      const QStringList masks = ParseMasks(k < task.Masks.size() ? task.Masks[k] : QString());
      if (masks.isEmpty()) {
        zip.Options.StorePath = TZAStorePathMode::spFullPath;
        zip.AddFiles("*.*", kBackupSearchAttr);
        ++BuildStepsDone;
      } else {
        for (const QString& mask : masks) {
          PumpEvents();
          if (Controller.ShuttingDown) throw TRunInterrupted();
          zip.Options.StorePath = TZAStorePathMode::spFullPath;
          zip.AddFiles(mask.toStdString(), kBackupSearchAttr);
          ++BuildStepsDone;
          if (AbortRequested) return false;
        }
      }
    }
    if (AbortRequested) return false;
    if (Controller.ShuttingDown) throw TRunInterrupted();
    SetFileRowStatus(k, ProcessedWord, false);
  }
  return true;
}

TZAAction TBackupRunner::SettleFileFailure(const TZABaseArchiver& zip, const std::string& fileName,
                                           TZAProcessOperation op, int nativeError, const std::string&) {
  // A replaced entry is named by its stored name; the log names the file.
  QString source = QString::fromStdString(fileName);
  if (op == TZAProcessOperation::poUpdate) {
    const long index = zip.Directory().FindExact(fileName);
    if (index >= 0) source = QString::fromStdString(zip.Directory()[static_cast<size_t>(index)].SourcePath);
  }
  QString reason = ReasonForWriterCode(nativeError);
  if (reason.isEmpty()) reason = ReasonForUnopenedFile(source);

  using TAnswer = IMainView::TFailureAnswer;
  const bool someoneThere = RunOrigin == TRunOrigin::User;
  const auto ask = [&](const QVector<TAnswer>& offered) {
    return Controller.View().AskFailure(QStringLiteral("Не удалось добавить в архив файл ") + Quoted(source) +
                                            QStringLiteral(":\n") + reason + QLatin1Char('.'),
                                        AppTitle, offered);
  };
  TZAAction action = TZAAction::fxaAbort;
  if (nativeError == kWriterCancelled) {
    action = TZAAction::fxaAbort;
  } else if (ArchiveCannotTakeMore(nativeError)) {
    // Leaving files out cannot help an archive that takes nothing more: the
    // run fails, unless the user frees room and tries again.
    if (someoneThere && ask({TAnswer::Retry, TAnswer::Abort}) == TAnswer::Retry) action = TZAAction::fxaRetry;
  } else if (!someoneThere || SkipAllFailures) {
    // Nobody need be at the screen: the file is left out, and the log says why.
    action = TZAAction::fxaIgnore;
  } else {
    // A path too long stays too long however often it is tried.
    const QVector<TAnswer> offered = nativeError == kPathTooLong
                                         ? QVector<TAnswer>{TAnswer::Ignore, TAnswer::IgnoreAll, TAnswer::Abort}
                                         : QVector<TAnswer>{TAnswer::Ignore, TAnswer::IgnoreAll, TAnswer::Retry,
                                                            TAnswer::Abort};
    switch (ask(offered)) {
      case TAnswer::IgnoreAll:
        SkipAllFailures = true;
        action = TZAAction::fxaIgnore;
        break;
      case TAnswer::Ignore:
        action = TZAAction::fxaIgnore;
        break;
      case TAnswer::Retry:
        action = offered.contains(TAnswer::Retry) ? TZAAction::fxaRetry : TZAAction::fxaAbort;
        break;
      case TAnswer::Abort:
        action = TZAAction::fxaAbort;
        break;
    }
  }

  switch (action) {
    case TZAAction::fxaIgnore:
      // The writer reports the file as left out next (FileLeftOut), which
      // logs it with the reason learnt here.
      PromptReason = reason;
      break;
    case TZAAction::fxaAbort:
      AbortRequested = true;
      AbortLine = QStringLiteral(" -> Задание ") + Quoted(RunTask) +
                  (someoneThere && nativeError != kWriterCancelled ? QStringLiteral(" прервано пользователем")
                                                                   : QStringLiteral(" прервано: ") + reason);
      Announce(QStringLiteral(" -> Файл ") + Quoted(source) + QStringLiteral(" не добавлен: ") + reason);
      break;
    case TZAAction::fxaRetry:
      break;
  }
  return action;
}

void TBackupRunner::FileLeftOut(const TZASkippedFile& file) {
  ++LeftOutFiles;
  QString path = QString::fromStdString(file.Path);
  const bool folder = path.size() > 1 && path.endsWith(QLatin1Char('/'));
  if (folder) path.chop(1);
  QString reason;
  switch (file.Reason) {
    case TZASkipReason::Unreadable:
      reason = folder ? QStringLiteral("нет доступа к папке")
                      : !PromptReason.isEmpty() && file.ByUser ? PromptReason : ReasonForUnopenedFile(path);
      break;
    case TZASkipReason::Vanished:
      reason = QStringLiteral("файл не найден");
      break;
    case TZASkipReason::BrokenLink:
      reason = QStringLiteral("ссылка никуда не ведёт");
      break;
    case TZASkipReason::ChangedWhileRead:
      reason = QStringLiteral("файл изменялся во время чтения");
      break;
    case TZASkipReason::IgnoredByUser:
      reason = PromptReason.isEmpty() ? QStringLiteral("файл не удалось прочитать") : PromptReason;
      break;
    case TZASkipReason::Fifo:
      reason = QStringLiteral("это именованный канал, а не обычный файл");
      break;
    case TZASkipReason::Socket:
      reason = QStringLiteral("это сокет, а не обычный файл");
      break;
    case TZASkipReason::Device:
      reason = QStringLiteral("это файл устройства, а не обычный файл");
      break;
  }
  if (file.OldCopyKept) reason += QStringLiteral(" (в архиве осталась прежняя копия)");
  PromptReason.clear();
  Announce(folder ? QStringLiteral(" -> Папка ") + Quoted(path) + QStringLiteral(" пропущена: ") + reason
                  : QStringLiteral(" -> Файл ") + Quoted(path) + QStringLiteral(" пропущен: ") + reason);
}

QString TBackupRunner::BuiltLine() const {
  if (LeftOutFiles > 0) {
    return QStringLiteral(" -> Архив ") + Quoted(RunTask) + QStringLiteral(" создан, пропущено файлов: ") +
           QString::number(LeftOutFiles);
  }
  return QStringLiteral(" -> Архив ") + Quoted(RunTask) + QStringLiteral(" успешно создан!");
}
