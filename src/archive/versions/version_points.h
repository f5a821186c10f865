#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/zip_reader.h"

namespace arkwell::archive {

// The version archives of "<folder>/<task>.zip" live in
// "<folder>/<task>.versions", one per run that added or replaced anything,
// each named after its run's start in local time, "yyyy-MM-dd HH-mm-ss.zip".
// A version archive holds the entries its run replaced or took out, as they
// were stored, and the record of the names its run added (see
// version_archive.h): undoing the runs after a moment, newest first, gives
// the files as they were after the last run that started at or before it.

// The folder of an archive's version archives.
std::string VersionFolderOf(const std::string& archivePath);
// "yyyy-MM-dd HH-mm-ss.zip" for a run that started at `when` (local time).
std::string VersionFileName(time_t when);
// The run start a version archive's file name holds; nothing for another name.
std::optional<time_t> VersionTimeOf(const std::string& fileName);

struct TVersionFile {
  time_t When = 0;
  std::string Path;
};
// The version archives beside `archivePath`, newest first; none when the
// folder is missing. Files of other names are no version archives.
std::vector<TVersionFile> ListVersionFiles(const std::string& archivePath);

// The moments the archive can be restored as of, newest first: the run of
// each version archive (the newest is the state of the archive itself);
// without version archives, the archive's last change alone. Throws
// TZipReadError when the archive cannot be looked at.
std::vector<time_t> RestorePoints(const std::string& archivePath);

// The names a version archive's run added, and the index of its record;
// nothing when the archive holds no record (it is then no version archive).
struct TAddedNames {
  size_t Record = 0;
  std::vector<std::string> Names;
};
std::optional<TAddedNames> ReadAddedNames(const TZipReader& version);

// Where each entry of the state as of a moment is read from.
struct TStateSource {
  std::unique_ptr<TZipReader> Reader;
  std::vector<size_t> Entries;  // indices into Reader->Entries(), in its order
};
struct TArchiveState {
  std::vector<TStateSource> Sources;  // the archive itself first
  time_t Point = 0;                   // the restore point it is the state of
};

// The files as they were after the last run that started at or before
// `when`. Throws TZipReadError (Russian) when an archive cannot be read and
// when `when` lies before the earliest restore point.
TArchiveState StateAsOf(const std::string& archivePath, time_t when);

}  // namespace arkwell::archive
