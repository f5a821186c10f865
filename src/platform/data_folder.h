#pragma once

#include <QString>
#include <QStringList>

// The user's own folder for Base.dat, settings.ini and Log.txt:
// $ARKWELL_HOME when set, else $XDG_DATA_HOME/arkwell, else
// ~/.local/share/arkwell. Nothing is kept beside the executable, which may
// be shared by every user of the machine. Always ends with "/".
QString DataFolder();

// DataFolder() + name.
QString DataFilePath(const QString& name);

// Creates the data folder when it is missing, readable by its owner only
// (0700). An existing folder that others may enter is narrowed to 0700, and
// the program's files in it that others may read to 0600: they hold the
// tasks, the sealed passwords and the log. Returns false when the folder
// cannot be made.
bool PrepareDataFolder(const QString& folder);

// What a one-time move of an earlier version's files did: one log line per
// file copied or refused, empty when there was nothing to do.
struct TEarlierDataResult {
  QStringList Copied;       // file names, in the order copied
  QStringList LogMessages;  // " -> ..." messages for the event log
};

// Earlier versions kept Base.dat, settings.ini and Log.txt beside the
// executable. When `dataFolder` holds no Base.dat yet, each of those files
// that `earlierFolder` holds and this user can read is copied over, unless
// the data folder already has a file of that name: a user's newer file is
// never replaced. The originals stay where they are.
TEarlierDataResult CopyEarlierData(const QString& earlierFolder, const QString& dataFolder);

// The folder of the running executable, where earlier versions kept their
// files, ending with "/"; empty when unknown.
QString ExecutableFolder();

// Full path of the running executable.
QString ExecutablePath();

// The system's temporary folder, ending with "/".
QString SystemTempFolder();
