// arkwell-zip: adds files and folders to a ZIP archive exactly as a backup
// run adds a task's entries.
//
//   arkwell-zip [--level none|fastest|normal|max] [--password-file FILE] [--encryption aes256|zip20]
//               [--no-verify] [--threads N] [--incremental] [--keep-versions] ARCHIVE ENTRY...
//
// ENTRY is a path, optionally followed by "=" and comma-separated masks for a
// folder (/data/docs=*.doc,*.xls). A file (or a link, even one that leads
// nowhere) is a file entry stored under its bare name; a folder is a folder
// entry stored under its full path. A path that does not exist is a file
// entry when its last component holds a ".", else a folder entry. The
// password comes from the first line of FILE or from ARKWELL_ZIP_PASSWORD,
// never from the command line.
// --encryption chooses the cipher of new entries with a password: AES-256
// (AE-2) or the traditional ZIP 2.0 one (the default, which every reader
// opens; Info-ZIP unzip cannot open AES entries).
// --incremental leaves the entries of files whose size and modification
// time are unchanged as they are (a folder task's "Только изменённые
// файлы"); --keep-versions keeps what the run replaces or finds deleted in
// "<archive's name>.versions/<yyyy-MM-dd HH-mm-ss>.zip" as a run of a task
// that keeps earlier versions does (without removing old ones).
// --no-verify skips reading the written entries back (for the benchmark of
// what that check costs). --threads N (or ARKWELL_ZIP_THREADS) sets the
// number of compressing threads; one per core by default.
// Exit status: 0 done, 1 some file could not be read and was left out,
// 2 usage or archive error.
//
// Reading an archive:
//
//   arkwell-zip list ARCHIVE
//   arkwell-zip test [--password-file FILE] [--threads N] ARCHIVE
//   arkwell-zip extract [--password-file FILE] [-d DIR] [--overwrite never|older|always] [--threads N]
//                       [--as-of "yyyy-MM-dd HH:mm:ss"] ARCHIVE [NAME-OR-WILDCARD...]
//   arkwell-zip versions ARCHIVE
//
// list prints one line per entry: size, "yyyy-MM-dd HH:mm:ss" and name.
// test reads every entry and checks its CRC-32: exit 0 when all are good,
// 1 otherwise (the bad ones named on stderr). extract restores the chosen
// entries (all without names) under DIR ("." by default), keeping existing
// files unless --overwrite says otherwise: exit 0 when everything was
// restored, 1 when some entries were refused, damaged or kept (named on
// stderr), 2 when nothing could be done (no archive, a wrong password, no
// room). With --as-of, extract restores the files as they were after the
// last backup run that started at or before that moment, from the archive
// and the version archives in "<archive's name>.versions" beside it.
// versions lists those moments, newest first, one "yyyy-MM-dd HH:mm:ss" a
// line. An archive to create that is called "list", "test", "extract" or
// "versions" is named with a path ("./list").

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "archive/versions/version_points.h"
#include "archive/zip_archiver.h"
#include "read_commands.h"

using arkwell::archive::kBackupSearchAttr;
using arkwell::archive::ListVersionFiles;
using arkwell::archive::VersionFileName;
using arkwell::archive::VersionFolderOf;
using arkwell::archive::Tmyclass;
using arkwell::archive::TZAAction;
using arkwell::archive::TZABaseArchiver;
using arkwell::archive::TZACompressionLevel;
using arkwell::archive::TZACryptoAlgorithm;
using arkwell::archive::TZAProcessOperation;
using arkwell::archive::TZASkippedFile;
using arkwell::archive::TZAStorePathMode;

namespace {

constexpr const char* kUsage =
    "usage: arkwell-zip [--level none|fastest|normal|max] [--password-file FILE] [--encryption aes256|zip20] "
    "[--no-verify] [--threads N] [--incremental] [--keep-versions] ARCHIVE ENTRY...\n";

std::optional<TZACompressionLevel> ParseLevel(const std::string& text) {
  if (text == "none") return TZACompressionLevel::clNone;
  if (text == "fastest") return TZACompressionLevel::clFastest;
  if (text == "normal") return TZACompressionLevel::clNormal;
  if (text == "max") return TZACompressionLevel::clMax;
  return std::nullopt;
}

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// Masks of a folder entry, split at commas; none means all files.
std::vector<std::string> SplitMasks(const std::string& text) {
  std::vector<std::string> masks;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    const std::string mask = Trim(text.substr(pos, comma - pos));
    if (!mask.empty()) masks.push_back(mask);
    pos = comma + 1;
  }
  if (masks.empty()) masks.push_back("*.*");
  return masks;
}

// What is there decides, as for the program's own tasks: a file without an
// extension (/usr/bin/perl) is a file, a folder named "Projects.v2" a
// folder; a link that leads nowhere is a file entry, so the run says it
// could not be read. Only a path that does not exist goes by its name.
bool IsFileEntry(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
  if (::lstat(path.c_str(), &st) == 0) return true;
  const size_t slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  return last.find('.') != std::string::npos;
}

int Usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "arkwell-zip: " << problem << '\n';
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // As the program does at its start: every entry's deflate stream takes a
  // quarter megabyte, and with the C library's default thresholds it goes
  // back to the system after each small file and is faulted in again.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
  std::optional<TZACompressionLevel> level;
  std::optional<std::string> passwordFile;
  TZACryptoAlgorithm encryption = TZACryptoAlgorithm::caPkzipClassic;
  bool verify = true;
  bool incremental = false;
  bool keepVersions = false;
  std::optional<unsigned> threads;
  if (const char* env = std::getenv("ARKWELL_ZIP_THREADS")) {
    threads = ParseThreads(env);
    if (!threads) return Usage(std::string("ARKWELL_ZIP_THREADS is not a thread count: ") + env);
  }
  if (argc >= 2) {
    const std::string command = argv[1];
    const std::vector<std::string> rest(argv + 2, argv + argc);
    if (command == "list") return ListCommand(rest);
    if (command == "test") return TestCommand(rest, threads);
    if (command == "extract") return ExtractCommand(rest, threads);
    if (command == "versions") return VersionsCommand(rest);
  }
  int arg = 1;
  for (; arg < argc; ++arg) {
    const std::string a = argv[arg];
    if (a == "--level") {
      if (arg + 1 >= argc) return Usage("--level needs a value");
      level = ParseLevel(argv[++arg]);
      if (!level) return Usage(std::string("unknown level: ") + argv[arg]);
    } else if (a == "--password-file") {
      if (arg + 1 >= argc) return Usage("--password-file needs a file");
      passwordFile = argv[++arg];
    } else if (a == "--encryption") {
      if (arg + 1 >= argc) return Usage("--encryption needs a value");
      const std::string value = argv[++arg];
      if (value == "aes256")
        encryption = TZACryptoAlgorithm::caAES_256;
      else if (value == "zip20")
        encryption = TZACryptoAlgorithm::caPkzipClassic;
      else
        return Usage("unknown encryption: " + value);
    } else if (a == "--no-verify") {
      verify = false;
    } else if (a == "--incremental") {
      incremental = true;
    } else if (a == "--keep-versions") {
      keepVersions = true;
    } else if (a == "--threads") {
      if (arg + 1 >= argc) return Usage("--threads needs a number");
      threads = ParseThreads(argv[++arg]);
      if (!threads) return Usage(std::string("not a thread count: ") + argv[arg]);
    } else if (a == "--") {
      ++arg;
      break;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return Usage("unknown option: " + a);
    } else {
      break;
    }
  }
  if (argc - arg < 2) return Usage("an archive and at least one entry are needed");
  const std::string archivePath = argv[arg++];
  std::vector<std::string> entries(argv + arg, argv + argc);

  std::string password;
  if (passwordFile) {
    const std::optional<std::string> fromFile = ReadPasswordFile(*passwordFile);
    if (!fromFile) {
      std::cerr << "arkwell-zip: cannot read the password file " << *passwordFile << '\n';
      return 2;
    }
    password = *fromFile;
  } else if (const char* env = std::getenv("ARKWELL_ZIP_PASSWORD")) {
    password = env;
  }

  bool leftOut = false;
  try {
    Tmyclass zip;
    // A file that cannot be read is reported and left out (the Ignore answer).
    zip.OnProcessFileFailure = [&leftOut](TZABaseArchiver&, const std::string& fileName, TZAProcessOperation, int,
                                          int, const std::string& message, TZAAction& action) {
      std::cerr << "arkwell-zip: left out " << fileName << ": " << message << '\n';
      leftOut = true;
      action = TZAAction::fxaIgnore;
    };
    // Files the writer leaves out by itself (a folder it may not list, a
    // file that kept changing while it was read) count as left out too.
    zip.OnFileSkipped = [&leftOut](TZABaseArchiver&, const TZASkippedFile& file) {
      if (!file.ByUser) std::cerr << "arkwell-zip: left out " << file.Path << ": " << file.Message << '\n';
      leftOut = true;
    };
    zip.SetVerifyWrites(verify);
    if (threads) zip.SetThreads(*threads);
    zip.SetFileName(archivePath);
    zip.SetPassword(password);
    zip.SetEncryptionMethod(encryption);
    zip.SetIncremental(incremental);
    if (keepVersions) {
      const std::string folder = VersionFolderOf(archivePath);
      if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        std::cerr << "arkwell-zip: cannot make " << folder << ": " << std::strerror(errno) << '\n';
        return 2;
      }
      time_t when = ::time(nullptr);
      for (const auto& existing : ListVersionFiles(archivePath))
        if (existing.When >= when) when = existing.When + 1;
      zip.SetVersionArchive(folder + "/" + VersionFileName(when));
    }
    zip.OpenArchive();
    if (level) zip.SetCompressionLevel(*level);
    // With versions, all entries in one transaction: a file one entry's
    // search does not meet is deleted only when no entry's search meets it.
    if (keepVersions) zip.BeginUpdate();
    for (const std::string& entry : entries) {
      const size_t eq = entry.find('=');
      const std::string path = eq == std::string::npos ? entry : entry.substr(0, eq);
      const std::string maskText = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
      if (path.empty()) return Usage("an entry has no path: " + entry);
      if (IsFileEntry(path)) {
        zip.Options.StorePath = TZAStorePathMode::spNoPath;
        zip.AddFiles(path, kBackupSearchAttr);
      } else {
        for (const std::string& mask : SplitMasks(maskText)) {
          zip.Options.StorePath = TZAStorePathMode::spFullPath;
          zip.SetBaseDir(path);
          zip.AddFiles(mask, kBackupSearchAttr);
        }
      }
    }
    if (keepVersions) zip.EndUpdate();
    zip.CloseArchive();
  } catch (const std::exception& e) {
    std::cerr << "arkwell-zip: " << e.what() << '\n';
    return 2;
  }
  return leftOut ? 1 : 0;
}
