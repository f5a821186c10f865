// Update transactions: where the file is cut, the temporary tail copy, the
// failure prompt's answers and the rollback that restores the file exactly.

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <random>

#include "archive/zip_archiver.h"
#include "zip_update_fixture.h"

using arkwell::archive::kBackupSearchAttr;
using arkwell::archive::Tmyclass;
using arkwell::archive::TZAAction;
using arkwell::archive::TZABaseArchiver;
using arkwell::archive::TZADialogButton;
using arkwell::archive::TZAProcessOperation;
using arkwell::archive::TZAProgressPhase;
using arkwell::archive::TZASkippedFile;
using arkwell::archive::TZASkipReason;
using arkwell::archive::TZAStorePathMode;

namespace {

class ZipTransactionTest : public ZipUpdateTest {
 protected:
  // A file the search finds but that cannot be opened for reading: it is
  // gone when its entry starts (VanishOnStart), whoever runs the test. (A
  // link that leads nowhere is no failure: it is left out without asking.)
  void MakeUnreadable(const std::string& path) {
    WriteFile(path, "found, then gone");
    Vanishing.insert(path);
  }
  void VanishOnStart(Tmyclass& zip) {
    zip.OnFileProgress = [this](TZABaseArchiver&, const std::string& name, double, TZAProcessOperation,
                                TZAProgressPhase phase, bool&) {
      if (phase == TZAProgressPhase::ppStart && Vanishing.erase(name) == 1) unlink(name.c_str());
    };
  }
  std::set<std::string> Vanishing;

  // Tail copies ("FC" names) and journals in a folder (the archive's by default).
  std::vector<std::string> FcFiles(const std::string& folder = {}) {
    std::vector<std::string> out;
    for (const auto& n : ListFolder(folder.empty() ? Root : folder))
      if (n.rfind("FC", 0) == 0 || n.ends_with(".journal")) out.push_back(n);
    return out;
  }
};

TEST_F(ZipTransactionTest, SecondAddAppendsAtTheOldCentralDirectory) {
  Tmyclass zip;
  zip.SetFileName(P("a.zip"));
  zip.OpenArchive();
  AddFile(zip, P("src/one.txt"));
  const std::string first = ReadFile(P("a.zip"));
  const uint32_t cdOffset = Le32(first, first.size() - 6);
  AddFile(zip, P("src/two.txt"));
  zip.CloseArchive();
  const std::string second = ReadFile(P("a.zip"));
  EXPECT_EQ(second.compare(0, cdOffset, first, 0, cdOffset), 0) << "entries before the cut untouched";
  EXPECT_EQ(Le32(second, cdOffset), 0x04034B50u) << "new entry where the old directory was";
  EXPECT_TRUE(FcFiles().empty()) << "appending needs no temporary copy";
  ExpectReadersAccept(P("a.zip"));
}

TEST_F(ZipTransactionTest, AddThatFindsNothingWritesTheDirectoryAtOnce) {
  Tmyclass zip;
  zip.SetFileName(P("n.zip"));
  zip.OpenArchive();
  AddFile(zip, P("src/missing.txt"));
  EXPECT_EQ(ReadFile(P("n.zip")).size(), 22u);
}

TEST_F(ZipTransactionTest, ReplacingTheFirstEntryGoesThroughTheTemporaryFile) {
  MakeArchive(P("r.zip"));
  WriteFile(P("other/one.txt"), "replacement of the first entry");
  Tmyclass zip;
  zip.SetFileName(P("r.zip"));
  zip.SetTempDir(P("no-such-folder"));  // not needed: the copy goes beside the archive
  zip.OpenArchive();
  std::vector<std::string> seenDuringWrite;
  zip.OnFileProgress = [&](TZABaseArchiver&, const std::string&, double, TZAProcessOperation op,
                           TZAProgressPhase phase, bool&) {
    if (phase == TZAProgressPhase::ppStart) {
      seenDuringWrite = FcFiles();
      EXPECT_EQ(op, TZAProcessOperation::poUpdate);
    }
  };
  AddFile(zip, P("other/one.txt"));
  zip.CloseArchive();
  ASSERT_EQ(seenDuringWrite.size(), 2u) << "the tail copy and the journal exist while the entry is written";
  EXPECT_TRUE(seenDuringWrite[0].starts_with("FC"));
  EXPECT_EQ(seenDuringWrite[1], "r.zip.journal");
  EXPECT_TRUE(FcFiles().empty()) << "and are gone afterwards";
  const std::string b = ReadFile(P("r.zip"));
  EXPECT_EQ(b.substr(30, 7), "one.txt") << "rewritten from offset 0";
  const auto entries = ByName(PythonRead(P("r.zip")));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.at("one.txt").DataCrc, CrcOf("replacement of the first entry"));
  EXPECT_EQ(entries.at("three.txt").DataCrc, CrcOf("three"));
  ExpectReadersAccept(P("r.zip"));
}

// Abort, answered to the default prompt, on the second of three new files.
TEST_F(ZipTransactionTest, AbortOnTheSecondOfThreeLeavesTheArchiveByteIdentical) {
  const std::string before = MakeArchive(P("x.zip"));
  WriteFile(P("new/a1.txt"), "a1");
  MakeUnreadable(P("new/a2.txt"));
  WriteFile(P("new/a3.txt"), "a3");
  Tmyclass zip;
  VanishOnStart(zip);
  zip.SetFileName(P("x.zip"));
  zip.OpenArchive();
  std::string asked;
  std::vector<TZADialogButton> buttons;
  zip.AskUser = [&](const std::string& text, const std::vector<TZADialogButton>& b) {
    asked = text;
    buttons = b;
    return TZADialogButton::Abort;
  };
  zip.Options.StorePath = TZAStorePathMode::spNoPath;
  zip.SetBaseDir(P("new"));
  EXPECT_NO_THROW(zip.AddFiles("*.txt"));
  EXPECT_EQ(asked, "Cannot open file \"" + P("new/a2.txt") +
                       "\" - Native error: 00033. File processing error, possibly disk is full");
  EXPECT_EQ(buttons, (std::vector<TZADialogButton>{TZADialogButton::Abort, TZADialogButton::Retry,
                                                   TZADialogButton::Ignore}));
  EXPECT_EQ(ReadFile(P("x.zip")), before);
  EXPECT_EQ(zip.Directory().Count(), 3u);
  zip.CloseArchive();
  EXPECT_EQ(ReadFile(P("x.zip")), before) << "closing changes nothing either";
}

TEST_F(ZipTransactionTest, AbortDuringAReplacementRestoresFromTheTemporaryFile) {
  const std::string before = MakeArchive(P("x.zip"));
  WriteFile(P("new/one.txt"), "new first");
  MakeUnreadable(P("new/two.txt"));
  Tmyclass zip;
  VanishOnStart(zip);
  zip.SetFileName(P("x.zip"));
  zip.OpenArchive();
  zip.OnProcessFileFailure = [](TZABaseArchiver&, const std::string& name, TZAProcessOperation op, int native, int,
                                const std::string&, TZAAction& action) {
    EXPECT_EQ(name, "two.txt") << "a replaced entry is named by its stored name";
    EXPECT_EQ(op, TZAProcessOperation::poUpdate);
    EXPECT_EQ(native, 33);
    action = TZAAction::fxaAbort;
  };
  zip.Options.StorePath = TZAStorePathMode::spNoPath;
  zip.SetBaseDir(P("new"));
  zip.AddFiles("*.txt");
  EXPECT_EQ(ReadFile(P("x.zip")), before);
  EXPECT_TRUE(FcFiles().empty());
}

// A small file system of its own for the archive's folder; unmounted at the
// end. Not every machine lets a test mount one.
struct SmallFileSystem {
  std::string Folder;
  bool Mounted = false;
  SmallFileSystem(const std::string& folder, const std::string& size) : Folder(folder) {
    MakeDirs(folder);
    Mounted = RunCommand("mount -t tmpfs -o size=" + size + " tmpfs " + Quote(folder)).Status == 0;
  }
  ~SmallFileSystem() {
    if (Mounted) RunCommand("umount " + Quote(Folder));
  }
};

// Random bytes that do not compress.
std::string Noise(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// When the archive's folder cannot take the tail copy, the copy goes to the
// temporary folder (another file system: copied through a buffer), and the
// archive comes out as it would have anyway; when neither can take it, the
// update fails before the archive changes in any byte.
TEST_F(ZipTransactionTest, TailCopyFallsBackToTheTemporaryFolderOrLeavesTheArchiveAlone) {
  WriteFile(P("src/one.txt"), Noise(300000, 1));
  const std::string before = MakeArchive(P("base.zip"));
  WriteFile(P("new/one.txt"), "new first entry");
  {
    Tmyclass zip;
    zip.SetFileName(P("base.zip"));
    zip.OpenArchive();
    AddFile(zip, P("new/one.txt"));
    zip.CloseArchive();
  }
  const std::string expected = ReadFile(P("base.zip"));

  SmallFileSystem small(P("small"), "512k");
  if (!small.Mounted) GTEST_SKIP() << "cannot mount a small file system here";
  WriteFile(P("small/a.zip"), before);
  // Fill the rest, so that no copy of the tail fits beside the archive.
  // Fill the folder's file system but for a little room: the journal fits,
  // no copy of the tail does.
  RunCommand("dd if=/dev/zero of=" + Quote(P("small/fill")) + " bs=4k 2>/dev/null; truncate -s -64K " +
             Quote(P("small/fill")));

  for (bool tempUsable : {false, true}) {
    SCOPED_TRACE(tempUsable ? "temporary folder usable" : "temporary folder missing");
    Tmyclass zip;
    zip.SetFileName(P("small/a.zip"));
    zip.SetTempDir(tempUsable ? TempDir : P("no-such-folder"));
    zip.OpenArchive();
    std::vector<std::string> seen;
    zip.OnFileProgress = [&](TZABaseArchiver&, const std::string&, double, TZAProcessOperation,
                             TZAProgressPhase phase, bool&) {
      if (phase == TZAProgressPhase::ppStart) seen = FcFiles(TempDir);
    };
    if (!tempUsable) {
      EXPECT_THROW(AddFile(zip, P("new/one.txt")), std::exception);
      zip.CloseArchive();
      EXPECT_EQ(ReadFile(P("small/a.zip")), before);
      continue;
    }
    AddFile(zip, P("new/one.txt"));
    zip.CloseArchive();
    EXPECT_EQ(seen.size(), 1u) << "the tail copy was made in the temporary folder";
    EXPECT_EQ(ReadFile(P("small/a.zip")), expected);
  }
  EXPECT_TRUE(FcFiles(P("small")).empty());
  EXPECT_TRUE(FcFiles(TempDir).empty());
}

// No copy of the tail can be made anywhere (a file-size limit, as a full disk
// would): the update fails and the archive keeps every byte; the next run
// updates it normally.
TEST_F(ZipTransactionTest, TailCopyThatCannotBeMadeLeavesTheArchiveByteIdentical) {
  const std::string before = MakeArchive(P("t.zip"));
  WriteFile(P("new/one.txt"), "replacement");
  Tmyclass zip;
  zip.SetFileName(P("t.zip"));
  zip.SetTempDir(P("no-such-folder"));
  zip.OpenArchive();
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool threw = false;
  try {
    AddFile(zip, P("new/one.txt"));
  } catch (const std::exception&) {
    threw = true;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(threw);
  EXPECT_EQ(ReadFile(P("t.zip")), before);
  EXPECT_TRUE(FcFiles().empty());
  AddFile(zip, P("new/one.txt"));
  zip.CloseArchive();
  const auto entries = ByName(PythonRead(P("t.zip")));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.at("one.txt").DataCrc, CrcOf("replacement"));
  ExpectReadersAccept(P("t.zip"));
}

TEST_F(ZipTransactionTest, IgnoreLeavesOutANewFileAndKeepsAReplacedEntry) {
  MakeArchive(P("i.zip"));
  const uint32_t oldCrc = CrcOf("two two two");
  MakeUnreadable(P("new/two.txt"));   // replaces an entry
  MakeUnreadable(P("new/four.txt"));  // would be new
  WriteFile(P("new/five.txt"), "five");
  Tmyclass zip;
  VanishOnStart(zip);
  zip.SetFileName(P("i.zip"));
  zip.OpenArchive();
  int asked = 0;
  zip.AskUser = [&](const std::string&, const std::vector<TZADialogButton>&) {
    ++asked;
    return TZADialogButton::Ignore;
  };
  zip.Options.StorePath = TZAStorePathMode::spNoPath;
  zip.SetBaseDir(P("new"));
  zip.AddFiles("*.txt");
  zip.CloseArchive();
  EXPECT_EQ(asked, 2);
  const auto entries = ByName(PythonRead(P("i.zip")));
  EXPECT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries.count("four.txt"), 0u);
  EXPECT_EQ(entries.at("two.txt").DataCrc, oldCrc);
  EXPECT_EQ(entries.at("two.txt").Crc, oldCrc);
  EXPECT_EQ(entries.at("five.txt").DataCrc, CrcOf("five"));
  ExpectReadersAccept(P("i.zip"));
}

// What holds no data of its own to back up (a link that leads nowhere, a
// FIFO, a socket, a device) is left out without asking, also where it
// replaces an entry; a file gone since the search is a failure to ask about.
// A FIFO never holds the run: neither one the search finds, nor one put in a
// file's place after the search.
TEST_F(ZipTransactionTest, EveryFileLeftOutIsReportedWithItsReason) {
  WriteFile(P("skip/link.txt"), "an earlier run saved this");
  WriteFile(P("skip/swapped.txt"), "a file when the search saw it");
  {
    Tmyclass zip;
    zip.SetFileName(P("s.zip"));
    zip.OpenArchive();
    zip.Options.StorePath = TZAStorePathMode::spNoPath;
    zip.SetBaseDir(P("skip"));
    zip.AddFiles("*.txt");
    zip.CloseArchive();
  }
  ASSERT_EQ(unlink(P("skip/link.txt").c_str()), 0);
  ASSERT_EQ(symlink(P("nowhere/target").c_str(), P("skip/link.txt").c_str()), 0);
  ASSERT_EQ(symlink(P("nowhere/target").c_str(), P("skip/new-link.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(P("skip/pipe.txt").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/null", P("skip/device.txt").c_str()), 0);
  WriteFile(P("skip/gone.txt"), "gone");
  WriteFile(P("skip/kept.txt"), "kept");
  // A socket's path must fit sun_path: it is made in a short folder and
  // reached through a link to that folder.
  char shortFolder[] = "/tmp/zsXXXXXX";
  ASSERT_NE(mkdtemp(shortFolder), nullptr);
  const std::string socketPath = std::string(shortFolder) + "/s";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(symlink(socketPath.c_str(), P("skip/socket.txt").c_str()), 0);

  Tmyclass zip;
  zip.SetFileName(P("s.zip"));
  zip.OpenArchive();
  std::vector<std::string> asked;
  zip.AskUser = [&](const std::string& text, const std::vector<TZADialogButton>&) {
    asked.push_back(text);
    return TZADialogButton::Ignore;
  };
  // gone.txt disappears between the search and the reading of its data;
  // swapped.txt becomes a FIFO that nobody writes to.
  zip.OnFileProgress = [&](TZABaseArchiver&, const std::string& name, double, TZAProcessOperation,
                           TZAProgressPhase phase, bool&) {
    if (phase != TZAProgressPhase::ppStart) return;
    if (name == P("skip/gone.txt")) unlink(name.c_str());
    if (name == P("skip/swapped.txt") && unlink(name.c_str()) == 0) mkfifo(name.c_str(), 0600);
  };
  std::vector<TZASkippedFile> raised;
  zip.OnFileSkipped = [&](TZABaseArchiver&, const TZASkippedFile& f) { raised.push_back(f); };
  zip.Options.StorePath = TZAStorePathMode::spNoPath;
  zip.SetBaseDir(P("skip"));
  zip.AddFiles("*.txt");
  zip.CloseArchive();
  close(listener);
  unlink(socketPath.c_str());
  rmdir(shortFolder);

  ASSERT_EQ(asked.size(), 1u) << "only the vanished file is a failure to ask about";
  EXPECT_NE(asked[0].find(P("skip/gone.txt")), std::string::npos) << asked[0];
  EXPECT_EQ(zip.SkippedFiles().size(), raised.size()) << "kept after CloseArchive for the caller's count";
  std::map<std::string, TZASkippedFile> byPath;
  for (const auto& f : raised) byPath[f.Path] = f;
  const struct {
    const char* Name;
    TZASkipReason Reason;
    bool ByUser;
    bool OldCopyKept;
  } cases[] = {
      {"skip/gone.txt", TZASkipReason::Vanished, true, false},
      {"skip/link.txt", TZASkipReason::BrokenLink, false, true},
      {"skip/new-link.txt", TZASkipReason::BrokenLink, false, false},
      {"skip/pipe.txt", TZASkipReason::Fifo, false, false},
      {"skip/swapped.txt", TZASkipReason::Fifo, false, true},
      {"skip/socket.txt", TZASkipReason::Socket, false, false},
      {"skip/device.txt", TZASkipReason::Device, false, false},
  };
  EXPECT_EQ(raised.size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(byPath.count(P(c.Name)), 1u);
    const TZASkippedFile& f = byPath[P(c.Name)];
    EXPECT_EQ(f.Reason, c.Reason);
    EXPECT_EQ(f.ByUser, c.ByUser);
    EXPECT_EQ(f.OldCopyKept, c.OldCopyKept);
    EXPECT_NE(f.Message.find(P(c.Name)), std::string::npos) << f.Message;
  }
  EXPECT_NE(byPath[P("skip/gone.txt")].Message.find("00033"), std::string::npos);
  const auto entries = ByName(PythonRead(P("s.zip")));
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.count("kept.txt"), 1u);
  EXPECT_EQ(entries.at("link.txt").DataCrc, CrcOf("an earlier run saved this"));
  EXPECT_EQ(entries.at("swapped.txt").DataCrc, CrcOf("a file when the search saw it"));
  ExpectReadersAccept(P("s.zip"));
}

TEST_F(ZipTransactionTest, RetryWritesTheEntryAgain) {
  MakeUnreadable(P("new/late.txt"));
  Tmyclass zip;
  VanishOnStart(zip);
  zip.SetFileName(P("t.zip"));
  zip.OpenArchive();
  int asked = 0;
  zip.AskUser = [&](const std::string&, const std::vector<TZADialogButton>&) {
    ++asked;
    WriteFile(P("new/late.txt"), "arrived");
    return TZADialogButton::Retry;
  };
  AddFile(zip, P("new/late.txt"));
  zip.CloseArchive();
  EXPECT_EQ(asked, 1);
  const auto entries = PythonRead(P("t.zip"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].DataCrc, CrcOf("arrived"));
  ExpectReadersAccept(P("t.zip"));
}

TEST_F(ZipTransactionTest, NoAnswerFromTheUserMeansAbort) {
  const std::string before = MakeArchive(P("q.zip"));
  MakeUnreadable(P("new/bad.txt"));
  Tmyclass zip;
  VanishOnStart(zip);
  zip.SetFileName(P("q.zip"));
  zip.OpenArchive();
  zip.AskUser = [](const std::string&, const std::vector<TZADialogButton>&) { return TZADialogButton::None; };
  AddFile(zip, P("new/bad.txt"));
  EXPECT_EQ(ReadFile(P("q.zip")), before);
}

TEST_F(ZipTransactionTest, TooLongSourcePathOffersAbortAndIgnore) {
  // A folder whose path still fits PATH_MAX, holding a file whose full path
  // does not; built by descending relative to each folder.
  std::string path = P("deep");
  MakeDirs(path);
  ASSERT_EQ(chdir(path.c_str()), 0);
  while (path.size() < 4050) {
    const std::string part(std::min<size_t>(200, 4050 - path.size()), 'd');
    ASSERT_EQ(mkdir(part.c_str(), 0755), 0);
    ASSERT_EQ(chdir(part.c_str()), 0);
    path += "/" + part;
  }
  const std::string fileName = std::string(100, 'f') + ".txt";
  WriteFile(fileName, "deep");
  ASSERT_EQ(chdir(Root.c_str()), 0);
  Tmyclass zip;
  zip.SetFileName(P("long.zip"));
  zip.OpenArchive();
  std::string asked;
  std::vector<TZADialogButton> buttons;
  zip.AskUser = [&](const std::string& text, const std::vector<TZADialogButton>& b) {
    asked = text;
    buttons = b;
    return TZADialogButton::Ignore;
  };
  zip.Options.StorePath = TZAStorePathMode::spNoPath;
  zip.SetBaseDir(P("deep"));
  zip.AddFiles("*.txt");
  zip.CloseArchive();
  EXPECT_EQ(asked, "File name is too long: \r\n\"" + path + "/" + fileName + "\" - Native error: 00061");
  EXPECT_EQ(buttons, (std::vector<TZADialogButton>{TZADialogButton::Abort, TZADialogButton::Ignore}));
  EXPECT_EQ(PythonRead(P("long.zip")).size(), 0u);
}

TEST_F(ZipTransactionTest, CancelAtTheStartLeavesTheFileUntouched) {
  const std::string before = MakeArchive(P("c.zip"));
  WriteFile(P("new/n.txt"), "n");
  Tmyclass zip;
  zip.SetFileName(P("c.zip"));
  zip.OpenArchive();
  zip.OnOverallProgress = [](TZABaseArchiver&, double, TZAProcessOperation, TZAProgressPhase phase, bool& cancel) {
    if (phase == TZAProgressPhase::ppStart) cancel = true;
  };
  AddFile(zip, P("new/n.txt"));
  EXPECT_EQ(zip.Directory().Count(), 3u);
  zip.CloseArchive();
  EXPECT_EQ(ReadFile(P("c.zip")), before);
}

// A full disk, made with the file size limit, settles through the prompt
// with code 65; Abort restores the file.
TEST_F(ZipTransactionTest, FullDiskAbortRestoresTheArchive) {
  const std::string before = MakeArchive(P("f.zip"));
  std::mt19937 rng(5);
  std::string noise(400000, '\0');
  for (auto& c : noise) c = static_cast<char>(rng());
  WriteFile(P("new/big.bin"), noise);
  Tmyclass zip;
  zip.SetFileName(P("f.zip"));
  zip.OpenArchive();
  int native = 0;
  zip.OnProcessFileFailure = [&](TZABaseArchiver&, const std::string&, TZAProcessOperation, int code, int,
                                 const std::string&, TZAAction& action) {
    native = code;
    action = TZAAction::fxaAbort;
  };
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = before.size() + 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  AddFile(zip, P("new/big.bin"));
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(native, 65);
  EXPECT_EQ(ReadFile(P("f.zip")), before);
}

TEST_F(ZipTransactionTest, NestedTransactionsApplyOnTheLastEndUpdate) {
  Tmyclass zip;
  zip.SetFileName(P("n.zip"));
  zip.OpenArchive();
  zip.BeginUpdate();
  EXPECT_EQ(zip.UpdateCount(), 1);
  AddFile(zip, P("src/two.txt"));  // nested: not applied yet
  EXPECT_EQ(zip.UpdateCount(), 1);
  EXPECT_EQ(ReadFile(P("n.zip")).size(), 0u);
  zip.EndUpdate();
  EXPECT_EQ(zip.UpdateCount(), 0);
  EXPECT_EQ(PythonRead(P("n.zip")).size(), 1u);
  zip.BeginUpdate();
  AddFile(zip, P("src/three.txt"));
  zip.CancelUpdate();
  EXPECT_EQ(zip.Directory().Count(), 1u) << "the abandoned entry is dropped";
  zip.CloseArchive();
  ExpectReadersAccept(P("n.zip"));
}

}  // namespace
