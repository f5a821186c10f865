// arkwell-zip as a backup run would use it: entry kinds, masks, password
// sources, levels and exit statuses.

#include <unistd.h>

#include "zip_test_support.h"

namespace {

// Each test starts with docs holding .doc, .xls and .txt files plus sub/deep.doc, and with
// single/file.txt.
class ArkwellZipToolTest : public ZipTestFolder {
 protected:
  void SetUp() override {
    ZipTestFolder::SetUp();
    WriteFile(P("docs/report.doc"), "doc data doc data");
    WriteFile(P("docs/sheet.xls"), "xls");
    WriteFile(P("docs/notes.txt"), "txt");
    WriteFile(P("docs/sub/deep.doc"), "deep");
    WriteFile(P("single/file.txt"), "single file");
  }
  CommandResult Tool(const std::string& args, const std::string& env = {}) {
    // Runs the tool from Root with ARKWELL_ZIP_PASSWORD removed first, so only a test's `env`
    // assignments can supply it. Those assignments follow the -u, so they take effect.
    return RunCommand("cd " + Quote(Root) + " && env -u ARKWELL_ZIP_PASSWORD " + env + " " + Quote(ARKWELL_ZIP_TOOL) +
               " " + args);
  }
  // Folder entries are stored under their full path without the leading slash: for Root "/tmp/x"
  // this gives "tmp/x/".
  std::string Prefix() const { return Root.substr(1) + "/"; }
};

TEST_F(ArkwellZipToolTest, UsageErrorsExitWithTwo) {
  // Each case lacks an archive or inputs, has an unknown option, omits an option's value, or names
  // a level or encryption the tool refuses. Every one must give status 2 and print the usage text.
  for (const std::string args : {"", "only.zip", "--level fast a.zip x", "--level", "--password-file", "--bogus a b",
                                 "--encryption", "--encryption aes128 a.zip x"}) {
    const CommandResult r = Tool(args);
    EXPECT_EQ(r.Status, 2) << args << ": " << r.Output;
    EXPECT_NE(r.Output.find("usage: arkwell-zip"), std::string::npos) << args;
  }
}

TEST_F(ArkwellZipToolTest, FileAndFolderEntriesWithMasks) {
  // A folder argument carries its masks after "=", separated by ", ". They leave out notes.txt,
  // hence four entries.
  const CommandResult r = Tool("out.zip " + Quote(P("single/file.txt")) + " " + Quote(P("docs") + "=*.doc, *.xls"));
  ASSERT_EQ(r.Status, 0) << r.Output;
  const auto entries = ByName(PythonRead(P("out.zip")));
  const std::string d = Prefix() + "docs/";
  EXPECT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries.count("file.txt"), 1u) << "file entry under its bare name";
  EXPECT_EQ(entries.count(d + "report.doc"), 1u);
  EXPECT_EQ(entries.count(d + "sub/deep.doc"), 1u);
  EXPECT_EQ(entries.count(d + "sheet.xls"), 1u);
  // Method 8 is deflate.
  EXPECT_EQ(entries.at("file.txt").Method, 8u) << "default level: fastest";
  ExpectReadersAccept(P("out.zip"));
}

// What is on the disk decides an entry's kind, not a dot in its name: a file
// without an extension is a file, a folder with a dot a folder; a path that
// does not exist is told by its name (and found missing).
TEST_F(ArkwellZipToolTest, FileWithoutExtensionAndFolderWithADot) {
  WriteFile(P("bin/tool"), "a program without an extension");
  WriteFile(P("Projects.v2/plan.txt"), "plan");
  const CommandResult r = Tool("k.zip " + Quote(P("bin/tool")) + " " + Quote(P("Projects.v2")));
  ASSERT_EQ(r.Status, 0) << r.Output;
  const auto entries = ByName(PythonRead(P("k.zip")));
  EXPECT_EQ(entries.count(Prefix() + "Projects.v2/plan.txt"), 1u);
  ASSERT_EQ(entries.count("tool"), 1u) << "file entry under its bare name";
  EXPECT_EQ(entries.at("tool").DataCrc, CrcOf("a program without an extension"));
  ExpectReadersAccept(P("k.zip"));
}

TEST_F(ArkwellZipToolTest, PasswordFromFileOrEnvironmentAndLevel) {
  WriteFile(P("pw.txt"), "from file\nsecond line ignored\n");
  // "--level none" stores entries, shown by method 0 below. The password file supplies only its
  // first line.
  ASSERT_EQ(Tool("--level none --password-file pw.txt f.zip " + Quote(P("docs"))).Status, 0);
  ExpectReadersAccept(P("f.zip"), "from file");
  for (const auto& e : PythonRead(P("f.zip"), "from file"))
    if (e.Name.back() != '/') {
      EXPECT_EQ(e.Method, 0u) << e.Name;
      // Bit 0 of the general-purpose flags marks an encrypted entry. Folder entries, which end in
      // "/", are skipped.
      EXPECT_EQ(e.Flags & 1u, 1u) << e.Name;
    }
  ASSERT_EQ(Tool("--level max e.zip " + Quote(P("single/file.txt")), "ARKWELL_ZIP_PASSWORD=from-env").Status, 0);
  ExpectReadersAccept(P("e.zip"), "from-env");
  // AES-256 on request: method 99, which 7-Zip opens with the password.
  ASSERT_EQ(Tool("--encryption aes256 a.zip " + Quote(P("single/file.txt")), "ARKWELL_ZIP_PASSWORD=strong").Status, 0);
  std::string out;
  EXPECT_TRUE(SevenZipTestOk(P("a.zip"), "strong", &out)) << out;
  EXPECT_FALSE(SevenZipTestOk(P("a.zip"), "weak", &out)) << out;
  const std::string bytes = ReadFile(P("a.zip"));
  // Offset 8 of the first local header holds the compression method, and 99 marks AES.
  EXPECT_EQ(Le16(bytes, 8), 99) << "method";
}

TEST_F(ArkwellZipToolTest, UnreadableFileIsReportedLeftOutAndExitsWithOne) {
  // A symlink to a missing target is named in the output and left out of the archive. The rest is
  // still written, and the tool exits with 1.
  ASSERT_EQ(symlink((Root + "/gone").c_str(), P("docs/broken.doc").c_str()), 0);
  const CommandResult r = Tool("u.zip " + Quote(P("docs")));
  EXPECT_EQ(r.Status, 1) << r.Output;
  EXPECT_NE(r.Output.find(P("docs/broken.doc")), std::string::npos) << r.Output;
  const auto entries = ByName(PythonRead(P("u.zip")));
  EXPECT_EQ(entries.count(Prefix() + "docs/broken.doc"), 0u);
  EXPECT_EQ(entries.count(Prefix() + "docs/report.doc"), 1u);
}

TEST_F(ArkwellZipToolTest, ArchiveErrorsExitWithTwo) {
  // A zero-byte file in the archive's place is not a valid ZIP. The tool refuses it with status 2
  // and leaves it untouched.
  WriteFile(P("empty.zip"), "");
  const CommandResult r = Tool("empty.zip " + Quote(P("docs")));
  EXPECT_EQ(r.Status, 2);
  EXPECT_NE(r.Output.find("Invalid archive file. - Native error: 00035"), std::string::npos) << r.Output;
  EXPECT_EQ(ReadFile(P("empty.zip")).size(), 0u) << "a refused file is left alone";
}

}  // namespace
