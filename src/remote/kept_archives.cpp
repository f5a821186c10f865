/*
 * Names, recognises and prunes the dated copies of an archive that an upload keeps beside the
 * current one. KeptArchiveName writes the stem, a space and the copy's modification time in local
 * time as a fixed-width stamp. KeptArchiveTime accepts only names of exactly that shape and turns
 * the stamp back into seconds. KeptArchivesBeyond uses it as a filter and then orders the names as
 * text, because a fixed-width stamp with the year first sorts in time order.
 */
#include "remote/kept_archives.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace arkwell::remote {

namespace {

constexpr const char* Extension = ".zip";

// True when all `count` characters from `at` are ASCII digits; running past the end counts as a
// non-digit, so a short name fails instead of being read out of range.
bool Digits(const std::string& text, size_t at, size_t count) {
  for (size_t i = at; i < at + count; ++i)
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  return true;
}

int Number(const std::string& text, size_t at, size_t count) { return std::stoi(text.substr(at, count)); }

}  // namespace

// A name that is only ".zip" keeps it, as the stem would be empty.
std::string ArchiveStem(const std::string& remoteName) {
  const std::string extension = Extension;
  if (remoteName.size() > extension.size() &&
      remoteName.compare(remoteName.size() - extension.size(), extension.size(), extension) == 0)
    return remoteName.substr(0, remoteName.size() - extension.size());
  return remoteName;
}

std::string KeptArchiveName(const std::string& stem, std::int64_t modifiedTime) {
  const std::time_t time = static_cast<std::time_t>(modifiedTime);
  std::tm local{};
  localtime_r(&time, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return stem + " " + stamp + Extension;
}

std::optional<std::int64_t> KeptArchiveTime(const std::string& stem, const std::string& name) {
  // "<stem> yyyy-MM-dd HH-mm-ss.zip"
  const size_t at = stem.size() + 1;
  const std::string extension = Extension;
  // For stem "Task", `at` is 5, and a match is exactly 5 + 19 + 4 = 28 characters long.
  if (name.size() != at + 19 + extension.size() || name.compare(0, stem.size(), stem) != 0 || name[stem.size()] != ' ' ||
      name.compare(at + 19, extension.size(), extension) != 0)
    return std::nullopt;
  if (!Digits(name, at, 4) || name[at + 4] != '-' || !Digits(name, at + 5, 2) || name[at + 7] != '-' ||
      !Digits(name, at + 8, 2) || name[at + 10] != ' ' || !Digits(name, at + 11, 2) || name[at + 13] != '-' ||
      !Digits(name, at + 14, 2) || name[at + 16] != '-' || !Digits(name, at + 17, 2))
    return std::nullopt;
  std::tm local{};
  local.tm_year = Number(name, at, 4) - 1900;
  local.tm_mon = Number(name, at + 5, 2) - 1;
  local.tm_mday = Number(name, at + 8, 2);
  local.tm_hour = Number(name, at + 11, 2);
  local.tm_min = Number(name, at + 14, 2);
  local.tm_sec = Number(name, at + 17, 2);
  // -1 lets mktime decide whether summer time applied, as the stamp carries no offset.
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
}

std::vector<std::string> KeptArchivesBeyond(const std::string& stem, const std::vector<std::string>& names, int keep) {
  std::vector<std::string> kept;
  for (const std::string& name : names)
    if (KeptArchiveTime(stem, name)) kept.push_back(name);
  // The stamp sorts as text in time order.
  std::sort(kept.begin(), kept.end(), std::greater<>());
  // A negative keep counts as 0, which returns every kept archive; with keep 2 and five kept, the
  // three oldest come back.
  if (static_cast<int>(kept.size()) <= std::max(keep, 0)) return {};
  return {kept.begin() + std::max(keep, 0), kept.end()};
}

}  // namespace arkwell::remote
