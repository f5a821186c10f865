// Incremental updates: the extended-time field of every entry, and files
// found again unchanged (same size, same modification time) carried over
// without being read.

#include <sys/stat.h>

#include <ctime>
#include <map>
#include <optional>

#include "archive/zip_archiver.h"
#include "zip_test_support.h"

using arkwell::archive::Tmyclass;
using arkwell::archive::TZAStorePathMode;

namespace {

// A long time ago, far from the second a test runs in.
constexpr int64_t kOld = 1'600'000'000;

// One entry as the archive's bytes hold it: its extra fields in the central
// and in the local header.
struct RawEntry {
  std::string CentralExtra;
  std::string LocalExtra;
};

std::map<std::string, RawEntry> RawEntries(const std::string& zip) {
  std::map<std::string, RawEntry> out;
  const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) {
    ADD_FAILURE() << "no end record";
    return out;
  }
  size_t at = Le32(zip, end + 16);
  for (uint16_t n = Le16(zip, end + 10); n > 0; --n) {
    if (Le32(zip, at) != 0x02014B50u) {
      ADD_FAILURE() << "no central header at " << at;
      return out;
    }
    const uint16_t nameLength = Le16(zip, at + 28), extraLength = Le16(zip, at + 30), comment = Le16(zip, at + 32);
    const std::string name = zip.substr(at + 46, nameLength);
    RawEntry& e = out[name];
    e.CentralExtra = zip.substr(at + 46 + nameLength, extraLength);
    const size_t local = Le32(zip, at + 42);
    e.LocalExtra = zip.substr(local + 30 + Le16(zip, local + 26), Le16(zip, local + 28));
    at += 46 + nameLength + extraLength + comment;
  }
  return out;
}

// The data of the extended-time field in a list of extra fields, if any.
std::optional<std::string> ExtendedTime(const std::string& extra) {
  for (size_t at = 0; at + 4 <= extra.size();) {
    const uint16_t id = Le16(extra, at), size = Le16(extra, at + 2);
    if (id == 0x5455) return extra.substr(at + 4, size);
    at += 4 + size;
  }
  return std::nullopt;
}

std::string TimeField(int64_t when) {
  std::string data(5, '\0');
  data[0] = 1;
  for (int i = 0; i < 4; ++i) data[1 + i] = static_cast<char>((static_cast<uint64_t>(when) >> (8 * i)) & 0xFF);
  return data;
}

class ZipIncrementalTest : public ZipTestFolder {
 protected:
  void SetUp() override {
    ZipTestFolder::SetUp();
    Put("src/same.txt", "unchanged text", kOld);
    Put("src/edited.txt", "edited: first", kOld + 10);
    Put("src/grown.txt", "grown", kOld + 20);
    Put("src/touched.txt", "touched", kOld + 30);
    Put("src/sub/inner.txt", "inner, first", kOld + 40);
    Put("src/.hidden", "a dot-file without extension", kOld + 50);
    SetModifyTime(P("src/sub"), kOld + 60);
  }

  void Put(const std::string& relative, const std::string& content, int64_t when) {
    MakeDirs(P(relative).substr(0, P(relative).rfind('/')));
    WriteFile(P(relative), content);
    SetModifyTime(P(relative), when);
  }

  // One run over src into a.zip; returns the files found unchanged.
  size_t Run(bool incremental, const std::string& password = {}) {
    Tmyclass zip;
    zip.SetFileName(P("a.zip"));
    zip.SetPassword(password);
    zip.SetIncremental(incremental);
    zip.OpenArchive();
    zip.Options.StorePath = TZAStorePathMode::spRelativePath;
    zip.SetBaseDir(P("src"));
    zip.AddFiles("*.*");
    zip.CloseArchive();
    EXPECT_TRUE(zip.SkippedFiles().empty());
    return zip.UnchangedFiles();
  }
};

TEST_F(ZipIncrementalTest, EveryEntryCarriesItsModificationTimeInBothHeaders) {
  Run(true);
  const auto raw = RawEntries(ReadFile(P("a.zip")));
  const std::map<std::string, int64_t> expected = {
      {"same.txt", kOld},           {"edited.txt", kOld + 10}, {"grown.txt", kOld + 20},
      {"touched.txt", kOld + 30},   {"sub/", kOld + 60},       {"sub/inner.txt", kOld + 40},
      {".hidden", kOld + 50}};
  ASSERT_EQ(raw.size(), expected.size());
  for (const auto& [name, when] : expected) {
    const RawEntry& e = raw.at(name);
    EXPECT_EQ(ExtendedTime(e.CentralExtra), TimeField(when)) << name;
    EXPECT_EQ(ExtendedTime(e.LocalExtra), TimeField(when)) << name;
  }
  ExpectReadersAccept(P("a.zip"));
  // Info-ZIP takes the time from the field: to the second, where the DOS
  // time has two-second steps (kOld + 1 would come back as kOld or kOld + 2).
  Put("src/odd.txt", "odd second", kOld + 1);
  Run(true);
  MakeDirs(P("out"));
  ASSERT_EQ(RunCommand("unzip -q -o " + Quote(P("a.zip")) + " -d " + Quote(P("out"))).Status, 0);
  struct stat st {};
  ASSERT_EQ(::stat(P("out/odd.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, kOld + 1);
}

TEST_F(ZipIncrementalTest, UnchangedFilesAreCarriedOverUnreadAndTheRestWrittenAgain) {
  EXPECT_EQ(Run(true), 0u) << "nothing to compare with in a new archive";
  const std::string before = ReadFile(P("a.zip"));

  // Same size and time as before, other bytes: the run does not read it,
  // so the archive keeps the first copy. That is the bargain of the option.
  Put("src/edited.txt", "edited: other", kOld + 10);
  Put("src/grown.txt", "grown by a few bytes", kOld + 20);
  Put("src/touched.txt", "touched", kOld + 31);
  Put("src/sub/inner.txt", "inner, second", kOld + 41);
  SetModifyTime(P("src/sub"), kOld + 60);
  // same.txt, .hidden, the folder sub/ and edited.txt are unchanged.
  EXPECT_EQ(Run(true), 4u);

  const auto entries = ByName(PythonRead(P("a.zip")));
  const std::map<std::string, std::string> content = {
      {"same.txt", "unchanged text"}, {"edited.txt", "edited: first"},   {"grown.txt", "grown by a few bytes"},
      {"touched.txt", "touched"},     {"sub/inner.txt", "inner, second"}, {".hidden", "a dot-file without extension"}};
  for (const auto& [name, text] : content) EXPECT_EQ(entries.at(name).DataCrc, CrcOf(text)) << name;
  const auto raw = RawEntries(ReadFile(P("a.zip")));
  EXPECT_EQ(ExtendedTime(raw.at("touched.txt").CentralExtra), TimeField(kOld + 31));
  ExpectReadersAccept(P("a.zip"));

  // Nothing changed at all: the third run carries everything over.
  EXPECT_EQ(Run(true), 7u);
  EXPECT_NE(ReadFile(P("a.zip")), before);
}

TEST_F(ZipIncrementalTest, APasswordSetChangedOrRemovedIsAppliedToEveryFile) {
  struct Step {
    std::string Password;
    size_t Unchanged;
  };
  // The folder entry is never encrypted, so it stays unchanged throughout.
  const Step steps[] = {{"alpha", 0}, {"alpha", 7}, {"beta", 1}, {"beta", 7}, {"", 1}, {"", 7}};
  for (const Step& step : steps) {
    EXPECT_EQ(Run(true, step.Password), step.Unchanged) << "password \"" << step.Password << "\"";
    std::string output;
    EXPECT_TRUE(SevenZipTestOk(P("a.zip"), step.Password, &output)) << output;
    for (const PyEntry& e : PythonRead(P("a.zip"), step.Password))
      EXPECT_EQ((e.Flags & 1) != 0, !step.Password.empty() && e.Name != "sub/") << e.Name;
  }
}

TEST_F(ZipIncrementalTest, AFileWrittenAboutNowIsReadAgainAtTheNextRun) {
  // Changed again within the same second, it would keep time and size.
  const int64_t now = static_cast<int64_t>(::time(nullptr));
  Put("src/busy.log", "being written", now);
  Run(true);
  const auto raw = RawEntries(ReadFile(P("a.zip")));
  EXPECT_EQ(ExtendedTime(raw.at("busy.log").CentralExtra), std::string(1, '\0')) << "a field without a time";
  Put("src/busy.log", "being Written", now);
  EXPECT_EQ(Run(true), 7u) << "everything but busy.log";
  EXPECT_EQ(ByName(PythonRead(P("a.zip"))).at("busy.log").DataCrc, CrcOf("being Written"));
  ExpectReadersAccept(P("a.zip"));
}

TEST_F(ZipIncrementalTest, WithoutTheOptionNoEntryHasAnExtraFieldAndEveryFileIsWritten) {
  Run(false);
  EXPECT_EQ(Run(false), 0u);
  for (const auto& [name, e] : RawEntries(ReadFile(P("a.zip")))) {
    EXPECT_TRUE(e.CentralExtra.empty()) << name;
    EXPECT_TRUE(e.LocalExtra.empty()) << name;
  }
  // An archive of before the option: an incremental run has no times to
  // compare with and writes every file once.
  EXPECT_EQ(Run(true), 0u);
  EXPECT_EQ(Run(true), 7u);
}

// The writer without the option, on the command line as a run writes: the
// same bytes as the archives the writer made before the option existed
// (kept in the test data, made from these very files in UTC).
TEST_F(ZipIncrementalTest, WithoutTheOptionTheBytesAreThoseOfTheWriterBeforeIt) {
  struct File {
    std::string Name, Content;
    int64_t When;
  };
  std::string data;
  for (int i = 0; i < 70000; ++i) data += static_cast<char>((i * 7919) % 251);
  std::string notes, report;
  for (int i = 0; i < 400; ++i) notes += "plain text line\n";
  for (int i = 0; i < 50; ++i) report += "Отчёт за квартал\n";
  const File files[] = {{"notes.txt", notes, 1600000000},     {"data.bin", data, 1600000000},
                        {"отчёт.doc", report, 1600000000},    {".hidden.cfg", "key=value\n", 1600000000},
                        {"empty.txt", "", 1600000000}};
  MakeDirs(P("g"));
  std::string arguments;
  for (const File& f : files) {
    WriteFile(P("g/" + f.Name), f.Content);
    ASSERT_EQ(::chmod(P("g/" + f.Name).c_str(), 0644), 0);
    SetModifyTime(P("g/" + f.Name), f.When);
    arguments += " " + Quote(P("g/" + f.Name));
  }
  const std::string tool = std::string("TZ=UTC ") + ARKWELL_ZIP_TOOL + " --level normal ";
  ASSERT_EQ(RunCommand(tool + Quote(P("g.zip")) + arguments).Status, 0);
  EXPECT_EQ(ReadFile(P("g.zip")), ReadFile(ARKWELL_TEST_DATA_DIR "/zip_before_options/created.zip"));

  WriteFile(P("g/notes.txt"), "changed notes\n");
  SetModifyTime(P("g/notes.txt"), 1600000100);
  WriteFile(P("g/added.txt"), "added later\n");
  ASSERT_EQ(::chmod(P("g/added.txt").c_str(), 0644), 0);
  SetModifyTime(P("g/added.txt"), 1600000200);
  ASSERT_EQ(RunCommand(tool + Quote(P("g.zip")) + arguments + " " + Quote(P("g/added.txt"))).Status, 0);
  EXPECT_EQ(ReadFile(P("g.zip")), ReadFile(ARKWELL_TEST_DATA_DIR "/zip_before_options/updated.zip"));
}

}  // namespace
