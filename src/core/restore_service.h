#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

// What the restore window asks of the program: where a task's archive is,
// fetching a server task's archive, listing an archive, and the restore run
// itself, which takes its turn in the run queue. The runner library carries
// it out; the window knows it only by this interface.

// Where a task keeps its archive.
enum class TTaskArchiveKind {
  Folder,  // `Path`: OutPutDir/Task.zip
  Server,  // fetched with FetchServerArchive
  Disc,    // on a disc the user inserts and picks the archive on
  Unknown, // the task is gone or unreadable: `Problem` says why
};

struct TTaskArchive {
  TTaskArchiveKind Kind = TTaskArchiveKind::Unknown;
  QString Path;
  QString Problem;
};

// One entry of an archive as the window's tree shows it.
struct TArchiveRow {
  // The name as stored, "/" separators: UTF-8, or an archive made on Unix
  // gave its own bytes. A folder's may end with "/".
  QByteArray Name;
  qint64 Size = 0;
  qint64 ModifyTime = 0;  // seconds since 1970
  bool Folder = false;
  bool Encrypted = false;
};

struct TArchiveListing {
  QString Error;  // the Russian reason when the archive cannot be read
  QVector<TArchiveRow> Rows;
  bool Encrypted = false;  // some entry is encrypted
};

enum class TRestoreOverwrite { Never, IfNewer, Always, Ask };
enum class TOverwriteReply { Yes, No, YesToAll, NoToAll };

// One restore as the user asked for it.
struct TRestoreOrder {
  QString TaskName;     // empty: an archive the user opened by hand
  QString ArchivePath;  // the local file
  QString Title;        // how the summary names the archive
  QString Password;     // for an archive opened by hand; a task's own is read when the run starts
  QList<QByteArray> Names;  // the entries to restore, by stored name
  QString Folder;       // empty: each file's original folder
  // 0: the archive as it is; otherwise a restore point of RestorePoints:
  // the files as they were after the last run that started at or before it.
  qint64 AsOf = 0;
  TRestoreOverwrite Overwrite = TRestoreOverwrite::Never;
};

// Called on the window's thread.
struct TRestoreEvents {
  std::function<void()> Began;  // the restore's turn has come
  std::function<void(qint64 done, qint64 total)> Progress;
  std::function<void(const QString& line)> Line;  // also in the event log where it belongs there
  std::function<TOverwriteReply(const QString& path)> AskOverwrite;
  std::function<void(bool everythingRestored)> Finished;
};

// One of a server task's archives on the server: its current one, or an
// earlier one the server keeps.
struct TServerArchive {
  QString Name;     // the file on the server
  qint64 Time = -1; // seconds since 1970: when that run's archive reached the server; -1 unknown
  bool Current = false;
};

struct TFetchEvents {
  // The task's archives on the server, current first, then newest first:
  // when a fetch of the current archive has listed them.
  std::function<void(const QList<TServerArchive>& archives)> Listed;
  std::function<void(qint64 done, qint64 total)> Progress;
  // The local copy, or an empty path and the Russian reason.
  std::function<void(const QString& path, const QString& error)> Finished;
};

class IRestoreService {
 public:
  virtual ~IRestoreService() = default;

  virtual TTaskArchive TaskArchive(const QString& taskName) const = 0;
  // Downloads one of a server task's archives into the private temporary
  // folder, off the window's thread. The copy is the caller's to Discard.
  // `archiveName` empty: the archives are listed first (Listed), then the
  // current one is fetched (the newest kept one when there is no current
  // one; "Task.zip" as it is when the server does not list them).
  virtual void FetchServerArchive(const QString& taskName, const QString& archiveName, TFetchEvents events) = 0;
  virtual void CancelFetch() = 0;
  virtual void Discard(const QString& fetchedPath) = 0;

  // The archive as it is (`asOf` 0), or as it was at a restore point.
  virtual TArchiveListing List(const QString& archivePath, qint64 asOf) const = 0;
  // The moments a local archive can be restored as of, newest first, in
  // seconds since 1970: its last run, then the run of each earlier version
  // kept in the "<Task>.versions" folder beside it. Empty when it keeps none.
  virtual QList<qint64> RestorePoints(const QString& archivePath) const = 0;

  // Queues the restore in the run queue: it waits while a run is under way
  // and no run starts while it goes on. It runs off the window's thread.
  virtual void Restore(const TRestoreOrder& order, TRestoreEvents events) = 0;
  // Stops the restore (or drops it while it waits); files already finished stay.
  virtual void Cancel() = 0;
  // From Restore until Finished.
  virtual bool Restoring() const = 0;
};
