#pragma once

#include <QString>

// Start with the desktop session: an XDG autostart entry "arkwell.desktop" in
// the machine-wide autostart folder (/etc/xdg/autostart, or
// $ARKWELL_AUTOSTART_DIR for tests) whose Exec line runs this executable.

// The folder the entry lives in.
QString AutostartFolder();

// The executable path the entry starts, or "" when there is no entry, it is
// hidden, or it cannot be read.
QString ReadAutostart();

// Writes (on) or removes (off) the entry. Returns false with a readable
// `error` when the folder cannot be written (no rights) or does not exist;
// the folder is never created. Removing an entry that is not there succeeds.
bool WriteAutostart(bool on, const QString& executablePath, QString* error);

// The Exec value that runs `executablePath` with no arguments, quoted and
// escaped by the desktop entry rules (file form, string escapes included),
// and the inverse: the program of an Exec value, "" when it has none.
QString DesktopExecValue(const QString& executablePath);
QString DesktopExecProgram(const QString& execValue);
