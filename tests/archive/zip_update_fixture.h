#pragma once

#include <string>
#include <vector>

#include "archive/zip_archiver.h"
#include "zip_test_support.h"

// What the tests of archive updates (transactions, journals, kills at a
// point) start from: three files in "src", the archive they make, and the
// command-line writer run and killed at a point of its transaction.
class ZipUpdateTest : public ZipTestFolder {
 protected:
  // src/one.txt (300 000 bytes, so that it spans blocks), src/two.txt, src/three.txt.
  void SetUp() override;

  // The archive of src/*.txt at `path`, with names relative to src; returns its bytes.
  std::string MakeArchive(const std::string& path);

  // Adds the file at `path` under its bare name.
  static void AddFile(arkwell::archive::Tmyclass& zip, const std::string& path);

  // Runs the command-line writer (four threads, whatever the machine: the
  // journal must cover them too) on `archive` with `entries`, and kills it at
  // `point`; returns whether it was killed there.
  static bool RunKilledAt(const std::string& point, const std::string& archive,
                          const std::vector<std::string>& entries);
};
