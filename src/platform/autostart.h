#pragma once

#include <QString>

// Start with the desktop session: an XDG autostart entry "arkwell.desktop" in
// the machine-wide autostart folder (/etc/xdg/autostart, or
// $ARKWELL_AUTOSTART_DIR for tests) whose Exec line runs this executable.

// The executable path the entry starts, or "" when there is no entry or it
// cannot be read.
QString ReadAutostart();

// Writes (on) or removes (off) the entry. Returns false with a readable
// `error` when the folder cannot be written (no rights).
bool WriteAutostart(bool on, const QString& executablePath, QString* error);
