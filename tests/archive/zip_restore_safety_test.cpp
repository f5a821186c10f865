// Extraction never writes outside its folder, never follows or makes a
// link, refuses hostile names one by one while the rest is restored, and
// gives files and folders the modes their entries carry under the umask.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "restore_test_support.h"

namespace {

namespace fs = std::filesystem;

// Writes a.zip with Python's zipfile: each (name, data, mode) with the
// mode in the Unix half of the external attributes (0: none).
struct CraftedEntry {
  // Taken as raw bytes: CraftArchive hex-encodes it, so names with quotes, backslashes or bytes
  // that are not UTF-8 reach the Python script unchanged.
  std::string Name;
  std::string Data;
  // A full st_mode with its type bits, shifted into the upper 16 bits of external_attr; the
  // default is a regular file with permissions 0644.
  unsigned Mode = 0100644;
};

// Builds a single Python script with every entry inlined and runs it once, so the entries keep the
// order of the vector.
void CraftArchive(const std::string& path, const std::vector<CraftedEntry>& entries) {
  std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
  for (const CraftedEntry& e : entries) {
    std::string hexName, hexData;
    char two[3];
    // Each byte becomes two hex digits, so neither name nor data needs quoting inside the script;
    // two holds the two digits plus the terminator.
    for (unsigned char c : e.Name) snprintf(two, sizeof two, "%02x", c), hexName += two;
    for (unsigned char c : e.Data) snprintf(two, sizeof two, "%02x", c), hexData += two;
    // Decoding with surrogateescape keeps the call from raising on name bytes that are not valid
    // UTF-8.
    script += "i = zipfile.ZipInfo(bytes.fromhex('" + hexName + "').decode('utf-8', 'surrogateescape'))\n";
    // create_system 3 marks the entry as made on Unix, which is what lets readers take the upper
    // half of external_attr as a mode.
    script += "i.create_system = 3\n";
    script += "i.external_attr = " + std::to_string(e.Mode) + " << 16\n";
    script += "z.writestr(i, bytes.fromhex('" + hexData + "'))\n";
  }
  script += "z.close()\n";
  const CommandResult r = RunCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(path));
  ASSERT_EQ(r.Status, 0) << r.Output;
}

struct HostileName {
  const char* Label;
  const char* Name;
};

// Each name must be refused on its own while the entries around it are restored; @ROOT@ is
// replaced by the test folder at run time, and the ThroughLink names depend on the links the test
// plants inside out.
const HostileName kHostile[] = {
    {"ParentFolder", "../evil.txt"},
    {"ParentInside", "docs/../../evil.txt"},
    {"Absolute", "@ROOT@/outside/evil.txt"},
    {"DriveLetterBackslash", "C:\\evil.txt"},
    {"DriveLetterSlash", "C:/evil.txt"},
    {"Backslashes", "..\\..\\evil.txt"},
    {"BackslashInside", "docs\\..\\..\\evil.txt"},
    {"ThroughLinkInTarget", "link/evil.txt"},
    {"ThroughLinkDeeper", "docs/link/evil.txt"},
};

void PrintTo(const HostileName& name, std::ostream* out) { *out << name.Label; }

class ZipRestoreHostileNameTest : public RestoreTestFolder, public ::testing::WithParamInterface<HostileName> {};

TEST_P(ZipRestoreHostileNameTest, IsRefusedAndNothingLandsOutside) {
  std::string name = GetParam().Name;
  // 6 is the length of "@ROOT@".
  if (const size_t at = name.find("@ROOT@"); at != std::string::npos) name.replace(at, 6, Root);
  MakeDirs(P("outside"));
  MakeDirs(P("out/docs"));
  // Links a restore finds in its target, pointing out of it.
  ASSERT_EQ(symlink(P("outside").c_str(), P("out/link").c_str()), 0);
  ASSERT_EQ(symlink(P("outside").c_str(), P("out/docs/link").c_str()), 0);
  // The hostile entry sits between two good ones, so the test can see both that the earlier entry
  // was written and that extraction went on after the refusal.
  CraftArchive(P("a.zip"), {{"first.txt", "first"}, {name, "evil"}, {"docs/last.txt", "last"}});

  const CommandResult r = Tool("extract -d out a.zip");
  // Status 1 means the run finished but skipped something; the other refusals in this file expect
  // the same code.
  EXPECT_EQ(r.Status, 1) << r.Output;
  EXPECT_NE(r.Output.find("Пропущено \"" + name + "\""), std::string::npos) << r.Output;
  EXPECT_EQ(ReadFile(P("out/first.txt")), "first");
  EXPECT_EQ(ReadFile(P("out/docs/last.txt")), "last") << "the entries after the refused one are restored";
  // outside is where both links point and where the absolute name aims, so any write through them
  // would land here; the scan of all of Root below also catches names that escaped next to out.
  EXPECT_TRUE(TreeNames(P("outside")).empty());
  for (const std::string& found : TreeNames(Root))
    EXPECT_EQ(found.find("evil"), std::string::npos) << found;
}

INSTANTIATE_TEST_SUITE_P(Names, ZipRestoreHostileNameTest, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.Label); });

class ZipRestoreSafetyTest : public RestoreTestFolder {};

// links.zip holds a stored symlink from zip -y, and dev.zip holds a character device and a FIFO,
// set only by their mode type bits; both runs extract into the same out, so only the two regular
// files may appear there.
TEST_F(ZipRestoreSafetyTest, LinksAndDevicesInTheArchiveAreNotMade) {
  MakeDirs(P("src"));
  WriteFile(P("src/real.txt"), "real");
  ASSERT_EQ(symlink("/etc/passwd", P("src/passwd-link").c_str()), 0);
  // zip -y stores the link itself (its target as the data).
  ASSERT_EQ(RunCommand("cd " + Quote(P("src")) + " && zip -q -y ../links.zip real.txt passwd-link").Status, 0);
  // 020644 and 010644 carry the character-device and FIFO type bits.
  CraftArchive(P("dev.zip"), {{"tty0", "", 020644}, {"pipe", "", 010644}, {"plain.txt", "plain"}});

  CommandResult r = Tool("extract -d out links.zip");
  EXPECT_EQ(r.Status, 1) << r.Output;
  EXPECT_NE(r.Output.find("Пропущено \"passwd-link\": символические ссылки не восстанавливаются"), std::string::npos)
      << r.Output;
  r = Tool("extract -d out dev.zip");
  EXPECT_EQ(r.Status, 1) << r.Output;
  EXPECT_NE(r.Output.find("\"tty0\": устройства"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("\"pipe\": устройства"), std::string::npos) << r.Output;
  EXPECT_EQ(TreeNames(P("out")), (std::vector<std::string>{"plain.txt", "real.txt"}));
}

// out/victim.txt is a link to a file outside; the default run must keep it, and the overwrite run
// must replace the link itself while leaving the target's contents as they were.
TEST_F(ZipRestoreSafetyTest, ALinkAtTheFinalNameIsReplacedNeverFollowed) {
  WriteFile(P("outside/target.txt"), "outside, untouched");
  MakeDirs(P("out"));
  ASSERT_EQ(symlink(P("outside/target.txt").c_str(), P("out/victim.txt").c_str()), 0);
  CraftArchive(P("a.zip"), {{"victim.txt", "from the archive"}});

  CommandResult r = Tool("extract -d out a.zip");
  // Without --overwrite an existing name is kept and reported, which also yields status 1.
  EXPECT_EQ(r.Status, 1) << "kept: " << r.Output;
  EXPECT_NE(r.Output.find("Оставлен существующий файл"), std::string::npos) << r.Output;
  EXPECT_TRUE(fs::is_symlink(P("out/victim.txt")));

  r = Tool("extract --overwrite always -d out a.zip");
  EXPECT_EQ(r.Status, 0) << r.Output;
  EXPECT_FALSE(fs::is_symlink(P("out/victim.txt")));
  EXPECT_EQ(ReadFile(P("out/victim.txt")), "from the archive");
  EXPECT_EQ(ReadFile(P("outside/target.txt")), "outside, untouched");
}

TEST_F(ZipRestoreSafetyTest, NamesThatAreNotUtf8ComeBackAsTheirBytes) {
  // \xe9 and \xfc are Latin-1 bytes that are invalid as UTF-8; zip stores them without the UTF-8
  // flag, and extraction must write the same bytes back.
  const std::string latin1 = "caf\xe9 \xfc.txt";
  WriteFile(P("src/" + latin1), "bytes");
  ASSERT_EQ(RunCommand("cd " + Quote(P("src")) + " && zip -q ../a.zip *").Status, 0);
  ASSERT_EQ(Tool("extract -d out a.zip").Status, 0);
  EXPECT_EQ(ReadFile(P("out/" + latin1)), "bytes");
}

TEST_F(ZipRestoreSafetyTest, ModesComeFromTheEntryUnderTheUmask) {
  CraftArchive(P("unix.zip"), {{"private/", "", 040700},
                               {"private/key", "k", 0100600},
                               {"tool.sh", "#!/bin/sh\n", 0100755},
                               {"setuid", "s", 0104755},
                               {"shared/", "", 040777},
                               {"shared/made/deep.txt", "d", 0100666}});
  // Each expected mode is the entry's mode without set-id bits, masked by umask 027: 0755 gives
  // 0750, 0777 gives 0750, 0666 gives 0640, and 0700 and 0600 stay as they are.
  const CommandResult r = RunCommand("cd " + Quote(Root) + " && umask 027 && " + Quote(ARKWELL_ZIP_TOOL) +
                                     " extract -d out unix.zip");
  ASSERT_EQ(r.Status, 0) << r.Output;
  // lstat reports a link as itself, and & 07777 keeps the permission and set-id bits but drops the
  // type bits.
  const auto mode = [&](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(P(path).c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode("out/private"), 0700u);
  EXPECT_EQ(mode("out/private/key"), 0600u);
  EXPECT_EQ(mode("out/tool.sh"), 0750u);
  EXPECT_EQ(mode("out/setuid"), 0750u) << "no set-user bit from an archive";
  EXPECT_EQ(mode("out/shared"), 0750u);
  EXPECT_EQ(mode("out/shared/made"), 0750u) << "a folder without an entry: 0755 under the umask";
  EXPECT_EQ(mode("out/shared/made/deep.txt"), 0640u);

  // An archive made on DOS or Windows carries no Unix modes: 0644 and 0755.
  WriteFile(P("src/docs/a.txt"), "a");
  // With no subcommand the tool writes the archive with full paths, so its files come back under
  // dos followed by the absolute src path, as the two checks below build it.
  ASSERT_EQ(RunCommand(Quote(ARKWELL_ZIP_TOOL) + " " + Quote(P("dos.zip")) + " " + Quote(P("src"))).Status, 0);
  ASSERT_EQ(RunCommand("cd " + Quote(Root) + " && umask 022 && " + Quote(ARKWELL_ZIP_TOOL) +
                       " extract -d dos dos.zip").Status, 0);
  EXPECT_EQ(mode("dos" + P("src/docs/a.txt")), 0644u);
  EXPECT_EQ(mode("dos" + P("src/docs")), 0755u);
}

}  // namespace
