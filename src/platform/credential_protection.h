#pragma once

#include <QString>
#include <stdexcept>

// Passwords at rest (archive, FTP, SMTP). A protected value is sealed with a
// per-user random key kept in $XDG_CONFIG_HOME/arkwell/key (default
// ~/.config/arkwell/key; mode 0600, created on first use) and written as
// ProtectedPrefix + base64 text.
//
// ProtectSecret("") is "" (no password stays no password).
// UnprotectSecret accepts both forms: a value without the prefix is a plain
// password from an older file and is returned as it is; a protected value that
// cannot be opened (other user's key, damaged text) gives "".
inline constexpr const char* ProtectedPrefix = "ARKP1:";

// Raised when a secret cannot be protected (no key could be read or made).
class TSecretError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws TSecretError rather than ever returning the secret in the clear.
QString ProtectSecret(const QString& plain);
QString UnprotectSecret(const QString& stored);

// Whether `stored` carries the protected form.
bool IsProtectedSecret(const QString& stored);

// Like UnprotectSecret, but tells an unopenable protected value (false, with
// a reason in `error`) apart from an empty password.
bool TryUnprotectSecret(const QString& stored, QString& plain, QString* error = nullptr);

// Where the key lives for the current environment.
QString SecretKeyPath();
