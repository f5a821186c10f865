#pragma once

#include <QString>

// Why a new task's name cannot be kept, as the warning text the editor shows;
// "" when the name is fine. The name becomes a section of Base.dat, the
// archive's file name and a file name on the FTP server, so it must read back
// unchanged from the store and stand as one file name on every platform.
// An empty name is the editor's own check and passes here.
QString RefusedTaskNameMessage(const QString& name);
