/*
 * Finds an archive's version archives in its ".versions" folder, reads each run's start time from
 * the file name, and rebuilds the file set as of a moment. ListVersionFiles lists them newest
 * first, RestorePoints merges equal times, and StateAsOf starts from the archive's own entries,
 * then undoes each run newer than the moment: the names its record lists as added are dropped, and
 * the entries it kept come back. The result tells, for each source reader, which of its entries
 * make up the state, so each name is read from one source.
 */
#include "archive/versions/version_points.h"

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <utility>

#include "archive/format/zip_records.h"
#include "archive/read/restore_texts.h"
#include "archive/versions/version_archive.h"
#include "bytes/fields.h"

namespace arkwell::archive {

namespace {

constexpr const char* kVersionsSuffix = ".versions";
constexpr const char* kZipSuffix = ".zip";

// The record is small: a run that adds a million names writes some tens of MB.
constexpr uint64_t kMaxRecordSize = uint64_t{1} << 30;

std::string DateText(time_t when) {
  struct tm local {};
  char text[32] = "";
  // When localtime_r fails, the text stays empty.
  if (localtime_r(&when, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The output is sized to the declared plain size, and one inflate call with Z_FINISH must end the
// stream with exactly that many bytes; a declared size that is too small or too large gives
// nothing.
std::optional<std::string> Inflated(const std::string& data, uint64_t plainSize) {
  std::string out(static_cast<size_t>(plainSize), '\0');
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_FINISH);
  const bool whole = status == Z_STREAM_END && z.total_out == plainSize;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace

std::string VersionFolderOf(const std::string& archivePath) {
  std::string stem = archivePath;
  // "/x/task.zip" gives "/x/task.versions"; the match is case-sensitive, so "task.ZIP" gives
  // "task.ZIP.versions", and a name of just ".zip" is kept whole.
  if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, kZipSuffix) == 0) stem.resize(stem.size() - 4);
  return stem + kVersionsSuffix;
}

std::string VersionFileName(time_t when) {
  struct tm local {};
  char text[40] = "";
  // Empty when localtime_r fails; otherwise the shape VersionTimeOf accepts.
  if (!localtime_r(&when, &local)) return {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S.zip", &local);
  return text;
}

std::optional<time_t> VersionTimeOf(const std::string& fileName) {
  // Exactly "dddd-dd-dd dd-dd-dd.zip".
  static constexpr char kShape[] = "dddd-dd-dd dd-dd-dd.zip";
  // sizeof counts the terminating zero, hence the minus one.
  if (fileName.size() != sizeof kShape - 1) return std::nullopt;
  for (size_t i = 0; i < fileName.size(); ++i) {
    const char c = fileName[i];
    if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i]) return std::nullopt;
  }
  struct tm local {};
  // stoi cannot fail here: the loop above let only digits into these places.
  const auto number = [&](size_t at, size_t length) { return std::stoi(fileName.substr(at, length)); };
  local.tm_year = number(0, 4) - 1900;
  local.tm_mon = number(5, 2) - 1;
  local.tm_mday = number(8, 2);
  local.tm_hour = number(11, 2);
  local.tm_min = number(14, 2);
  local.tm_sec = number(17, 2);
  // -1 lets mktime decide whether daylight saving time applies.
  local.tm_isdst = -1;
  // Kept before mktime, which may normalize the fields in place.
  const int month = local.tm_mon, day = local.tm_mday, hour = local.tm_hour, minute = local.tm_min;
  const time_t when = mktime(&local);
  // After the impossible-date check below, the hour may differ only when the result lies in
  // daylight saving time; seconds are not compared.
  if (when == static_cast<time_t>(-1)) return std::nullopt;
  // mktime moves an impossible date (31 February) along: such a name is none of ours.
  if (local.tm_mon != month || local.tm_mday != day || local.tm_min != minute ||
      (local.tm_hour != hour && local.tm_isdst == 0))
    return std::nullopt;
  return when;
}

std::vector<TVersionFile> ListVersionFiles(const std::string& archivePath) {
  std::vector<TVersionFile> files;
  const std::string folder = VersionFolderOf(archivePath);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return files;
  // "." and ".." and all other names fail VersionTimeOf's shape and are skipped.
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    const std::optional<time_t> when = VersionTimeOf(name);
    if (!when) continue;
    const std::string path = folder + "/" + name;
    struct stat st {};
    // stat follows links; anything but a regular file is skipped.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({*when, path});
  }
  ::closedir(dir);
  // Equal times are ordered by path, so the order does not depend on readdir's.
  std::sort(files.begin(), files.end(), [](const TVersionFile& a, const TVersionFile& b) {
    return a.When != b.When ? a.When > b.When : a.Path > b.Path;
  });
  return files;
}

std::vector<time_t> RestorePoints(const std::string& archivePath) {
  std::vector<time_t> points;
  for (const TVersionFile& file : ListVersionFiles(archivePath))
    if (points.empty() || points.back() != file.When) points.push_back(file.When);
  // Without version archives the archive's last change is the only point, and an archive that
  // cannot be looked at throws.
  if (points.empty()) {
    struct stat st {};
    if (::stat(archivePath.c_str(), &st) != 0)
      throw TZipReadError(restore_texts::ArchiveUnreadable(archivePath, restore_texts::SystemError(errno)));
    points.push_back(st.st_mtime);
  }
  return points;
}

std::optional<TAddedNames> ReadAddedNames(const TZipReader& version) {
  const std::vector<TZipEntry>& entries = version.Entries();
  // The writer puts the record last.
  if (entries.empty() || entries.back().Name != kAddedNamesEntry || entries.back().Encrypted) return std::nullopt;
  const TZipEntry& record = entries.back();
  if (record.CompressedSize > kMaxRecordSize || record.Size > kMaxRecordSize) return std::nullopt;
  uint8_t fixed[kLocalHeaderSize];
  if (!version.File().ReadAt(record.LocalOffset, fixed, sizeof fixed)) return std::nullopt;
  const TZipLocalHeader local = TZipLocalHeader::Decode(fixed);
  if (local.Signature != kLocalHeaderSignature) return std::nullopt;
  // The marker is read from the local extra field; a field whose stated size runs past the end
  // stops parsing, and the fields before it are kept.
  std::string extra(local.ExtraLength, '\0');
  if (!version.File().ReadAt(record.LocalOffset + kLocalHeaderSize + local.NameLength, extra.data(), extra.size()))
    return std::nullopt;
  std::vector<TZAExtraField> fields;
  for (size_t at = 0; at + 4 <= extra.size();) {
    const auto* p = reinterpret_cast<const uint8_t*>(extra.data()) + at;
    const uint16_t id = GetLE16(p), size = GetLE16(p + 2);
    if (at + 4 + size > extra.size()) break;
    fields.push_back({id, extra.substr(at + 4, size)});
    at += 4 + size;
  }
  if (!IsAddedNamesRecord(record.Name, fields)) return std::nullopt;
  // The data starts after the name and local extra field.
  std::string data(static_cast<size_t>(record.CompressedSize), '\0');
  if (!version.File().ReadAt(record.LocalOffset + kLocalHeaderSize + local.NameLength + local.ExtraLength,
                             data.data(), data.size()))
    return std::nullopt;
  // A deflated record must inflate to exactly its stated size; a stored one is taken as read, and
  // any other method gives nothing.
  if (record.Method == kMethodDeflated) {
    std::optional<std::string> plain = Inflated(data, record.Size);
    if (!plain) return std::nullopt;
    data = std::move(*plain);
  } else if (record.Method != kMethodStored) {
    return std::nullopt;
  }
  // The record's index is the last one, so StateAsOf can leave it out of the state.
  return TAddedNames{entries.size() - 1, ParseAddedNames(data)};
}

TArchiveState StateAsOf(const std::string& archivePath, time_t when) {
  TArchiveState state;
  const std::vector<TVersionFile> versions = ListVersionFiles(archivePath);
  const std::vector<time_t> points = RestorePoints(archivePath);
  // points.back() is the oldest point; a moment equal to it is accepted.
  if (when < points.back())
    throw TZipReadError("нет состояния архива " + archivePath + " на " + DateText(when) +
                        ": самое раннее сохранённое состояние на " + DateText(points.back()));

  // Each name: which source and entry it is read from.
  std::map<std::string, std::pair<size_t, size_t>> names;
  // The archive is source 0; later assignments to the same name override this one.
  state.Sources.push_back({std::make_unique<TZipReader>(archivePath), {}});
  const std::vector<TZipEntry>& current = state.Sources[0].Reader->Entries();
  for (size_t i = 0; i < current.size(); ++i) names[current[i].Name] = {0, i};
  // Stays the newest point when no run is undone; otherwise the loop sets it.
  state.Point = points.front();

  // Newest first, each run after the moment is undone: what it added goes,
  // what it replaced or took out comes back.
  for (const TVersionFile& file : versions) {
    // With versions at 10:00, 12:00 and 14:00 and a moment of 13:00, only the 14:00 run is undone
    // and the loop stops at 12:00, the point. Since the moment is at least the oldest point, the
    // loop always stops once version archives exist.
    if (file.When <= when) {
      state.Point = file.When;
      break;
    }
    auto reader = std::make_unique<TZipReader>(file.Path);
    const std::optional<TAddedNames> added = ReadAddedNames(*reader);
    if (!added)
      throw TZipReadError(restore_texts::ArchiveUnreadable(file.Path, "нет записи о добавленных файлах"));
    // Added names go before the kept entries come in, so a name added by one run and replaced by a
    // newer one ends up absent.
    for (const std::string& name : added->Names) names.erase(name);
    const size_t source = state.Sources.size();
    const std::vector<TZipEntry>& entries = reader->Entries();
    for (size_t i = 0; i < entries.size(); ++i)
      if (i != added->Record) names[entries[i].Name] = {source, i};
    state.Sources.push_back({std::move(reader), {}});
  }
  // The map yields names in sorted order; sorting the indices puts each source's entries back in
  // its reader's order.
  for (const auto& [name, at] : names) state.Sources[at.first].Entries.push_back(at.second);
  for (TStateSource& source : state.Sources) std::sort(source.Entries.begin(), source.Entries.end());
  return state;
}

}  // namespace arkwell::archive
