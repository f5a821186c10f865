/*
 * Opens an archive read-only, requires a regular file, reads its central directory and turns each
 * directory item into a TZipEntry. It also keeps the file size, the comment and whether the
 * directory was rebuilt from local headers. Every failure becomes a TZipReadError carrying an
 * ArchiveUnreadable message.
 */
#include "archive/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "archive/directory/archive_reader.h"
#include "archive/directory/dir_manager.h"
#include "archive/read/entry_fields.h"
#include "archive/read/restore_texts.h"
#include "archive/za_exception.h"

namespace arkwell::archive {

TZipReader::TZipReader(const std::string& path) : ArchivePath(path) {
  int error = 0;
  TZADirManager dm;
  dm.File = TZAFile::Open(path, O_RDONLY | O_CLOEXEC, error);
  if (!dm.File.IsOpen()) throw TZipReadError(restore_texts::ArchiveUnreadable(path, restore_texts::SystemError(error)));
  struct stat st {};
  if (fstat(dm.File.Descriptor(), &st) != 0 || !S_ISREG(st.st_mode))
    throw TZipReadError(restore_texts::ArchiveUnreadable(path, restore_texts::kNotAnArchive));
  try {
    ReadArchiveDirectory(dm, true);
  } catch (const EZAException&) {
    throw TZipReadError(restore_texts::ArchiveUnreadable(path, restore_texts::kNotAnArchive));
  } catch (const std::system_error& e) {
    throw TZipReadError(restore_texts::ArchiveUnreadable(path, restore_texts::SystemError(e.code().value())));
  }
  Size = dm.File.Size();
  WasRebuilt = dm.RebuiltFromLocalHeaders;
  ArchiveComment = dm.Comment;
  const size_t count = dm.Current.Count();
  EntryList.reserve(count);
  TDosTimeConverter times;
  for (size_t i = 0; i < count; ++i) EntryList.push_back(EntryFromDirItem(dm.Current.Get(i), times));
  // The file is moved in only after every entry is built, so an earlier throw closes it together
  // with `dm`.
  ArchiveFile = std::move(dm.File);
}

bool TZipReader::HasEncryptedEntries() const {
  return std::any_of(EntryList.begin(), EntryList.end(), [](const TZipEntry& e) { return e.Encrypted; });
}

}  // namespace arkwell::archive
