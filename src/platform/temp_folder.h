#pragma once

#include <QByteArray>
#include <QString>

// Where temporary archives are built. A shared folder such as /tmp would let
// another user plant a file or a link at a predictable name and read the
// backup out of it, so the default folder is this user's own.

// "arkwell/" under $XDG_RUNTIME_DIR, else under the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache), created with mode 0700; an existing one
// must be this user's own folder (not a link) and is narrowed to 0700. Ends
// with "/". Empty when no such folder can be had; `error` then holds errno.
QString PrivateTempFolder(int* error = nullptr);

// How a private temporary file was made ready.
enum class TPrivateFileState {
  Created,  // a new file, made exclusively with mode 0600, holding `initial`
  Kept,     // this user's own regular file was there (left by an earlier run)
  Refused,  // something else is there: a link, a folder, another user's file
  Failed,   // the file could not be created
};

// Makes `path` ready as a private temporary file: created exclusively
// (O_EXCL, no link followed) with mode 0600 and the bytes `initial`, or, when
// this user's own regular file with one name is already there, kept with its
// mode narrowed to 0600. `error` receives errno for Refused and Failed.
TPrivateFileState PreparePrivateFile(const QString& path, const QByteArray& initial, int& error);
