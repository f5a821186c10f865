/*
 * Builds the reading side's user-facing Russian messages. Per-entry lines quote a name and append
 * a reason, SystemError turns errno values into short reasons, and Size formats byte counts for
 * the free-space message. All functions are stateless and return new strings; a reason from
 * SystemError or a header constant is meant to be passed as the `reason` argument of the line
 * builders.
 */
#include "archive/read/restore_texts.h"

#include <cerrno>
#include <cstdio>

namespace arkwell::archive::restore_texts {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string UnknownMethod(uint16_t method) { return "неизвестный метод сжатия " + std::to_string(method); }

std::string Refused(const std::string& name, const std::string& reason) {
  return "Пропущено " + Quoted(name) + ": " + reason;
}

std::string Damaged(const std::string& name, const std::string& reason) {
  return "Повреждён файл " + Quoted(name) + ": " + reason;
}

std::string Kept(const std::string& path) { return "Оставлен существующий файл " + Quoted(path); }

std::string Failed(const std::string& path, const std::string& reason) {
  return "Не удалось восстановить " + Quoted(path) + ": " + reason;
}

// Several errno values share one text. ELOOP, ENOTDIR, EISDIR, EILSEQ and EINVAL map to the
// header's path-reason constants, so a refusal from the file system uses the same wording as one
// found by the path checks. Any other value falls back to its number.
std::string SystemError(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "нет места на диске";
    case EACCES:
    case EPERM:
      return "нет доступа";
    case EROFS:
      return "диск только для чтения";
    case ENOENT:
      return "нет такого файла или папки";
    case ENAMETOOLONG:
      return "слишком длинное имя";
    case EIO:
      return "ошибка ввода-вывода";
    case EMFILE:
    case ENFILE:
      return "открыто слишком много файлов";
    case ELOOP:
      return kThroughLink;
    case ENOTDIR:
      return kFileInPath;
    case EISDIR:
      return kFolderInPlace;
    case EILSEQ:
    case EINVAL:
      return kBadName;
    default:
      return "системная ошибка " + std::to_string(error);
  }
}

// Below 1024 the count is printed as whole bytes. Otherwise it is divided by 1024 until it is
// under 1024 or the last unit, ТБ, is reached, then printed with one decimal. Example: 1536 gives
// 1.5 in КБ, so "1,5 КБ"; 5·1024^5 stops at ТБ as "5120,0 ТБ".
std::string Size(uint64_t bytes) {
  static const char* const kUnits[] = {"КБ", "МБ", "ГБ", "ТБ"};
  if (bytes < 1024) return std::to_string(bytes) + " байт";
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  // The loop below turns the '.' of the C locale into the comma Russian uses; 32 bytes hold even
  // the largest ТБ value a uint64_t can give.
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string number = text;
  for (char& c : number)
    if (c == '.') c = ',';
  return number + " " + kUnits[unit];
}

std::string NoSpace(const std::string& folder, uint64_t needed, uint64_t available) {
  return "Недостаточно места в " + Quoted(folder) + ": нужно " + Size(needed) + ", свободно " + Size(available);
}

std::string ArchiveUnreadable(const std::string& path, const std::string& reason) {
  return "Не удалось открыть архив " + Quoted(path) + ": " + reason;
}

std::string FolderUnusable(const std::string& folder, const std::string& reason) {
  return "Не удалось открыть папку " + Quoted(folder) + ": " + reason;
}

}  // namespace arkwell::archive::restore_texts
