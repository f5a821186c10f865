#pragma once

#include <cstdint>
#include <string>

#include "zip_test_support.h"

// Helpers of the restore tests: a source tree with the file kinds a home
// folder holds, a tree comparison, and arkwell-zip's reading subcommands.

// A time zone with summer time (written as a rule, so no time zone data is
// needed): DOS times are local times, and a reader that takes them as UTC,
// or ignores summer time, is an hour or more off.
inline constexpr const char* kRestoreTestZone = "CET-1CEST,M3.5.0,M10.5.0/3";

class RestoreTestFolder : public ZipTestFolder {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Fills `folder` with: a text file, a name in Cyrillic with a space, a
  // compressible binary of a few hundred KiB, a file of 3 MiB (many read
  // buffers), an empty file, a file without an extension, a dot-folder with
  // a dot-file, and an empty folder; each with its own time, summer and
  // winter, odd seconds included.
  void MakeSourceTree(const std::string& folder);

  // arkwell-zip with `args`, from the test's folder, password variable unset.
  CommandResult Tool(const std::string& args);

 private:
  std::string SavedZone;
  bool HadZone = false;
};

// Every file and folder of `expected` is in `actual` with the same bytes and
// a modification time at most `timeSlack` seconds off, and `actual` holds
// nothing else (no temporary file either).
void ExpectSameTree(const std::string& expected, const std::string& actual, int timeSlack);

// Names of the files and folders under `folder` (relative, sorted), links
// included and not followed.
std::vector<std::string> TreeNames(const std::string& folder);
