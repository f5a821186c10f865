/*
 * Runs the reading subcommands of arkwell-zip: each parses its own arguments, opens the archive
 * with TZipReader, hands the work to the archive library and turns the outcome into an exit
 * status. test and extract share ParseReadArgs, which fills a TReadArgs with the options and
 * leaves the archive and any names in Rest. Password yields the password for both. Notes and
 * errors go to stderr through Say, always prefixed "arkwell-zip: ", while list and versions write
 * their results to stdout. A TZipReadError thrown while reading ends the command with a message
 * instead of escaping to main.
 */
#include "read_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>

#include "archive/versions/version_points.h"
#include "archive/zip_reader.h"
#include "archive/zip_restore.h"

using arkwell::archive::SelectEntries;
using arkwell::archive::TArchiveState;
using arkwell::archive::TOverwriteRule;
using arkwell::archive::TRestoreEvents;
using arkwell::archive::TRestoreItem;
using arkwell::archive::TRestoreNote;
using arkwell::archive::TRestoreOptions;
using arkwell::archive::TRestoreOutcome;
using arkwell::archive::TZipEntry;
using arkwell::archive::TZipEntryKind;
using arkwell::archive::TZipReader;
using arkwell::archive::TZipReadError;

namespace {

constexpr const char* kReadUsage =
    "usage: arkwell-zip list ARCHIVE\n"
    "       arkwell-zip test [--password-file FILE] [--threads N] ARCHIVE\n"
    "       arkwell-zip extract [--password-file FILE] [-d DIR] [--overwrite never|older|always] [--threads N] "
    "[--as-of \"yyyy-MM-dd HH:mm:ss\"] ARCHIVE [NAME-OR-WILDCARD...]\n"
    "       arkwell-zip versions ARCHIVE\n";

int Usage(const std::string& problem) {
  std::cerr << "arkwell-zip: " << problem << '\n' << kReadUsage;
  return 2;
}

void Say(const std::string& line) { std::cerr << "arkwell-zip: " << line << '\n'; }

// The options of test and extract, parsed in any order before the archive.
struct TReadArgs {
  std::optional<std::string> PasswordFile;
  std::string Folder = ".";
  TOverwriteRule Overwrite = TOverwriteRule::Never;
  std::optional<unsigned> Threads;
  std::optional<time_t> AsOf;
  std::vector<std::string> Rest;
};

// "yyyy-MM-dd HH:mm:ss" in local time, exactly.
std::optional<time_t> ParseMoment(const std::string& text) {
  static constexpr char kShape[] = "dddd-dd-dd dd:dd:dd";
  // sizeof counts the terminating NUL, so the text must be exactly 19 characters.
  if (text.size() != sizeof kShape - 1) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i)
    if (kShape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != kShape[i]) return std::nullopt;
  // The same digits in the shape of a version archive's name.
  std::string name = text + ".zip";
  // Index 13 and 16 hold the colons after the hour and the minute; turning them into '-' gives the
  // "dd-dd-dd.zip" ending of a version file name, so the moment is parsed by the same code that
  // dates version archives.
  name[13] = '-';
  name[16] = '-';
  return arkwell::archive::VersionTimeOf(name);
}

std::optional<TOverwriteRule> ParseOverwrite(const std::string& text) {
  if (text == "never") return TOverwriteRule::Never;
  if (text == "older") return TOverwriteRule::IfNewer;
  if (text == "always") return TOverwriteRule::Always;
  return std::nullopt;
}

// Returns the usage problem, empty when the arguments are good.
std::string ParseReadArgs(const std::vector<std::string>& args, bool extract, TReadArgs& out) {
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Checked before each option so that a trailing option without a value is reported, not read
    // past the end.
    const bool hasValue = i + 1 < args.size();
    if (a == "--password-file") {
      if (!hasValue) return "--password-file needs a file";
      out.PasswordFile = args[++i];
    } else if (extract && a == "-d") {
      if (!hasValue) return "-d needs a folder";
      out.Folder = args[++i];
    } else if (extract && a == "--overwrite") {
      if (!hasValue) return "--overwrite needs never, older or always";
      const auto rule = ParseOverwrite(args[++i]);
      if (!rule) return "unknown --overwrite value: " + args[i];
      out.Overwrite = *rule;
    } else if (extract && a == "--as-of") {
      if (!hasValue) return "--as-of needs a moment, \"yyyy-MM-dd HH:mm:ss\"";
      out.AsOf = ParseMoment(args[++i]);
      if (!out.AsOf) return "not a moment \"yyyy-MM-dd HH:mm:ss\": " + args[i];
    } else if (a == "--threads") {
      if (!hasValue) return "--threads needs a number";
      out.Threads = ParseThreads(args[++i]);
      if (!out.Threads) return "not a thread count: " + args[i];
    } else if (a == "--") {
      ++i;
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option: " + a;
    } else {
      break;
    }
  }
  out.Rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (out.Rest.empty()) return "an archive is needed";
  // An explicit -d "" would otherwise restore under an empty folder.
  if (out.Folder.empty()) return "-d needs a folder";
  return {};
}

std::optional<std::string> Password(const TReadArgs& args) {
  // nullopt only when the file cannot be read; callers use that to name the file. Without a file
  // or the variable, the password is empty.
  if (args.PasswordFile) return ReadPasswordFile(*args.PasswordFile);
  if (const char* env = std::getenv("ARKWELL_ZIP_PASSWORD")) return std::string(env);
  return std::string();
}

std::string DateText(time_t when) {
  struct tm local {};
  // Stays all zeros when localtime_r cannot convert the time; 32 bytes holds the 19 characters of
  // the format.
  char text[32] = "0000-00-00 00:00:00";
  if (localtime_r(&when, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

std::optional<unsigned> ParseThreads(const std::string& text) {
  // At most three digits, so stoul can neither throw nor overflow; "007" is accepted as 7 and "0"
  // is rejected by the range check.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const unsigned n = static_cast<unsigned>(std::stoul(text));
  if (n < 1 || n > 256) return std::nullopt;
  return n;
}

std::optional<std::string> ReadPasswordFile(const std::string& path) {
  // Binary mode keeps a CR at the line's end, which is then stripped once, so a file saved with
  // CRLF endings gives the same password. An empty file gives an empty password.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string password;
  std::getline(in, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

int ListCommand(const std::vector<std::string>& args) {
  // A leading '-' is refused so that an option such as "--threads" is not opened as an archive.
  if (args.size() != 1 || (!args[0].empty() && args[0][0] == '-')) return Usage("list takes one archive");
  try {
    const TZipReader archive(args[0]);
    // One buffered write per many lines: a large archive lists at the
    // speed its directory is read.
    std::string out;
    out.reserve(1 << 16);
    char size[32];
    for (const TZipEntry& entry : archive.Entries()) {
      std::snprintf(size, sizeof size, "%12llu", static_cast<unsigned long long>(entry.Size));
      out += size;
      out += "  ";
      out += DateText(entry.ModifyTime);
      out += "  ";
      out += entry.Name;
      out += '\n';
      // The buffer is written once it comes within 512 bytes of 64 KiB, so the reserved capacity
      // usually suffices.
      if (out.size() > (1 << 16) - 512) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    // A failed final flush, such as a full disk behind stdout, gives status 2.
    return std::fflush(stdout) == 0 ? 0 : 2;
  } catch (const TZipReadError& e) {
    Say(e.what());
    return 2;
  }
}

int TestCommand(const std::vector<std::string>& args, std::optional<unsigned> threads) {
  TReadArgs parsed;
  parsed.Threads = threads;
  if (const std::string problem = ParseReadArgs(args, false, parsed); !problem.empty()) return Usage(problem);
  if (parsed.Rest.size() != 1) return Usage("test takes one archive");
  const std::optional<std::string> password = Password(parsed);
  if (!password) {
    Say("cannot read the password file " + *parsed.PasswordFile);
    return 2;
  }
  try {
    const TZipReader archive(parsed.Rest[0]);
    TRestoreEvents events;
    events.OnNote = [](const TRestoreNote& note) { Say(note.Text); };
    const auto result = arkwell::archive::TestEntries(archive, *password, events, parsed.Threads.value_or(0));
    // Here a wrong password gives 1, the status of a failed test, unlike extract, which gives 2.
    if (result.Outcome == TRestoreOutcome::WrongPassword) {
      Say(result.Message);
      return 1;
    }
    return result.Bad == 0 ? 0 : 1;
  } catch (const TZipReadError& e) {
    Say(e.what());
    return 1;
  }
}

int VersionsCommand(const std::vector<std::string>& args) {
  if (args.size() != 1 || (!args[0].empty() && args[0][0] == '-')) return Usage("versions takes one archive");
  try {
    // The archive itself must be there and readable.
    const TZipReader archive(args[0]);
    std::string out;
    for (time_t when : arkwell::archive::RestorePoints(args[0])) out += DateText(when) + '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
  } catch (const TZipReadError& e) {
    Say(e.what());
    return 2;
  }
}

int ExtractCommand(const std::vector<std::string>& args, std::optional<unsigned> threads) {
  TReadArgs parsed;
  parsed.Threads = threads;
  if (const std::string problem = ParseReadArgs(args, true, parsed); !problem.empty()) return Usage(problem);
  const std::optional<std::string> password = Password(parsed);
  if (!password) {
    Say("cannot read the password file " + *parsed.PasswordFile);
    return 2;
  }
  try {
    // Without --as-of, the archive as it is; with it, the entries of the
    // state as of that moment, each read from the archive that holds it.
    TArchiveState state;
    if (parsed.AsOf) {
      state = arkwell::archive::StateAsOf(parsed.Rest[0], *parsed.AsOf);
    } else {
      state.Sources.push_back({std::make_unique<TZipReader>(parsed.Rest[0]), {}});
      auto& all = state.Sources[0].Entries;
      // The indices are pushed in ascending order, which the binary_search in selected relies on.
      for (size_t i = 0; i < state.Sources[0].Reader->Entries().size(); ++i) all.push_back(i);
    }
    const std::vector<std::string> patterns(parsed.Rest.begin() + 1, parsed.Rest.end());
    // The state's entries of a source that the patterns select.
    const auto selected = [&](const arkwell::archive::TStateSource& source, const std::vector<std::string>& chosen) {
      std::vector<size_t> out;
      for (size_t index : SelectEntries(*source.Reader, chosen))
        if (std::binary_search(source.Entries.begin(), source.Entries.end(), index)) out.push_back(index);
      return out;
    };
    bool unmatched = false;
    for (const std::string& pattern : patterns) {
      bool found = false;
      // A pattern counts as matched if any source has an entry for it; the search stops at the
      // first source that does.
      for (const auto& source : state.Sources) found = found || !selected(source, {pattern}).empty();
      // An unmatched pattern is only reported: the other patterns are still restored and the
      // status becomes 1.
      if (!found) {
        Say("nothing in the archive matches " + pattern);
        unmatched = true;
      }
    }
    TRestoreOptions options;
    options.Password = *password;
    options.Overwrite = parsed.Overwrite;
    options.Threads = parsed.Threads.value_or(0);
    TRestoreEvents events;
    events.OnNote = [](const TRestoreNote& note) { Say(note.Text); };
    size_t skipped = 0;
    for (const auto& source : state.Sources) {
      std::vector<TRestoreItem> items;
      for (size_t index : selected(source, patterns)) items.push_back({index, parsed.Folder, {}});
      if (items.empty()) continue;
      const auto result = arkwell::archive::RestoreEntries(*source.Reader, items, options, events);
      // Any source that does not finish stops the whole command with 2, even when earlier sources
      // have already been restored.
      if (result.Outcome != TRestoreOutcome::Done) {
        Say(result.Message);
        return 2;
      }
      skipped += result.Skipped;
    }
    // Entries the restore skipped, such as ones kept by the overwrite rule, and unmatched patterns
    // both give 1.
    return skipped == 0 && !unmatched ? 0 : 1;
  } catch (const TZipReadError& e) {
    Say(e.what());
    return 2;
  }
}
