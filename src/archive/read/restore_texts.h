#pragma once

#include <cstdint>
#include <string>

namespace arkwell::archive::restore_texts {

// The reading side's own Russian texts. Callers put their own prefix (" -> "
// in the event log, the tool's name on a terminal) in front.

inline constexpr const char* kWrongPassword = "Неверный пароль";

// Why an entry's data cannot be used.
inline constexpr const char* kNoLocalHeader = "нет локального заголовка";
inline constexpr const char* kTruncated = "архив обрезан";
inline constexpr const char* kBadDeflate = "сжатые данные повреждены";
inline constexpr const char* kCrcMismatch = "контрольная сумма не совпадает";
inline constexpr const char* kCodeMismatch = "код подлинности не совпадает";
inline constexpr const char* kSizeMismatch = "размер не совпадает";
inline constexpr const char* kReadFailed = "ошибка чтения архива";
inline constexpr const char* kUnknownEncryption = "неизвестный метод шифрования";
inline constexpr const char* kPasswordRefused = "пароль не подходит";
std::string UnknownMethod(uint16_t method);

// Why a name is not restored.
inline constexpr const char* kAbsolutePath = "абсолютный путь";
inline constexpr const char* kParentFolder = "путь выходит за пределы папки (\"..\")";
inline constexpr const char* kDriveLetter = "путь с буквой диска";
inline constexpr const char* kBackslash = "путь с обратной косой чертой";
inline constexpr const char* kBadName = "недопустимое имя";
inline constexpr const char* kThroughLink = "путь проходит через символическую ссылку";
inline constexpr const char* kFileInPath = "на месте папки лежит файл";
inline constexpr const char* kFolderInPlace = "на месте файла лежит папка";
inline constexpr const char* kSymlinkEntry = "символические ссылки не восстанавливаются";
inline constexpr const char* kSpecialEntry = "устройства и особые файлы не восстанавливаются";
inline constexpr const char* kNoOriginalFolder = "исходная папка не записана в архиве";

// One line per entry: "Пропущено "NAME": reason", "Повреждён файл "NAME":
// reason", "Оставлен существующий файл "PATH"", "Не удалось восстановить
// "PATH": reason".
std::string Refused(const std::string& name, const std::string& reason);
std::string Damaged(const std::string& name, const std::string& reason);
std::string Kept(const std::string& path);
std::string Failed(const std::string& path, const std::string& reason);

// A system error (errno) in Russian.
std::string SystemError(int error);

// The shortage of free space before a restore: "Недостаточно места в
// "FOLDER": нужно N, свободно M" with sizes in bytes, KiB, MiB or GiB.
std::string NoSpace(const std::string& folder, uint64_t needed, uint64_t available);
std::string ArchiveUnreadable(const std::string& path, const std::string& reason);
inline constexpr const char* kNotAnArchive = "файл не является архивом ZIP или повреждён";
std::string FolderUnusable(const std::string& folder, const std::string& reason);
std::string Size(uint64_t bytes);

}  // namespace arkwell::archive::restore_texts
