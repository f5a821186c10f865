#pragma once

#include <QString>

// The folder that holds Base.dat, settings.ini, Log.txt and the help file:
// $ARKWELL_HOME when set, else the folder of the running executable.
// Always ends with "/".
QString DataFolder();

// DataFolder() + name.
QString DataFilePath(const QString& name);

// Full path of the running executable.
QString ExecutablePath();

// The system's temporary folder, ending with "/".
QString SystemTempFolder();
