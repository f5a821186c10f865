#pragma once

#include <QString>
#include <QStringList>

// Turns the mask text of a folder entry ("*.doc, *.xls", "doc xls", "*.*")
// into the masks the archive writer searches with. Every character up to the
// full stop (code 46 and below: controls, space, punctuation, '*', ',', '-',
// '.') ends a token; each non-empty token becomes "*." + token. The result is
// a list of extension masks; an empty list means all files.
QStringList ParseMasks(const QString& text);
