#pragma once

#include <QString>
#include <QStringList>

// Text rules the two INI readers share.

// Splits at CR LF, CR or LF.
QStringList SplitIniLines(const QString& text);

// Drops leading and trailing white space and control characters.
QString TrimIniText(const QString& text);

// Section and key names match without regard to case, Cyrillic included.
bool SameIniName(const QString& a, const QString& b);

// Index of the first line whose text before its first "=" is `name` (trimmed
// first when `trimKeys`); lines without "=" never match. -1 when none.
qsizetype FindIniEntry(const QStringList& lines, const QString& name, bool trimKeys);

bool HasLineBreak(const QString& text);
