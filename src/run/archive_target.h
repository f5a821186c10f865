#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "archive/za_types.h"

// Where a run's archive goes and what may be found there.

// A task name becomes a file name (and the remote name of an upload), so it
// must stay one path component: no "/" or "\", not "." or "..", not empty,
// no control characters.
bool IsUsableTaskName(const QString& name);

// Folder destination: the task's "OutPutDir" with a separator added when it
// has none, then the task name and ".zip".
QString FolderArchivePath(const QString& outPutDir, const QString& taskName);

// Disc and FTP destinations: the temporary folder (a separator added when
// missing, the user's private temporary folder when empty), the task name,
// ".zip". Empty when no private folder can be had.
QString DeliveryArchivePath(const QString& tempDir, const QString& taskName);

enum class TArchiveFileState {
  Missing,  // nothing there: a new archive is created
  Empty,    // a file of 0 bytes (left by a crash): replaced by a new archive
  Zip,      // a ZIP archive: opened for update
  NotZip,   // something else: never touched
};

// A ZIP archive with no entries: the bare end record.
QByteArray EmptyArchiveBytes();

// Looks at what lies at `path` before the writer opens it. A ZIP written here
// starts with a local header, or is the bare end record of an empty archive.
TArchiveFileState InspectArchiveFile(const QString& path);

// The writer's level for the editor's choice ("Level" 0..3); none for any
// other value, which keeps the writer's default.
std::optional<arkwell::archive::TZACompressionLevel> LevelForChoice(int level);
