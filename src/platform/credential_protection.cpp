/*
 * Seals stored passwords with libsodium's secretbox under a per-user random key kept in a file.
 * ProtectSecret obtains the key, creating the file when it is absent, draws a fresh random nonce,
 * and stores nonce, tag and ciphertext as base64 after ProtectedPrefix. TryUnprotectSecret passes
 * unprefixed text through unchanged, checks the base64 and the minimum length, reads the key
 * without ever creating it, and opens the box. Key bytes live only in TSecretKey, which wipes them
 * when it leaves scope. A new key file is made through a temporary file and a link, so processes
 * racing to create it end up with one key.
 */
#include "platform/credential_protection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace {

constexpr size_t KeySize = crypto_secretbox_KEYBYTES;
constexpr size_t NonceSize = crypto_secretbox_NONCEBYTES;
constexpr size_t MacSize = crypto_secretbox_MACBYTES;

// The key in memory, wiped when it goes out of scope.
class TSecretKey {
 public:
  TSecretKey() = default;
  // sodium_memzero is a wipe the compiler does not drop; with copying deleted, no unwiped copy of
  // the key can exist.
  ~TSecretKey() { sodium_memzero(Bytes.data(), Bytes.size()); }
  TSecretKey(const TSecretKey&) = delete;
  TSecretKey& operator=(const TSecretKey&) = delete;

  unsigned char* Data() { return Bytes.data(); }
  const unsigned char* Data() const { return Bytes.data(); }

 private:
  std::array<unsigned char, KeySize> Bytes{};
};

QString SystemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

bool ReadExactly(int fd, unsigned char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, data + done, size - done);
    // A read cut short by a signal is retried; a zero-byte read before size bytes means the file
    // is too short.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  unsigned char extra;
  return ::read(fd, &extra, 1) == 0;  // a longer file is not a key
}

bool WriteExactly(int fd, const unsigned char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

enum class TKeyRead { Ok, Missing, Failed };

TKeyRead ReadKey(const QByteArray& path, TSecretKey& key, QString& error) {
  // O_CLOEXEC keeps the key descriptor out of any child process started later.
  const TFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    // Only a missing file counts as Missing and lets ObtainKey create one. Any other open error is
    // reported, since a new key could not open passwords sealed with the old one.
    if (errno == ENOENT) return TKeyRead::Missing;
    error = QStringLiteral("Не удалось прочитать ключ паролей \"%1\": %2")
                .arg(QFile::decodeName(path), SystemError(errno));
    return TKeyRead::Failed;
  }
  // A file that is too short or too long is reported as damaged, never replaced.
  if (!ReadExactly(fd.Get(), key.Data(), KeySize)) {
    error = QStringLiteral("Ключ паролей \"%1\" повреждён").arg(QFile::decodeName(path));
    return TKeyRead::Failed;
  }
  return TKeyRead::Ok;
}

// Makes a new key file. The key is written to a private temporary file and
// then linked to its name, so a second process making a key at the same
// moment never sees a half-written one: whoever links first wins, and the
// other reads the winner's key.
bool CreateKey(const QByteArray& path, QString& error) {
  const QString folder = QFileInfo(QFile::decodeName(path)).absolutePath();
  if (!QDir().mkpath(folder)) {
    error = QStringLiteral("Не удалось создать папку ключа паролей \"%1\"").arg(folder);
    return false;
  }
  ::chmod(QFile::encodeName(folder).constData(), 0700);
  // The temporary file sits next to the key so link can give it the key's name on the same
  // filesystem; mkstemp replaces the X's with a unique suffix and creates the file exclusively.
  QByteArray temporary = path + ".XXXXXX";
  const TFd fd(::mkstemp(temporary.data()));
  if (fd.Get() < 0) {
    error = QStringLiteral("Не удалось создать ключ паролей \"%1\": %2")
                .arg(QFile::decodeName(path), SystemError(errno));
    return false;
  }
  TSecretKey key;
  crypto_secretbox_keygen(key.Data());
  int failure = 0;
  if (::fchmod(fd.Get(), 0600) != 0 || !WriteExactly(fd.Get(), key.Data(), KeySize) ||
      ::fsync(fd.Get()) != 0) {
    // EIO is reported when errno holds no code.
    failure = errno != 0 ? errno : EIO;
  } else if (::link(temporary.constData(), path.constData()) != 0 && errno != EEXIST) {
    failure = errno;
  }
  ::unlink(temporary.constData());
  if (failure != 0) {
    error = QStringLiteral("Не удалось записать ключ паролей \"%1\": %2")
                .arg(QFile::decodeName(path), SystemError(failure));
    return false;
  }
  return true;
}

bool ObtainKey(TSecretKey& key, bool create, QString& error) {
  // sodium_init returns 1 when already initialised, so calling it on every key access is harmless;
  // only a negative result is a failure.
  if (sodium_init() < 0) {
    error = QStringLiteral("Библиотека шифрования не запустилась");
    return false;
  }
  const QByteArray path = QFile::encodeName(SecretKeyPath());
  switch (ReadKey(path, key, error)) {
    case TKeyRead::Ok:
      return true;
    case TKeyRead::Failed:
      return false;
    case TKeyRead::Missing:
      break;
  }
  if (!create) {
    error = QStringLiteral("Ключ паролей \"%1\" не найден").arg(QFile::decodeName(path));
    return false;
  }
  if (!CreateKey(path, error)) return false;
  // The key is read back from the file, because another process may have linked its key first.
  return ReadKey(path, key, error) == TKeyRead::Ok;
}

}  // namespace

QString SecretKeyPath() {
  // Per the XDG base directory rules a relative XDG_CONFIG_HOME is ignored.
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty() || !QDir::isAbsolutePath(config))
    config = QDir::homePath() + QStringLiteral("/.config");
  return config + QStringLiteral("/arkwell/key");
}

bool IsProtectedSecret(const QString& stored) {
  return stored.startsWith(QLatin1String(ProtectedPrefix));
}

QString ProtectSecret(const QString& plain) {
  // An empty password stays empty and never creates a key file.
  if (plain.isEmpty()) return QString();
  TSecretKey key;
  QString error;
  if (!ObtainKey(key, true, error)) throw TSecretError(error.toStdString());
  const QByteArray message = plain.toUtf8();
  // Layout: NonceSize random bytes, then the MAC, then ciphertext as long as the UTF-8 message. A
  // 5-byte password makes 24 + 16 + 5 = 45 bytes before base64.
  QByteArray sealed(static_cast<qsizetype>(NonceSize + MacSize) + message.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(nonce, NonceSize);
  crypto_secretbox_easy(nonce + NonceSize,
                        reinterpret_cast<const unsigned char*>(message.constData()),
                        static_cast<unsigned long long>(message.size()), nonce, key.Data());
  return QLatin1String(ProtectedPrefix) + QString::fromLatin1(sealed.toBase64());
}

bool TryUnprotectSecret(const QString& stored, QString& plain, QString* error) {
  plain.clear();
  if (!IsProtectedSecret(stored)) {
    plain = stored;
    return true;
  }
  const auto result = QByteArray::fromBase64Encoding(
      stored.mid(static_cast<qsizetype>(std::strlen(ProtectedPrefix))).toLatin1(),
      QByteArray::AbortOnBase64DecodingErrors);
  const QByteArray& sealed = result.decoded;
  // Anything shorter than nonce plus MAC cannot hold a sealed value; this check also keeps the
  // message size below from going negative.
  if (!result || sealed.size() < static_cast<qsizetype>(NonceSize + MacSize)) {
    if (error != nullptr) *error = QStringLiteral("Сохранённый пароль повреждён");
    return false;
  }
  TSecretKey key;
  QString keyError;
  // create is false: opening never makes a key, since a new key could not open anything sealed
  // before.
  if (!ObtainKey(key, false, keyError)) {
    if (error != nullptr) *error = keyError;
    return false;
  }
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
  const qsizetype cipherSize = sealed.size() - static_cast<qsizetype>(NonceSize);
  QByteArray message(cipherSize - static_cast<qsizetype>(MacSize), '\0');
  // The MAC is checked before any plaintext is accepted; a wrong key or a changed byte makes the
  // call fail.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(message.data()),
                                 nonce + NonceSize, static_cast<unsigned long long>(cipherSize),
                                 nonce, key.Data()) != 0) {
    if (error != nullptr)
      *error = QStringLiteral("Сохранённый пароль не открывается ключом этого пользователя");
    return false;
  }
  plain = QString::fromUtf8(message);
  // The UTF-8 copy is wiped; only the QString in plain still holds the password.
  sodium_memzero(message.data(), static_cast<size_t>(message.size()));
  return true;
}

QString UnprotectSecret(const QString& stored) {
  QString plain;
  // The result is ignored: plain is cleared first, so any failure yields an empty string.
  TryUnprotectSecret(stored, plain);
  return plain;
}
