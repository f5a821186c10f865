#pragma once

#include <QIcon>
#include <QString>

// A picture of the dialogs (dialog_icons/<name>, an SVG file). The pictures
// live in this static library's resources, which the linker would drop
// unless something referenced them; this function is that reference.
QIcon DialogIcon(const QString& name);
