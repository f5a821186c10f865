#pragma once

#include <QString>
#include <QVariant>

// Text colour of a status word in the lists: done green, in progress blue,
// anything else the palette's own (an invalid QVariant).
QVariant StatusForeground(const QString& status);
