#include "platform/stored_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include "platform/codepage.h"

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF", 3);

// Makes the rename that replaced a file survive a power cut as well.
void SyncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool IsAscii(const QByteArray& bytes) {
  for (const char byte : bytes) {
    if (static_cast<unsigned char>(byte) >= 0x80) return false;
  }
  return true;
}

void SetError(QString* error, const QString& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

QByteArray EncodeStoredText(const QString& text) {
  QByteArray cp1251;
  // The CP1251 form is used only when it reads back as exactly the same text;
  // otherwise (a character CP1251 lacks, or CP1251 bytes that would look like
  // a byte-order mark) the document goes out as UTF-8 and nothing is lost.
  if (EncodeCp1251(text, cp1251) && !cp1251.startsWith(Utf8Bom) && DecodeCp1251(cp1251) == text) {
    return cp1251;
  }
  return Utf8Bom + text.toUtf8();
}

QString DecodeStoredText(const QByteArray& bytes) {
  if (bytes.startsWith(Utf8Bom)) return QString::fromUtf8(bytes.mid(Utf8Bom.size()));
  // A file edited by hand on Linux is usually UTF-8 without a mark. Russian
  // CP1251 text is practically never valid UTF-8 (a lowercase letter is a
  // lead byte that the next letter cannot continue), so valid UTF-8 with
  // non-ASCII bytes is read as UTF-8.
  if (!IsAscii(bytes)) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
  }
  return DecodeCp1251(bytes);
}

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
  const QFileInfo target(path);
  if (target.isDir()) {
    SetError(error,
             QStringLiteral("Не удалось записать файл \"%1\": на его месте папка").arg(path));
    return false;
  }
  // QSaveFile writes a temporary file beside the target, flushes it to disk
  // and renames it over the target only when everything was written.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    SetError(error,
             QStringLiteral("Не удалось записать файл \"%1\": %2").arg(path, file.errorString()));
    return false;
  }
  if (file.write(bytes) != bytes.size()) {
    SetError(error,
             QStringLiteral("Не удалось записать файл \"%1\": %2").arg(path, file.errorString()));
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    SetError(error,
             QStringLiteral("Не удалось записать файл \"%1\": %2").arg(path, file.errorString()));
    return false;
  }
  SyncFolder(target.absolutePath());
  return true;
}
