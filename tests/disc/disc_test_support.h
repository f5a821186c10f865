// Helpers shared by the disc tests: temporary folders, files, running peer
// programs, and writing a laid-out image into a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disc/disc_burner.h"

namespace arkwell::disc::test {

// A fresh folder under $TMPDIR, removed with everything in it.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint32_t seed);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadFile(const std::string& path);

struct TProcessResult {
  int ExitStatus = -1;  // -1 when the program could not run or was killed
  std::string Output;   // stdout and stderr together
};

// Runs a program (searched in PATH) with arguments, without a shell.
TProcessResult RunProgram(const std::vector<std::string>& argv);
bool HaveProgram(const std::string& name);

// Writes the laid-out image of a burner to a file through its block stream;
// false when the stream fails.
bool WriteImage(const TDiscBurner& burner, const std::string& path,
                const TSessionPlacement& placement = {});

// The whole laid-out image in memory; empty when the stream fails.
std::vector<std::uint8_t> ImageBytes(const TDiscBurner& burner,
                                     const TSessionPlacement& placement = {});

// The tool under test.
std::string IsoTool();

}  // namespace arkwell::disc::test
