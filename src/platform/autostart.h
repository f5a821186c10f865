#pragma once

#include <QString>
#include <QStringList>

// Start with the desktop session: an XDG autostart entry "arkwell.desktop"
// whose Exec line runs this executable. The program writes only the user's
// own entry ($XDG_CONFIG_HOME/autostart, or $ARKWELL_AUTOSTART_DIR for
// tests), so no rights beyond the user's are needed. An entry an
// administrator put in a machine-wide folder ($XDG_CONFIG_DIRS/autostart,
// /etc/xdg/autostart by default) is only read; the user's entry of the same
// name takes its place, as every desktop does.

// The user's own folder the entry is written to.
QString AutostartFolder();

// The machine-wide folders, most important first.
QStringList SystemAutostartFolders();

// The executable path the effective entry starts, or "" when there is no
// entry, it is hidden, or it cannot be read.
QString ReadAutostart();

// Writes (on) or removes (off) the user's entry, creating the user's
// autostart folder when needed. Turning it off while a machine-wide entry is
// in effect writes a hidden entry, which ends it for this user only.
// Returns false with a readable `error` when the folder cannot be made or
// written. Removing an entry that is not there succeeds.
bool WriteAutostart(bool on, const QString& executablePath, QString* error);

// The Exec value that runs `executablePath` with no arguments, quoted and
// escaped by the desktop entry rules (file form, string escapes included),
// and the inverse: the program of an Exec value, "" when it has none.
QString DesktopExecValue(const QString& executablePath);
QString DesktopExecProgram(const QString& execValue);
