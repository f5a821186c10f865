/*
 * Helpers shared by the zip tests: a fixture that makes a fresh temporary folder and points TMPDIR
 * into it for the test's duration, file and folder helpers, a shell runner that merges stderr into
 * the output, and checks that run unzip, 7z and a Python zipfile script over an archive.
 * PythonRead turns the script's tab-separated lines into PyEntry records with their names rebuilt
 * from hex; ByName indexes them by name, and ExpectReadersAccept compares each stored CRC with the
 * CRC of the data actually read. The Le helpers read little-endian fields from archive bytes.
 */
#include "zip_test_support.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

void ZipTestFolder::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "arkwell-ziptest-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so pattern then holds the path it made.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  Root = pattern;
  TempDir = Root + "/tmp";
  fs::create_directories(TempDir);
  // The previous TMPDIR is saved so TearDown can restore it, or unset it if there was none;
  // meanwhile tools run by a test put their temporary files under Root/tmp, which the removal
  // clears.
  if (const char* t = std::getenv("TMPDIR")) {
    HadTmpDir = true;
    SavedTmpDir = t;
  }
  setenv("TMPDIR", TempDir.c_str(), 1);
}

void ZipTestFolder::TearDown() {
  if (HadTmpDir)
    setenv("TMPDIR", SavedTmpDir.c_str(), 1);
  else
    unsetenv("TMPDIR");
  std::error_code ec;
  // Owner rights are added to Root itself first so that remove_all can get in; any errors go to ec
  // and are ignored.
  fs::permissions(Root, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(Root, ec);
}

// Creates missing parent folders and truncates an existing file; writing in binary mode keeps
// every byte.
void WriteFile(const std::string& path, const std::string& content) {
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  ASSERT_TRUE(out.good()) << path;
}

// A file that cannot be opened gives an empty string, because no characters reach the output
// stream.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void MakeDirs(const std::string& path) { fs::create_directories(path); }

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
  // Sorted so that callers can compare against a fixed list whatever the directory order.
  std::sort(names.begin(), names.end());
  return names;
}

void SetModifyTime(const std::string& path, int64_t when) {
  // The access and modify times are both set to when, in whole seconds.
  struct timeval times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

// Single-quote wrapping for sh: each ' becomes '\'' (close the quote, an escaped quote, reopen),
// so it's turns into 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

CommandResult RunCommand(const std::string& commandLine) {
  CommandResult result;
  // The subshell makes 2>&1 cover the whole command line, including any && chains.
  const std::string full = "(" + commandLine + ") 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) result.Output.append(buf.data(), n);
  const int status = pclose(pipe);
  // A command that ends by a signal reports -1.
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool UnzipTestOk(const std::string& archive, const std::string& password, std::string* output) {
  std::string cmd = "unzip -t ";
  if (!password.empty()) cmd += "-P " + Quote(password) + " ";
  const CommandResult r = RunCommand(cmd + Quote(archive));
  if (output) *output = r.Output;
  // Both the exit status and the tool's success phrase are required.
  return r.Status == 0 && r.Output.find("No errors detected") != std::string::npos;
}

bool SevenZipTestOk(const std::string& archive, const std::string& password, std::string* output) {
  const CommandResult r = RunCommand("7z t -p" + Quote(password) + " " + Quote(archive));
  if (output) *output = r.Output;
  return r.Status == 0 && r.Output.find("Everything is Ok") != std::string::npos;
}

namespace {

// Names without the UTF-8 flag are turned back into their CP437 bytes and read as CP866; each line
// gives the hex name and then nine fields in PyEntry order, and the CRC-32 of the bytes actually
// read comes after the stored CRC.
constexpr const char* kPythonReader = R"PY(
import sys, zipfile, zlib
path, pwd = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(path) as z:
    for i in z.infolist():
        if i.flag_bits & 0x800:
            name = i.filename
        else:
            name = i.orig_filename.encode('cp437').decode('cp866')
        data = z.read(i, pwd=pwd.encode('utf-8') if pwd else None)
        print('\t'.join(str(v) for v in [name.encode('utf-8').hex(), i.flag_bits, i.compress_type, i.file_size,
              i.compress_size, i.CRC, zlib.crc32(data) & 0xffffffff, i.external_attr, i.create_version,
              i.extract_version]))
)PY";

}  // namespace

std::vector<PyEntry> PythonRead(const std::string& archive, const std::string& password) {
  const CommandResult r =
      RunCommand("/usr/bin/python3 -c " + Quote(kPythonReader) + " " + Quote(archive) + " " + Quote(password));
  std::vector<PyEntry> entries;
  EXPECT_EQ(r.Status, 0) << r.Output;
  if (r.Status != 0) return entries;
  std::istringstream lines(r.Output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string hex;
    PyEntry e;
    f >> hex >> e.Flags >> e.Method >> e.Size >> e.CompressedSize >> e.Crc >> e.DataCrc >> e.ExternalAttr >>
        e.CreateVersion >> e.ExtractVersion;
    // Each pair of hex digits rebuilds one byte of the exact name.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) e.Name.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    entries.push_back(e);
  }
  return entries;
}

std::map<std::string, PyEntry> ByName(const std::vector<PyEntry>& entries) {
  std::map<std::string, PyEntry> m;
  // A later entry with the same name overwrites an earlier one.
  for (const auto& e : entries) m[e.Name] = e;
  return m;
}

uint32_t CrcOf(const std::string& data) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

uint32_t FileCrc(const std::string& path) { return CrcOf(ReadFile(path)); }

void ExpectReadersAccept(const std::string& archive, const std::string& password) {
  std::string out;
  EXPECT_TRUE(UnzipTestOk(archive, password, &out)) << out;
  EXPECT_TRUE(SevenZipTestOk(archive, password, &out)) << out;
  // For every entry, the stored CRC must equal the CRC of the data Python read back.
  for (const PyEntry& e : PythonRead(archive, password)) EXPECT_EQ(e.Crc, e.DataCrc) << e.Name;
}

uint16_t Le16(const std::string& b, size_t at) {
  // Little-endian order: the byte at position at is the low one; b.at throws past the end, and
  // Le32 and Le64 are built from two halves the same way.
  return static_cast<uint16_t>(static_cast<uint8_t>(b.at(at)) | (static_cast<uint8_t>(b.at(at + 1)) << 8));
}

uint32_t Le32(const std::string& b, size_t at) { return Le16(b, at) | (static_cast<uint32_t>(Le16(b, at + 2)) << 16); }

uint64_t Le64(const std::string& b, size_t at) { return Le32(b, at) | (static_cast<uint64_t>(Le32(b, at + 4)) << 32); }
