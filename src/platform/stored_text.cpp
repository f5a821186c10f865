#include "platform/stored_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>

#include "platform/codepage.h"
#include "platform/unique_fd.h"

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF", 3);

// Makes the rename that replaced a file survive a power cut as well.
void SyncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Removes a temporary file on every way out but success.
class TRemoveUnlessKept {
 public:
  explicit TRemoveUnlessKept(QByteArray path) : Path(std::move(path)) {}
  ~TRemoveUnlessKept() {
    if (!Kept) ::unlink(Path.constData());
  }
  TRemoveUnlessKept(const TRemoveUnlessKept&) = delete;
  TRemoveUnlessKept& operator=(const TRemoveUnlessKept&) = delete;
  void Keep() { Kept = true; }

 private:
  QByteArray Path;
  bool Kept = false;
};

bool WriteAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    if (put == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

// The process's file-creation mask, read without changing it.
mode_t CurrentUmask() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("Umask:")) {
        bool ok = false;
        const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
        if (ok) return static_cast<mode_t>(mask);
      }
    }
  }
  return 022;
}

QString SystemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

bool IsAscii(const QByteArray& bytes) {
  for (const char byte : bytes) {
    if (static_cast<unsigned char>(byte) >= 0x80) return false;
  }
  return true;
}

// True when the bytes hold a sequence no UTF-8 decoder accepts: a byte that
// never occurs in UTF-8, a continuation byte without a lead byte, or a lead
// byte whose continuation bytes are missing before the end. CP1251 text
// fails at its first pair of letters, so the full decode is skipped for it;
// rarer faults (overlong forms, surrogates) are left to the decoder.
bool CertainlyNotUtf8(const QByteArray& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype size = bytes.size();
  qsizetype i = 0;
  while (i < size) {
    const unsigned char lead = data[i++];
    if (lead < 0x80) continue;
    int follow = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      follow = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      follow = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      follow = 3;
    } else {
      return true;
    }
    for (; follow > 0 && i < size; --follow, ++i) {
      if ((data[i] & 0xC0) != 0x80) return true;
    }
  }
  return false;
}

void SetError(QString* error, const QString& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

QByteArray EncodeStoredText(const QString& text) {
  QByteArray cp1251;
  // The CP1251 form is used only when it reads back as exactly the same text:
  // EncodeCp1251 refuses every character it cannot give back, and CP1251
  // bytes that would look like a byte-order mark are avoided. Otherwise the
  // document goes out as UTF-8 and nothing is lost.
  if (EncodeCp1251(text, cp1251) && !cp1251.startsWith(Utf8Bom)) return cp1251;
  return Utf8Bom + text.toUtf8();
}

QString DecodeStoredText(const QByteArray& bytes) {
  if (bytes.startsWith(Utf8Bom)) return QString::fromUtf8(bytes.mid(Utf8Bom.size()));
  // A file edited by hand on Linux is usually UTF-8 without a mark. Russian
  // CP1251 text is practically never valid UTF-8 (a lowercase letter is a
  // lead byte that the next letter cannot continue), so valid UTF-8 with
  // non-ASCII bytes is read as UTF-8.
  if (!IsAscii(bytes) && !CertainlyNotUtf8(bytes)) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
  }
  return DecodeCp1251(bytes);
}

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
  QFileInfo target(path);
  // Replacing a link would cut it; the file it points at is replaced instead.
  if (target.isSymLink() && target.exists()) target = QFileInfo(target.canonicalFilePath());
  const auto fail = [&](const QString& reason) {
    SetError(error, QStringLiteral("Не удалось записать файл \"%1\": %2").arg(path, reason));
    return false;
  };
  if (target.isDir()) return fail(QStringLiteral("на его месте папка"));

  // The new content goes to a temporary file beside the target, reaches the
  // disk, and only then takes the target's name in one rename: a crash or a
  // full disk at any point leaves either the old file or the new one whole.
  const QByteArray finalName = QFile::encodeName(target.absoluteFilePath());
  QByteArray temporaryName = finalName + ".tmp-XXXXXX";
  TFd fd(::mkostemp(temporaryName.data(), O_CLOEXEC));
  if (fd.Get() < 0) return fail(SystemError(errno));
  TRemoveUnlessKept temporary(temporaryName);

  struct stat existing {};
  const mode_t mode = ::stat(finalName.constData(), &existing) == 0 ? (existing.st_mode & 07777)
                                                                    : (0666 & ~CurrentUmask());
  if (::fchmod(fd.Get(), mode) != 0) return fail(SystemError(errno));
  if (!WriteAll(fd.Get(), bytes.constData(), static_cast<size_t>(bytes.size()))) {
    return fail(SystemError(errno));
  }
  if (::fsync(fd.Get()) != 0) return fail(SystemError(errno));
  if (fd.Close() != 0) return fail(SystemError(errno));
  if (::rename(temporaryName.constData(), finalName.constData()) != 0)
    return fail(SystemError(errno));
  temporary.Keep();
  SyncFolder(target.absolutePath());
  return true;
}

bool WriteFileIfChanged(const QString& path, const QByteArray& bytes, QString* error) {
  QFile existing(path);
  // Only a file of the same size is read and compared.
  if (existing.size() == bytes.size() && existing.open(QIODevice::ReadOnly) &&
      existing.readAll() == bytes && existing.error() == QFileDevice::NoError) {
    return true;
  }
  existing.close();
  return WriteFileAtomically(path, bytes, error);
}
