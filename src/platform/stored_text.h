#pragma once

#include <QByteArray>
#include <QString>

// Text documents as stored on disk (Base.dat before scrambling, settings.ini,
// Log.txt): CP1251 whenever CP1251 holds every character; otherwise UTF-8
// with a byte-order mark, so nothing the user typed is replaced by "?".
QByteArray EncodeStoredText(const QString& text);

// Accepts both forms: a UTF-8 byte-order mark selects UTF-8; so does text
// that is valid UTF-8 with non-ASCII bytes (a file edited by hand); anything
// else is CP1251.
QString DecodeStoredText(const QByteArray& bytes);

// Writes `bytes` to `path` through a temporary file in the same folder
// ("<name>.tmp-XXXXXX") that is written in full, flushed to disk and renamed
// over the target, so a crash or a full disk never leaves a half-written
// file. An existing file keeps its permissions; a link is followed. Returns
// false (and sets `error` when given) on failure; the old file is then
// unchanged and the temporary file is gone.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// As WriteFileAtomically, but a file that already holds exactly `bytes` is
// left alone: saving what did not change costs no device write at all.
bool WriteFileIfChanged(const QString& path, const QByteArray& bytes, QString* error = nullptr);
