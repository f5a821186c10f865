#pragma once

#include <QString>
#include <QStringList>

// Text rules the two INI readers share.

// Splits at CR LF, CR or LF.
QStringList SplitIniLines(const QString& text);

// Drops leading and trailing white space and control characters.
QString TrimIniText(const QString& text);
// Whether the trimming drops `c`.
bool IsIniBlank(QChar c);
QStringView TrimIniView(QStringView text);

// Section and key names match without regard to case, Cyrillic included.
bool SameIniName(QStringView a, QStringView b);

// `name` with every character case-folded as SameIniName folds it, so that
// two names match exactly when their folded forms are equal: a key for an
// index of names. False for a name holding surrogates (characters beyond the
// BMP), which has to be matched by SameIniName itself.
bool FoldIniName(QStringView name, QString& folded);
// A hash of the folded form, equal for names that SameIniName matches; false
// (as FoldIniName) for a name holding surrogates.
bool FoldedIniNameHash(QStringView name, size_t& hash);

// Index of the first line whose text before its first "=" is `name` (trimmed
// first when `trimKeys`); lines without "=" never match. -1 when none.
qsizetype FindIniEntry(const QStringList& lines, const QString& name, bool trimKeys);

bool HasLineBreak(const QString& text);
