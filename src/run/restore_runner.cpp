/*
 * Restores chosen entries from a backup archive and downloads server archives into private
 * temporary copies for a restore window. Restore stores one pending order and submits it to the
 * controller's run queue; when its turn comes, Execute starts a worker thread that runs
 * RunRestore. The worker never touches the window directly: notes, progress and overwrite
 * questions go through Post to the thread that created the runner. Finish, posted back there,
 * joins the worker, logs the totals and clears Pending, Running and Events. Downloads run on a
 * separate Fetcher thread, and each copy is listed in FetchedCopies so Discard or the destructor
 * can remove it.
 */
#include "run/restore_runner.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QRandomGenerator>
#include <unordered_map>

#include "archive/versions/version_points.h"
#include "archive/zip_reader.h"
#include "archive/zip_restore.h"
#include "core/main_controller.h"
#include "platform/temp_folder.h"
#include "run/archive_target.h"
#include "run/failure_reason.h"
#include "run/server_archive_fetch.h"
#include "store/crypt_mem_ini_file.h"
#include "store/task_store.h"

namespace archive = arkwell::archive;

namespace {

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// Maps the window's overwrite choice to the archive library's rule. A value outside the listed
// enumerators gets Never, so nothing is overwritten.
archive::TOverwriteRule RuleOf(TRestoreOverwrite overwrite) {
  switch (overwrite) {
    case TRestoreOverwrite::Never:
      return archive::TOverwriteRule::Never;
    case TRestoreOverwrite::IfNewer:
      return archive::TOverwriteRule::IfNewer;
    case TRestoreOverwrite::Always:
      return archive::TOverwriteRule::Always;
    case TRestoreOverwrite::Ask:
      return archive::TOverwriteRule::Ask;
  }
  return archive::TOverwriteRule::Never;
}

// Maps the user's answer to the library's answer. A value outside the listed enumerators gets No.
archive::TOverwriteAnswer AnswerOf(TOverwriteReply reply) {
  switch (reply) {
    case TOverwriteReply::Yes:
      return archive::TOverwriteAnswer::Yes;
    case TOverwriteReply::No:
      return archive::TOverwriteAnswer::No;
    case TOverwriteReply::YesToAll:
      return archive::TOverwriteAnswer::YesToAll;
    case TOverwriteReply::NoToAll:
      return archive::TOverwriteAnswer::NoToAll;
  }
  return archive::TOverwriteAnswer::No;
}

// The files of the archive as it is (`asOf` 0) or as of a restore point,
// each with the archive it is read from.
archive::TArchiveState StateOf(const QString& archivePath, qint64 asOf) {
  const std::string path = QFile::encodeName(archivePath).toStdString();
  // For an earlier point, StateAsOf builds the state, which may draw entries from several version
  // archives.
  if (asOf != 0) return archive::StateAsOf(path, time_t(asOf));
  archive::TArchiveState state;
  // The current archive is one source that lists every entry index in order. For example, three
  // entries give indices 0, 1 and 2.
  state.Sources.push_back({std::make_unique<archive::TZipReader>(path), {}});
  archive::TStateSource& source = state.Sources.front();
  for (size_t i = 0; i < source.Reader->Entries().size(); ++i) source.Entries.push_back(i);
  return state;
}

// The run queue's name for a restore: its task, or the archive opened by hand.
QString QueueName(const TRestoreOrder& order) { return order.TaskName.isEmpty() ? order.Title : order.TaskName; }

}  // namespace

// Context is owned by the runner and serves only as the target of queued calls, so those calls run
// on the creating thread's event loop.
TRestoreRunner::TRestoreRunner(TMainController& controller)
    : Controller(controller), Context(std::make_unique<QObject>()) {}

// Both threads are stopped and joined before the copies are removed, so no download is still
// writing into a file when it is deleted. The notify_all wakes a worker that is waiting for an
// overwrite answer.
TRestoreRunner::~TRestoreRunner() {
  Worker.request_stop();
  Fetcher.request_stop();
  AnswerReady.notify_all();
  if (Worker.joinable()) Worker.join();
  if (Fetcher.joinable()) Fetcher.join();
  for (const QString& copy : FetchedCopies) QFile::remove(copy);
}

// Queues the call; it runs later on Context's thread and never inside the caller.
void TRestoreRunner::Post(std::function<void()> call) {
  QMetaObject::invokeMethod(Context.get(), std::move(call), Qt::QueuedConnection);
}

// Reads the task to say where its archive lives. A task without a destination counts as a folder.
// On a store error, Kind is left at its default and only Problem is set.
TTaskArchive TRestoreRunner::TaskArchive(const QString& taskName) const {
  TTaskArchive where;
  try {
    const TBackupTask task = Controller.Store().ReadTask(taskName);
    switch (task.Destination().value_or(TDestinationKind::Folder)) {
      case TDestinationKind::Folder:
        if (task.OutPutDir.trimmed().isEmpty()) {
          where.Problem = QStringLiteral("у задания не указана папка для сохранения архива");
          return where;
        }
        where.Kind = TTaskArchiveKind::Folder;
        where.Path = FolderArchivePath(task.OutPutDir, taskName);
        break;
      case TDestinationKind::Server:
        where.Kind = TTaskArchiveKind::Server;
        break;
      case TDestinationKind::Disc:
        where.Kind = TTaskArchiveKind::Disc;
        break;
    }
  } catch (const TSealedPasswordError&) {
    // The password matters only to the restore itself, which says so then.
    where.Kind = TTaskArchiveKind::Unknown;
    where.Problem = QStringLiteral("пароль задания не удаётся прочитать");
  } catch (const TStoreError&) {
    where.Problem = QStringLiteral("файл Base.dat недоступен");
  }
  return where;
}

void TRestoreRunner::FetchServerArchive(const QString& taskName, const QString& archiveName, TFetchEvents events) {
  // Assigning an empty jthread requests stop on the previous download and joins it, so this blocks
  // until that download has ended.
  Fetcher = {};  // an earlier download stops here
  // The TempDir setting takes precedence; otherwise a private temporary folder is used.
  const QString folder = Controller.Settings.TempDir.isEmpty() ? PrivateTempFolder() : Controller.Settings.TempDir;
  if (folder.isEmpty()) {
    if (events.Finished) events.Finished({}, QStringLiteral("нет папки для временных файлов"));
    return;
  }
  // A name of its own, made by this user alone, so neither a backup's
  // temporary archive nor a planted link is ever taken for it.
  QString local;
  // Up to 16 random names are tried. Each name is a 64-bit number written as 16 zero-padded hex
  // digits, for example restore-00000000000000ff.zip. Only a file freshly Created by
  // PreparePrivateFile is accepted, so a name that already exists is skipped.
  for (int attempt = 0; attempt < 16 && local.isEmpty(); ++attempt) {
    const QString candidate =
        folder + QStringLiteral("restore-%1.zip").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    int error = 0;
    if (PreparePrivateFile(candidate, {}, error) == TPrivateFileState::Created) local = candidate;
  }
  if (local.isEmpty()) {
    if (events.Finished) events.Finished({}, QStringLiteral("не удалось создать файл во временной папке"));
    return;
  }
  // The copy is listed before the download starts, so the destructor and Discard can find it even
  // if the download fails.
  FetchedCopies.append(local);
  // The thread works on copies of the settings and paths, taken now, rather than reading the
  // controller's settings while they may change.
  const TAppSettings settings = Controller.Settings;
  const TAppPaths paths = Controller.AppPaths();
  Fetcher = std::jthread([this, settings, paths, taskName, archiveName, local, events](std::stop_token stop) {
    // Outlives the thread: the last progress call may run after it ended.
    const auto posted = std::make_shared<std::atomic<bool>>(false);
    // Throttles progress: the exchange returns true while an earlier report is still queued, so
    // that report is dropped. The queued call clears the flag, which lets the next report through.
    const auto progress = [this, posted, &events](qint64 done, qint64 total) {
      if (posted->exchange(true)) return;
      Post([posted, events, done, total] {
        *posted = false;
        if (events.Progress) events.Progress(done, total);
      });
    };
    QString name = archiveName;
    // With no name given, the task's own .zip name is the fallback. If listing succeeds and finds
    // archives, the first listed name replaces it, and only a successful listing raises Listed.
    if (name.isEmpty()) {
      name = taskName + QStringLiteral(".zip");
      QList<TServerArchive> archives;
      // A server that cannot list its folder may still hand out the
      // current archive: the download says why when it cannot.
      if (::ListServerArchives(settings, paths, taskName, archives, stop).isEmpty()) {
        if (!archives.isEmpty()) name = archives.front().Name;
        Post([events, archives] {
          if (events.Listed) events.Listed(archives);
        });
      }
    }
    // A stop requested during the listing ends the fetch without starting the download.
    const QString error = stop.stop_requested()
                              ? QStringLiteral("загрузка отменена")
                              : ::FetchServerArchive(settings, paths, taskName, name, local, progress, stop);
    if (!error.isEmpty()) QFile::remove(local);
    Post([events, local, error] {
      // On failure the path passed on is empty, because the partial file was removed just above.
      if (events.Finished) events.Finished(error.isEmpty() ? local : QString(), error);
    });
  });
}

// Only requests the stop; Finished still arrives, carrying the download's error or the
// cancellation.
void TRestoreRunner::CancelFetch() { Fetcher.request_stop(); }

void TRestoreRunner::Discard(const QString& fetchedPath) {
  // Only a copy this runner made: the window never removes a user's archive.
  if (FetchedCopies.removeAll(fetchedPath) > 0) QFile::remove(fetchedPath);
}

// Lists files and folders of the archive as of `asOf`; any other entry kind is skipped. Encrypted
// is set if any listed entry is encrypted. Read errors become Error text, and rows gathered before
// the error are kept.
TArchiveListing TRestoreRunner::List(const QString& archivePath, qint64 asOf) const {
  TArchiveListing listing;
  try {
    const archive::TArchiveState state = StateOf(archivePath, asOf);
    for (const archive::TStateSource& source : state.Sources) {
      for (size_t index : source.Entries) {
        const archive::TZipEntry& entry = source.Reader->Entries()[index];
        if (entry.Kind != archive::TZipEntryKind::File && entry.Kind != archive::TZipEntryKind::Folder) continue;
        TArchiveRow row;
        row.Name = QByteArray::fromStdString(entry.Name);
        row.Size = qint64(entry.Size);
        row.ModifyTime = qint64(entry.ModifyTime);
        row.Folder = entry.Kind == archive::TZipEntryKind::Folder;
        row.Encrypted = entry.Encrypted;
        listing.Encrypted = listing.Encrypted || entry.Encrypted;
        listing.Rows.append(std::move(row));
      }
    }
  } catch (const archive::TZipReadError& e) {
    listing.Error = QString::fromUtf8(e.what());
  } catch (const std::exception& e) {
    listing.Error = QStringLiteral("не удалось прочитать архив: ") + QString::fromUtf8(e.what());
  }
  return listing;
}

// Returns an empty list both when there are no version archives and when reading them fails.
QList<qint64> TRestoreRunner::RestorePoints(const QString& archivePath) const {
  QList<qint64> points;
  const std::string path = QFile::encodeName(archivePath).toStdString();
  try {
    // Without version archives there is only the archive as it is.
    if (archive::ListVersionFiles(path).empty()) return points;
    for (time_t when : archive::RestorePoints(path)) points.append(qint64(when));
  } catch (const std::exception&) {
    // The listing of the archive itself says why it cannot be read.
    points.clear();
  }
  return points;
}

void TRestoreRunner::Restore(const TRestoreOrder& order, TRestoreEvents events) {
  if (Pending) return;  // one restore at a time: the window offers no second
  Pending = order;
  Queued = QueueName(order);
  Events = std::move(events);
  // Submit may hand the request straight to Execute. The check below therefore decides only for an
  // order still pending but not yet running.
  Controller.Runs().Submit(TRunRequest{TRunKind::Restore, Queued, TDestinationKind::Folder, TRunOrigin::User, {}, {}});
  if (Pending && !Running) {
    if (Controller.ShuttingDown) {
      // While shutting down, the queued turn would never come, so the order ends at once with
      // nothing restored.
      Finish({0, 0, QStringLiteral("программа завершает работу")});
      return;
    }
    Line(QStringLiteral(" -> Восстановление начнётся после завершения текущего задания"), false);
  }
}

// A running restore is only asked to stop and ends through Finish when its worker returns. The
// notify_all also wakes a worker waiting for an overwrite answer.
void TRestoreRunner::Cancel() {
  if (!Pending) return;
  if (Running) {
    Worker.request_stop();
    AnswerReady.notify_all();
    return;
  }
  // Still waiting for its turn: the turn, when it comes, finds nothing to do.
  Finish({0, 0, QStringLiteral("восстановление отменено")});
}

void TRestoreRunner::Execute(const TRunRequest& run) {
  // Ignores turns for another name, a turn when nothing is pending, and a turn while a restore is
  // already running.
  if (!Pending || Running || run.TaskName != Queued) return;
  const TRestoreOrder order = *Pending;
  std::string password = order.Password.toStdString();
  if (!order.TaskName.isEmpty()) {
    try {
      // For a task, its stored password replaces the one in the order. A sealed password ends the
      // restore with every name counted as skipped; any other store error keeps the order's
      // password.
      password = Controller.Store().ReadTask(order.TaskName).Password.toStdString();
    } catch (const TStoreError& e) {
      // A task deleted meanwhile restores from its archive without one.
      if (dynamic_cast<const TSealedPasswordError*>(&e) != nullptr) {
        Finish({0, size_t(order.Names.size()), QString::fromUtf8(e.what())});
        return;
      }
    }
  }
  Running = true;
  // Busy is set only here, and Finish clears it only when Running was set, so each set is cleared
  // exactly once.
  Controller.Busy = true;
  if (Events.Began) Events.Began();
  Worker = std::jthread([this, order, password](std::stop_token stop) {
    const TOutcome outcome = RunRestore(order, password, stop);
    // Finish runs on Context's thread; the worker only computes the outcome.
    Post([this, outcome] { Finish(outcome); });
  });
}

TRestoreRunner::TOutcome TRestoreRunner::RunRestore(const TRestoreOrder& order, const std::string& password,
                                                    std::stop_token stop) {
  TOutcome outcome;
  try {
    // Read again: a run may have changed the archive since the window listed it.
    const archive::TArchiveState state = StateOf(order.ArchivePath, order.AsOf);
    // Each name of the state: its source and entry.
    std::unordered_map<std::string, std::pair<size_t, size_t>> byName;
    for (size_t s = 0; s < state.Sources.size(); ++s)
      for (size_t index : state.Sources[s].Entries) byName[state.Sources[s].Reader->Entries()[index].Name] = {s, index};
    std::vector<std::vector<archive::TRestoreItem>> items(state.Sources.size());
    const std::string folder = order.Folder.isEmpty() ? std::string() : QFile::encodeName(order.Folder).toStdString();
    for (const QByteArray& name : order.Names) {
      const auto found = byName.find(name.toStdString());
      if (found == byName.end()) {
        // Names no longer in the archive are counted as skipped and logged, and the rest still
        // restore.
        ++outcome.Skipped;
        const QString text = QStringLiteral(" -> Нет в архиве: ") + Quoted(QString::fromUtf8(name));
        Post([this, text] { Line(text, true); });
        continue;
      }
      items[found->second.first].push_back({found->second.second, folder, {}});
    }
    archive::TRestoreOptions options;
    options.Password = password;
    options.Overwrite = RuleOf(order.Overwrite);
    archive::TRestoreEvents events;
    events.Stop = stop;
    events.OnNote = [this](const archive::TRestoreNote& note) {
      const QString text = QStringLiteral(" -> ") + QString::fromUtf8(note.Text);
      // Files kept as the user asked are the window's business, not the log's.
      const bool logged = note.Kind != archive::TRestoreNoteKind::Kept;
      Post([this, text, logged] { Line(text, logged); });
    };
    // Progress goes through PostProgress, so a burst of reports becomes at most one queued call at
    // a time.
    events.OnProgress = [this](uint64_t done, uint64_t total) { PostProgress(qint64(done), qint64(total)); };
    // Blocks the worker until the window answers or a stop is requested.
    events.OnAskOverwrite = [this, stop](const std::string& path, const archive::TZipEntry&) {
      return AnswerOf(AskOverwrite(QFile::decodeName(QByteArray::fromStdString(path)), stop));
    };
    // The state as of an earlier run reads some files from its version
    // archives: each archive restores its own.
    for (size_t s = 0; s < state.Sources.size(); ++s) {
      if (items[s].empty()) continue;
      // Each source restores only the items mapped to it; a source with no items is never opened
      // for restoring.
      const archive::TRestoreResult result = archive::RestoreEntries(*state.Sources[s].Reader, items[s], options, events);
      outcome.Restored += result.Restored;
      outcome.Skipped += result.Skipped;
      if (result.Outcome == archive::TRestoreOutcome::Stopped) {
        outcome.Failure = QStringLiteral("восстановление отменено");
        break;
      }
      if (result.Outcome != archive::TRestoreOutcome::Done) {
        outcome.Failure = QString::fromUtf8(result.Message);
        break;
      }
    }
  } catch (const archive::TZipReadError& e) {
    outcome.Failure = QString::fromUtf8(e.what());
  } catch (const std::exception& e) {
    outcome.Failure = QStringLiteral("ошибка при восстановлении: ") + QString::fromUtf8(e.what());
  }
  // A failure with nothing restored counts at least every requested name as skipped. For example,
  // with 5 names, 1 of them missing and a failure before any file, Skipped rises from 1 to 5.
  if (!outcome.Failure.isEmpty() && outcome.Restored == 0)
    outcome.Skipped = std::max<size_t>(outcome.Skipped, size_t(order.Names.size()));
  return outcome;
}

void TRestoreRunner::PostProgress(qint64 done, qint64 total) {
  // The latest counts are stored before the flag check, so a queued call that has not yet run
  // shows them.
  ProgressDone = done;
  ProgressTotal = total;
  // One call in flight at a time: the bar shows the latest count, however
  // often the workers report.
  if (ProgressPosted.exchange(true)) return;
  Post([this] {
    ProgressPosted = false;
    if (Events.Progress) Events.Progress(ProgressDone, ProgressTotal);
  });
}

TOverwriteReply TRestoreRunner::AskOverwrite(const QString& path, std::stop_token stop) {
  // The lock is held from the reset until the wait releases it, so an answer left over from an
  // earlier question is never taken. The posted call stores its answer under the same mutex.
  std::unique_lock lock(AnswerMutex);
  Answer.reset();
  Post([this, path] {
    // Without a handler, the answer is No.
    const TOverwriteReply reply = Events.AskOverwrite ? Events.AskOverwrite(path) : TOverwriteReply::No;
    {
      const std::lock_guard guard(AnswerMutex);
      Answer = reply;
    }
    AnswerReady.notify_all();
  });
  AnswerReady.wait(lock, stop, [this] { return Answer.has_value(); });
  // A stop that arrives with no answer gives NoToAll.
  return Answer.value_or(TOverwriteReply::NoToAll);
}

// A line marked not logged appears only in the window, not in the controller's log.
void TRestoreRunner::Line(const QString& line, bool logged) {
  if (logged) Controller.Log.Add(line);
  if (Events.Line) Events.Line(line);
}

void TRestoreRunner::Finish(const TOutcome& outcome) {
  // Called after the worker body has returned, or with no worker started, so this join does not
  // wait on a running restore.
  if (Worker.joinable()) Worker.join();
  const TRestoreOrder order = *Pending;
  if (!outcome.Failure.isEmpty())
    Line(QStringLiteral(" -> Восстановление из архива ") + Quoted(order.Title) + QStringLiteral(" не выполнено: ") +
             outcome.Failure,
         true);
  Line(QStringLiteral(" -> Восстановлено из архива ") + Quoted(order.Title) +
           QStringLiteral(": файлов %1, пропущено %2").arg(outcome.Restored).arg(outcome.Skipped),
       true);
  const bool wasRunning = Running;
  // The restore counts as complete only with no failure and no skipped names.
  const bool everything = outcome.Failure.isEmpty() && outcome.Skipped == 0;
  // Events and Pending are cleared before Finished runs, so the handler can place a new order.
  TRestoreEvents events = std::move(Events);
  Events = {};
  Pending.reset();
  Running = false;
  if (wasRunning) Controller.Busy = false;
  if (events.Finished) events.Finished(everything);
  // Waiting runs start only after this restore's state is cleared and Busy is released.
  if (wasRunning) Controller.Runs().StartWaitingRuns();
}
