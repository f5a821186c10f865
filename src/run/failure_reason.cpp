/*
 * Turns a failure met during a build or an upload into Russian log words plus the path concerned.
 * System error numbers and archive-writer codes are looked up in two tables, scanned in order with
 * the first match winning; a number with no entry gets a generic text that carries the number.
 * ExplainBuildFailure tries exception types from the narrowest to the broadest, and when a failure
 * names no path of its own it falls back to the archive being written. ReasonForUnopenedFile does
 * not trust a code at all: it asks the file system directly with lstat, stat and open.
 */
#include "run/failure_reason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <cerrno>
#include <system_error>

#include "archive/za_exception.h"
#include "store/crypt_mem_ini_file.h"

using arkwell::archive::EZAException;
using arkwell::archive::EZAFileError;
using arkwell::archive::EZAJournalError;

namespace {

// Several numbers may share the same words, as EACCES and EPERM do, so the log reads the same for
// both.
struct TErrnoWords {
  int Error;
  const char* Words;
};

// One table for every system error a run can meet.
constexpr TErrnoWords ErrnoWords[] = {
    {ENOSPC, "нет места на диске"},
    {EDQUOT, "превышена дисковая квота"},
    {EACCES, "нет доступа к файлу"},
    {EPERM, "нет доступа к файлу"},
    {ENOENT, "файл не найден"},
    {ENOTDIR, "путь к файлу проходит не через папку"},
    {EISDIR, "на месте файла находится папка"},
    {EROFS, "диск доступен только для чтения"},
    {ENAMETOOLONG, "слишком длинный путь"},
    {ELOOP, "ссылки на файл замкнуты в круг"},
    {EIO, "ошибка чтения или записи диска"},
    {EFBIG, "файл слишком велик"},
    {EMFILE, "открыто слишком много файлов"},
    {ENFILE, "открыто слишком много файлов"},
    {ENOMEM, "не хватает памяти"},
    {EBUSY, "файл занят другой программой"},
    {ETXTBSY, "файл занят другой программой"},
    {EEXIST, "файл уже существует"},
    {ENXIO, "устройство недоступно"},
    {ENODEV, "устройство недоступно"},
    {ESTALE, "сетевой диск недоступен"},
    {ENOTCONN, "сетевой диск недоступен"},
    {ETIMEDOUT, "сетевой диск не отвечает"},
    {EINVAL, "файл не поддерживает нужную операцию"},
};

struct TCodeWords {
  int Code;
  const char* Words;
};

// The writer's own failures; 33 (a source that cannot be opened) is looked
// at in the file system instead.
constexpr TCodeWords WriterWords[] = {
    {5, "недопустимый уровень сжатия"},
    {8, "данные архива не прошли проверку"},
    {9, "не указано имя файла архива"},
    {13, "архив не открыт"},
    {32, "архив открыт только для чтения"},
    {34, "файл изменился во время чтения"},
    {35, "файл не является ZIP-архивом или повреждён"},
    {40, "архив повреждён"},
    {41, "файл слишком велик для архива"},
    {43, "файл слишком велик для архива"},
    {46, "ошибка записи в архив"},
    {48, "архив повреждён"},
    {57, "архив повреждён"},
    {61, "слишком длинный путь"},
    {65, "нет места на диске"},
    {66, "нет места на диске"},
};

// The argument std::system_error was made with ("write /path"), without
// the system's message that what() appends.
QString SystemErrorPath(const std::system_error& e) {
  // Worked example: what() "write /tmp/a.zip: No space left on device" loses the tail ": No space
  // left on device" and leaves "write /tmp/a.zip".
  std::string what = e.what();
  const std::string tail = ": " + e.code().message();
  if (what.size() >= tail.size() && what.compare(what.size() - tail.size(), tail.size(), tail) == 0)
    what.resize(what.size() - tail.size());
  // Everything from the first slash on is the path, so "write /tmp/a.zip" gives "/tmp/a.zip"; a
  // text with no slash gives an empty path and the caller falls back to the archive.
  const size_t slash = what.find('/');
  return slash == std::string::npos ? QString() : QString::fromStdString(what.substr(slash));
}

// The folder that should hold `path`, when it is not there.
QString MissingFolderOf(const QString& path) {
  // For "/backup/x/a.zip" the folder checked is "/backup/x": the result is empty when it exists,
  // and "/backup/x" itself when it does not.
  const QFileInfo info(path);
  const QString folder = info.absolutePath();
  return QFileInfo(folder).isDir() ? QString() : folder;
}

}  // namespace

// An unlisted number such as 9999 gives "системная ошибка 9999".
QString ReasonForErrno(int error) {
  for (const TErrnoWords& entry : ErrnoWords)
    if (entry.Error == error) return QString::fromUtf8(entry.Words);
  return QStringLiteral("системная ошибка %1").arg(error);
}

QString ReasonForWriterCode(int nativeError) {
  for (const TCodeWords& entry : WriterWords)
    if (entry.Code == nativeError) return QString::fromUtf8(entry.Words);
  // Code 33 has no table entry, so it reaches this line and returns empty, which tells the caller
  // to look at the file itself.
  if (nativeError == 33) return {};
  return QStringLiteral("ошибка архиватора %1").arg(nativeError);
}

QString ReasonForUnopenedFile(const QString& path) {
  const QByteArray native = path.toUtf8();
  struct stat st {};
  // lstat rather than stat, so a link whose target is gone is still found here and is told apart
  // just below.
  if (::lstat(native.constData(), &st) != 0) {
    // Gone since the search found it, or a folder on its way is.
    return errno == ENOENT ? QStringLiteral("файл не найден") : ReasonForErrno(errno);
  }
  // Only a link is followed; ENOENT at this point means the link exists but its target does not.
  if (S_ISLNK(st.st_mode) && ::stat(native.constData(), &st) != 0)
    return errno == ENOENT ? QStringLiteral("ссылка никуда не ведёт") : ReasonForErrno(errno);
  // O_NONBLOCK keeps the open from waiting, for example on a FIFO that has no writer.
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ReasonForErrno(errno);
  ::close(fd);
  // The file opens now, so there is no cause left that can be named.
  return QStringLiteral("файл не удалось открыть");
}

QString TFailureReason::Text() const {
  // Example: words "нет места на диске" with path "/a.zip" give нет места на диске: "/a.zip".
  return Path.isEmpty() ? Words : Words + QStringLiteral(": \"") + Path + QLatin1Char('"');
}

TFailureReason ExplainBuildFailure(const std::exception& error, const QString& archivePath) {
  // The checks run in order and the first type that matches wins, so a journal failure never
  // reaches the file-error branches below.
  if (const auto* e = dynamic_cast<const EZAJournalError*>(&error))
    return {QStringLiteral("прерванное обновление архива нельзя отменить: копия конца архива утеряна; "
                           "архив и журнал оставлены без изменений"),
            QString::fromStdString(e->JournalPath())};
  // A file error that names its own file is reported against that file, not against the archive.
  if (const auto* e = dynamic_cast<const EZAFileError*>(&error); e && !e->FilePath().empty())
    return {ReasonForErrno(e->SystemError()), QString::fromStdString(e->FilePath())};
  if (const auto* e = dynamic_cast<const EZAFileError*>(&error)) {
    const int code = e->SystemError();
    // With no path given, ENOENT most often means the archive's folder is missing, and then the
    // log names that folder.
    if (code == ENOENT) {
      const QString folder = MissingFolderOf(archivePath);
      if (!folder.isEmpty()) return {QStringLiteral("папка не найдена"), folder};
    }
    // Access is refused and the archive does not exist yet, so the folder is what would not let it
    // be created.
    if (code == EACCES || code == EPERM) {
      const QString folder = QFileInfo(archivePath).absolutePath();
      if (!QFileInfo::exists(archivePath)) return {QStringLiteral("нет доступа к папке"), folder};
    }
    return {code != 0 ? ReasonForErrno(code) : QStringLiteral("файл архива не открывается"),
            archivePath};
  }
  if (const auto* e = dynamic_cast<const EZAException*>(&error)) {
    const QString words = ReasonForWriterCode(e->NativeError());
    // Writer code 33 comes back empty from the table and is shown as a file that could not be
    // opened.
    return {words.isEmpty() ? QStringLiteral("файл не удалось открыть") : words, archivePath};
  }
  if (const auto* e = dynamic_cast<const std::system_error*>(&error)) {
    const QString path = SystemErrorPath(*e);
    // Only the generic and system categories carry errno values. A value from any other category
    // would be misread by the table, so it becomes 0 and the text is generic.
    const int code = e->code().category() == std::generic_category() ||
                             e->code().category() == std::system_category()
                         ? e->code().value()
                         : 0;
    return {code != 0 ? ReasonForErrno(code) : QStringLiteral("ошибка ввода-вывода"),
            path.isEmpty() ? archivePath : path};
  }
  // The task store is not tied to the archive path, so the path stays empty and Text() shows the
  // words alone.
  if (dynamic_cast<const TStoreError*>(&error) != nullptr)
    return {QStringLiteral("файл Base.dat недоступен"), {}};
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
    return {QStringLiteral("не хватает памяти"), {}};
  return {QStringLiteral("непредвиденная ошибка"), archivePath};
}
