#pragma once

#include <QString>

// Passwords at rest (archive, FTP, SMTP). A protected value is sealed with a
// per-user random key kept in $XDG_CONFIG_HOME/arkwell/key (mode 0600,
// created on first use) and written as ProtectedPrefix + base64 text.
//
// ProtectSecret("") is "" (no password stays no password).
// UnprotectSecret accepts both forms: a value without the prefix is a plain
// password from an older file and is returned as it is; a protected value that
// cannot be opened (other user's key, damaged text) gives "".
inline constexpr const char* ProtectedPrefix = "ARKP1:";

QString ProtectSecret(const QString& plain);
QString UnprotectSecret(const QString& stored);
