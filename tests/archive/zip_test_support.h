#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Shared helpers of the archive tests: a private temporary folder (also set
// as TMPDIR), file helpers and the independent readers.

class ZipTestFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Path inside the test's folder.
  std::string P(const std::string& relative) const { return Root + "/" + relative; }

  std::string Root;
  std::string TempDir;  // TMPDIR for the code under test

 private:
  std::string SavedTmpDir;
  bool HadTmpDir = false;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
void MakeDirs(const std::string& path);
std::vector<std::string> ListFolder(const std::string& path);  // names, sorted
// Sets a file's modification time (seconds since 1970).
void SetModifyTime(const std::string& path, int64_t when);

struct CommandResult {
  int Status = -1;
  std::string Output;  // stdout and stderr together
};
// Runs a shell command line.
CommandResult RunCommand(const std::string& commandLine);
std::string Quote(const std::string& s);

// unzip -t (with -P when a password is given); true when it reports no errors.
bool UnzipTestOk(const std::string& archive, const std::string& password = {}, std::string* output = nullptr);
// 7z t (with -p); true when it reports everything is Ok.
bool SevenZipTestOk(const std::string& archive, const std::string& password = {}, std::string* output = nullptr);

// One entry as Python's zipfile reads it (data read and CRC-checked).
struct PyEntry {
  std::string Name;  // bit 11 clear: the raw bytes read as CP866
  uint32_t Flags = 0;
  uint32_t Method = 0;
  uint64_t Size = 0;
  uint64_t CompressedSize = 0;
  uint32_t Crc = 0;
  uint32_t DataCrc = 0;  // CRC-32 of the bytes zipfile returned
  uint32_t ExternalAttr = 0;
  uint32_t CreateVersion = 0;
  uint32_t ExtractVersion = 0;
};
// Reads every entry with Python's zipfile; fails the test on an error.
std::vector<PyEntry> PythonRead(const std::string& archive, const std::string& password = {});
std::map<std::string, PyEntry> ByName(const std::vector<PyEntry>& entries);

uint32_t CrcOf(const std::string& data);
uint32_t FileCrc(const std::string& path);

// Every independent reader accepts the archive.
void ExpectReadersAccept(const std::string& archive, const std::string& password = {});

// Little-endian reads from a byte string.
uint16_t Le16(const std::string& bytes, size_t at);
uint32_t Le32(const std::string& bytes, size_t at);
uint64_t Le64(const std::string& bytes, size_t at);
