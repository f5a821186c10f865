// The writer compresses on several threads: the archive's bytes are the same
// whatever their number, every reader accepts them, and the transaction keeps
// its meaning (a file changed after a worker read it, Ignore, Abort, an
// update in place).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <random>

#include "archive/write/entry_ahead.h"
#include "archive/search/folder_listing.h"
#include "archive/update/archive_file.h"
#include "archive/update/data_flusher.h"
#include "archive/zip_archiver.h"
#include "zip_test_support.h"

using arkwell::archive::Tmyclass;
using arkwell::archive::TListed;
using arkwell::archive::TZAFolderPrefetch;
using arkwell::archive::TZAWorkerPool;
using arkwell::archive::TZABaseArchiver;
using arkwell::archive::TZACompressionLevel;
using arkwell::archive::TZADialogButton;
using arkwell::archive::TZAProcessOperation;
using arkwell::archive::TZAProgressPhase;
using arkwell::archive::TZAStorePathMode;

namespace {

// Text-like data: words from a small vocabulary, so that matches reach back
// across block borders, with a stretch of noise that does not compress.
std::string Words(size_t size, unsigned seed) {
  static const char* const kWords[] = {"archive ", "backup ", "entry ", "block ", "folder ",
                                       "файл ",    "задание ", "copy\n", "zip ",   "thread "};
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(size);
  while (s.size() < size) {
    if (rng() % 97 == 0) {
      for (int i = 0; i < 3000; ++i) s.push_back(static_cast<char>(rng()));
    } else {
      s += kWords[rng() % 10];
    }
  }
  s.resize(size);
  return s;
}

// Fixed "random" bytes for the encryption headers, so that two runs can match.
void FixedBytes(uint8_t* out, size_t size) {
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 37 + 11);
}

class ZipParallelTest : public ZipTestFolder {
 protected:
  // Writes `folder` into a new archive with `threads` threads; returns its bytes.
  std::string Build(const std::string& archive, const std::string& folder, TZACompressionLevel level,
                    const std::string& password, unsigned threads) {
    Tmyclass zip;
    zip.SetFileName(archive);
    zip.RandomSource = FixedBytes;
    zip.SetThreads(threads);
    zip.SetPassword(password);
    zip.OpenArchive();
    zip.SetCompressionLevel(level);
    zip.Options.StorePath = TZAStorePathMode::spRelativePath;
    zip.SetBaseDir(folder);
    zip.AddFiles("*");
    zip.CloseArchive();
    return ReadFile(archive);
  }

  // Every entry's data as Python reads it matches its source in `folder`.
  void ExpectContents(const std::string& archive, const std::string& folder, const std::string& password,
                      size_t count) {
    const auto entries = PythonRead(archive, password);
    EXPECT_EQ(entries.size(), count);
    for (const PyEntry& e : entries) EXPECT_EQ(e.DataCrc, FileCrc(folder + "/" + e.Name)) << e.Name;
  }
};

struct LevelCase {
  TZACompressionLevel Level;
  size_t Block;
  const char* Password;
};

std::string LevelCaseName(const ::testing::TestParamInfo<LevelCase>& info) {
  static const char* const kNames[] = {"None", "Fastest", "Normal", "Max"};
  return std::string(kNames[static_cast<int>(info.param.Level)]) + (*info.param.Password ? "WithPassword" : "");
}

class ZipThreadCountTest : public ZipParallelTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(ZipThreadCountTest, SameBytesOnOneTwoAndEightThreads) {
  const LevelCase c = GetParam();
  // Many small files (an empty one, one byte, one of exactly a block) and
  // one file of several blocks, each set in an archive of its own.
  const size_t smallCount = 40;
  for (size_t i = 0; i < smallCount; ++i) {
    const size_t size = i == 0 ? 0 : i == 1 ? 1 : i == 2 ? c.Block : (i * 2711) % 40000;
    WriteFile(P("small/f" + std::to_string(100 + i) + ".txt"), Words(size, static_cast<unsigned>(i)));
  }
  WriteFile(P("big/big.bin"), Words(3 * c.Block + c.Block / 2 + 17, 99));
  for (const auto& name : ListFolder(P("small"))) SetModifyTime(P("small/" + name), 1700000000);
  SetModifyTime(P("big/big.bin"), 1700000000);

  for (const auto& [set, count] : {std::pair<std::string, size_t>{"small", smallCount}, {"big", 1}}) {
    SCOPED_TRACE(set);
    const std::string one = Build(P(set + "1.zip"), P(set), c.Level, c.Password, 1);
    EXPECT_EQ(Build(P(set + "2.zip"), P(set), c.Level, c.Password, 2), one) << "2 threads";
    EXPECT_EQ(Build(P(set + "8.zip"), P(set), c.Level, c.Password, 8), one) << "8 threads";
    ExpectReadersAccept(P(set + "8.zip"), c.Password);
    EXPECT_EQ(PythonRead(P(set + "8.zip"), c.Password).size(), count);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, ZipThreadCountTest,
                         ::testing::Values(LevelCase{TZACompressionLevel::clNone, 1048576, ""},
                                           LevelCase{TZACompressionLevel::clFastest, 524288, ""},
                                           LevelCase{TZACompressionLevel::clNormal, 1048576, ""},
                                           LevelCase{TZACompressionLevel::clMax, 1572864, ""},
                                           LevelCase{TZACompressionLevel::clNone, 1048576, "secret"},
                                           LevelCase{TZACompressionLevel::clFastest, 524288, "secret"},
                                           LevelCase{TZACompressionLevel::clNormal, 1048576, "secret"},
                                           LevelCase{TZACompressionLevel::clMax, 1572864, "secret"}),
                         LevelCaseName);

// Small files are read ahead by the workers; one that changes before its
// entry is written goes in with what it holds then, never the earlier copy.
TEST_F(ZipParallelTest, FileChangedAfterAWorkerReadItGoesInAsItIsNow) {
  for (const std::string password : {"", "secret"}) {
    SCOPED_TRACE(password);
    const std::string folder = P("src" + password);
    for (int i = 0; i < 30; ++i) WriteFile(folder + "/f" + std::to_string(10 + i) + ".txt", Words(20000, i));
    const std::string changed = folder + "/f30.txt";
    const std::string newer = Words(20000, 1234);  // the same size
    Tmyclass zip;
    zip.SetFileName(P("c" + password + ".zip"));
    zip.SetThreads(4);
    zip.SetPassword(password);
    zip.OpenArchive();
    zip.SetCompressionLevel(TZACompressionLevel::clNormal);
    bool written = false;
    zip.OnFileProgress = [&](TZABaseArchiver&, const std::string& name, double, TZAProcessOperation,
                             TZAProgressPhase phase, bool&) {
      if (written || phase != TZAProgressPhase::ppEnd || !name.ends_with("/f20.txt")) return;
      WriteFile(changed, newer);
      SetModifyTime(changed, 1600000000);
      written = true;
    };
    zip.Options.StorePath = TZAStorePathMode::spRelativePath;
    zip.SetBaseDir(folder);
    zip.AddFiles("*.txt");
    zip.CloseArchive();
    ASSERT_TRUE(written);
    EXPECT_TRUE(zip.SkippedFiles().empty());
    const auto entries = ByName(PythonRead(P("c" + password + ".zip"), password));
    ASSERT_EQ(entries.size(), 30u);
    EXPECT_EQ(entries.at("f30.txt").DataCrc, CrcOf(newer));
    ExpectReadersAccept(P("c" + password + ".zip"), password);
  }
}

// Among files compressed ahead, one that cannot be read is settled by the
// failure prompt as on one thread: Ignore leaves only it out, Abort leaves
// the archive as it was.
TEST_F(ZipParallelTest, FailurePromptAmongFilesCompressedAhead) {
  for (const TZADialogButton answer : {TZADialogButton::Ignore, TZADialogButton::Abort}) {
    const bool ignore = answer == TZADialogButton::Ignore;
    SCOPED_TRACE(ignore ? "Ignore" : "Abort");
    const std::string folder = P(ignore ? "ignore" : "abort");
    for (int i = 0; i < 20; ++i) WriteFile(folder + "/f" + std::to_string(10 + i) + ".txt", Words(30000, i));
    // Found by the search, gone when its entry starts: it cannot be read.
    // (A link that leads nowhere would be left out without asking.)
    const std::string unreadable = folder + "/f15b.txt";
    WriteFile(unreadable, Words(30000, 99));
    WriteFile(P("first.txt"), "an earlier entry");
    const std::string archive = folder + ".zip";
    {
      Tmyclass zip;
      zip.SetFileName(archive);
      zip.OpenArchive();
      zip.Options.StorePath = TZAStorePathMode::spNoPath;
      zip.AddFiles(P("first.txt"));
      zip.CloseArchive();
    }
    const std::string before = ReadFile(archive);
    Tmyclass zip;
    zip.SetFileName(archive);
    zip.SetThreads(4);
    int asked = 0;
    zip.AskUser = [&](const std::string&, const std::vector<TZADialogButton>&) {
      ++asked;
      return answer;
    };
    zip.OnFileProgress = [&](TZABaseArchiver&, const std::string& name, double, TZAProcessOperation,
                             TZAProgressPhase phase, bool&) {
      if (phase == TZAProgressPhase::ppStart && name == unreadable) unlink(name.c_str());
    };
    zip.OpenArchive();
    zip.SetCompressionLevel(TZACompressionLevel::clFastest);
    zip.Options.StorePath = TZAStorePathMode::spRelativePath;
    zip.SetBaseDir(folder);
    EXPECT_NO_THROW(zip.AddFiles("*.txt"));
    zip.CloseArchive();
    EXPECT_EQ(asked, 1);
    if (ignore) {
      ASSERT_EQ(zip.SkippedFiles().size(), 1u);
      EXPECT_EQ(zip.SkippedFiles()[0].Path, folder + "/f15b.txt");
      const auto entries = ByName(PythonRead(archive));
      EXPECT_EQ(entries.size(), 21u);
      EXPECT_EQ(entries.count("f15b.txt"), 0u);
      EXPECT_EQ(entries.at("f29.txt").DataCrc, FileCrc(folder + "/f29.txt"));
      ExpectReadersAccept(archive);
    } else {
      EXPECT_EQ(ReadFile(archive), before);
    }
  }
}

// Replacing entries in place with several threads: the first entry (so the
// rest of the archive goes through the tail copy) and one in the middle.
TEST_F(ZipParallelTest, UpdateInPlace) {
  for (int i = 0; i < 12; ++i) WriteFile(P("src/f" + std::to_string(10 + i) + ".txt"), Words(50000 + i, i));
  WriteFile(P("src/big.bin"), Words(2500000, 7));
  for (const std::string password : {"", "secret"}) {
    SCOPED_TRACE(password);
    const std::string archive = P("u" + password + ".zip");
    Build(archive, P("src"), TZACompressionLevel::clNormal, password, 4);
    WriteFile(P("src/f10.txt"), Words(777, 1));
    WriteFile(P("src/big.bin"), Words(2600000, 8));
    Build(archive, P("src"), TZACompressionLevel::clNormal, password, 4);
    ExpectReadersAccept(archive, password);
    ExpectContents(archive, P("src"), password, 13);
  }
}

// Several searches in one transaction the caller began (as runs that keep
// versions make them) share the workers that list and compress ahead: the
// same bytes on one, two and eight threads, each search at its own level,
// a file changed after its search offered it goes in as it is at the end,
// and a transaction given up leaves the archive as it was.
TEST_F(ZipParallelTest, SearchesOfOneTransactionShareTheWorkersAheadOfIt) {
  for (int i = 0; i < 16; ++i) {
    WriteFile(P("a/f" + std::to_string(10 + i) + ".txt"), Words(20000 + i, i));
    WriteFile(P("b/g" + std::to_string(10 + i) + ".txt"), Words(30000 + i, 100 + i));
  }
  const std::string newer = Words(20000, 4321);  // the size of a/f10.txt
  auto build = [&](unsigned threads) {
    // Each build starts from the same sources and times.
    WriteFile(P("a/f10.txt"), Words(20000, 0));
    for (const std::string set : {"a", "b"})
      for (const auto& name : ListFolder(P(set))) SetModifyTime(P(set + "/" + name), 1700000000);
    const std::string archive = P("m" + std::to_string(threads) + ".zip");
    Tmyclass zip;
    zip.SetFileName(archive);
    zip.RandomSource = FixedBytes;
    zip.SetThreads(threads);
    zip.OpenArchive();
    zip.Options.StorePath = TZAStorePathMode::spRelativePath;
    zip.BeginUpdate();
    zip.SetCompressionLevel(TZACompressionLevel::clNormal);
    zip.SetBaseDir(P("a"));
    zip.AddFiles("*.txt");
    zip.SetCompressionLevel(TZACompressionLevel::clFastest);
    zip.SetBaseDir(P("b"));
    zip.AddFiles("*.txt");
    WriteFile(P("a/f10.txt"), newer);
    SetModifyTime(P("a/f10.txt"), 1700000000);
    zip.EndUpdate();
    zip.CloseArchive();
    EXPECT_TRUE(zip.SkippedFiles().empty());
    return archive;
  };
  const std::string one = build(1);
  const auto entries = ByName(PythonRead(one));
  ASSERT_EQ(entries.size(), 32u);
  EXPECT_EQ(entries.at("f10.txt").DataCrc, CrcOf(newer));
  EXPECT_EQ(entries.at("g25.txt").DataCrc, FileCrc(P("b/g25.txt")));
  for (const unsigned threads : {2u, 8u}) {
    const std::string archive = build(threads);
    EXPECT_TRUE(ReadFile(archive) == ReadFile(one)) << threads << " threads";
    ExpectReadersAccept(archive);
  }

  // Given up after both searches: nothing of them reaches the archive.
  const std::string before = ReadFile(one);
  Tmyclass zip;
  zip.SetFileName(one);
  zip.SetThreads(4);
  zip.OpenArchive();
  zip.Options.StorePath = TZAStorePathMode::spRelativePath;
  zip.BeginUpdate();
  WriteFile(P("c/new.txt"), Words(40000, 7));
  zip.SetBaseDir(P("c"));
  zip.AddFiles("*.txt");
  zip.SetBaseDir(P("b"));
  zip.AddFiles("*.txt");
  zip.CancelUpdate();
  zip.CloseArchive();
  EXPECT_TRUE(ReadFile(one) == before);
}

// A deep tree, searched while the workers list the folders ahead: the same
// entries as on one thread, with a folder left out by the exclusion mask, a
// dot-folder, empty folders and links that lead back up the tree.
TEST_F(ZipParallelTest, FoldersListedAheadGiveTheEntriesOfOneThread) {
  for (const std::string a : {"A", "B", "C"})
    for (const std::string b : {"x", "y"})
      for (int i = 0; i < 3; ++i) WriteFile(P("tree/" + a + "/" + b + "/f" + std::to_string(i) + ".txt"), a + b);
  WriteFile(P("tree/B/skip/inner/secret.txt"), "excluded");
  WriteFile(P("tree/.config/app.ini"), "dot-folder");
  ASSERT_EQ(mkdir(P("tree/C/empty").c_str(), 0755), 0);
  ASSERT_EQ(symlink(P("tree").c_str(), P("tree/A/x/top").c_str()), 0);
  ASSERT_EQ(symlink("..", P("tree/C/y/up").c_str()), 0);
  auto names = [&](unsigned threads) {
    Tmyclass zip;
    zip.SetFileName(P("t" + std::to_string(threads) + ".zip"));
    zip.SetThreads(threads);
    zip.OpenArchive();
    zip.Options.StorePath = TZAStorePathMode::spRelativePath;
    zip.SetBaseDir(P("tree"));
    zip.AddFiles("*", arkwell::archive::kBackupSearchAttr, "*/skip/*");
    zip.CloseArchive();
    std::vector<std::string> out;
    for (const PyEntry& e : PythonRead(P("t" + std::to_string(threads) + ".zip"))) out.push_back(e.Name);
    return out;
  };
  const std::vector<std::string> one = names(1);
  EXPECT_EQ(one.size(), 3u * 2 * 3 + 3 * 2 + 3 + 1 + 2);  // files, their folders, A B C, C/empty, .config and its file
  for (const std::string& name : one) EXPECT_EQ(name.find("skip"), std::string::npos) << name;
  EXPECT_EQ(names(2), one);
  EXPECT_EQ(names(4), one);
}

// The search may take the folders offered in another order, or not at all
// (a link already entered, an excluded folder): every listing is still the
// folder's own, and nothing offered is left waiting.
TEST_F(ZipParallelTest, FolderListingsTakenOutOfOrderOrNeverAreTheFoldersOwn) {
  std::vector<std::string> folders;
  for (int i = 0; i < 6; ++i) {
    folders.push_back(P("d" + std::to_string(i)) + "/");
    for (int j = 0; j <= i; ++j) WriteFile(P("d" + std::to_string(i) + "/f" + std::to_string(j)), "x");
  }
  auto namesOf = [](const std::vector<TListed>& items) {
    std::vector<std::string> out;
    for (const TListed& item : items) out.push_back(item.Name);
    return out;
  };
  TZAWorkerPool pool(2);
  {
    TZAFolderPrefetch listings(&pool, 2);
    listings.Offer(folders);
    for (const int i : {3, 0, 5, 1}) {
      int error = -1;
      const auto items = listings.Take(folders[i], error);
      EXPECT_EQ(error, 0);
      EXPECT_EQ(items.size(), static_cast<size_t>(i + 1)) << folders[i];
      int again = -1;
      EXPECT_EQ(namesOf(items), namesOf(arkwell::archive::ListFolder(folders[i], again)));
    }
    int error = 0;
    EXPECT_TRUE(listings.Take(P("missing/"), error).empty());
    EXPECT_EQ(error, ENOENT);
    listings.Forget(folders);  // d2 and d4 were never taken
  }
  // One thread: nothing is listed ahead, the search lists each folder itself.
  TZAWorkerPool single(1);
  TZAFolderPrefetch alone(&single, 2);
  alone.Offer(folders);
  int error = -1;
  EXPECT_EQ(alone.Take(folders[4], error).size(), 5u);
}

// The walk ahead goes on into subfolders by itself, in the search's order:
// the search, taking every folder depth first without offering more than the
// top ones, gets each folder's own listing, never one the walk was told it
// does not enter, and a link back up the tree is not walked round and round.
TEST_F(ZipParallelTest, WalkAheadListsTheTreeTheSearchEnters) {
  std::vector<std::string> top;
  for (int i = 0; i < 4; ++i) {
    const std::string d = P("root/d" + std::to_string(i));
    top.push_back(d + "/");
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k <= j; ++k) WriteFile(d + "/e" + std::to_string(j) + "/g/f" + std::to_string(k), "x");
    WriteFile(d + "/skip/inner/f", "x");
  }
  ASSERT_EQ(symlink(P("root").c_str(), P("root/d1/e0/up").c_str()), 0);
  std::mutex asked;
  std::vector<std::string> askedAbout;
  auto enters = [&](const std::string& folder) {
    std::lock_guard<std::mutex> guard(asked);
    askedAbout.push_back(folder);
    return !folder.ends_with("/skip/");
  };
  auto namesOf = [](const std::vector<TListed>& items) {
    std::vector<std::string> out;
    for (const TListed& item : items) out.push_back(item.Name);
    return out;
  };
  for (const size_t limit : {size_t{1}, size_t{64}}) {
    SCOPED_TRACE(limit);
    askedAbout.clear();
    TZAWorkerPool pool(2);
    size_t taken = 0;
    {
      TZAFolderPrefetch listings(&pool, limit, enters);
      // The search as it goes: depth first, by name, skipping what it does
      // not enter and the link it has been through already.
      std::function<void(const std::string&)> enter = [&](const std::string& folder) {
        int error = -1;
        const std::vector<TListed> items = listings.Take(folder, error);
        ++taken;
        EXPECT_EQ(error, 0) << folder;
        int again = -1;
        EXPECT_EQ(namesOf(items), namesOf(arkwell::archive::ListFolder(folder, again))) << folder;
        std::vector<std::string> subs;
        for (const TListed& item : items)
          if (item.IsFolder && item.Name != "skip" && item.Name != "up") subs.push_back(folder + item.Name + "/");
        for (const std::string& sub : subs) enter(sub);
        listings.Forget(subs);
      };
      listings.Offer(top);
      for (const std::string& folder : top) enter(folder);
      listings.Forget(top);
    }
    EXPECT_EQ(taken, 4u * (1 + 3 * 2));
    std::lock_guard<std::mutex> guard(asked);
    for (const std::string& folder : askedAbout) {
      EXPECT_EQ(folder.find("/skip/inner/"), std::string::npos) << folder;
      EXPECT_EQ(folder.find("/up/d1/e0/up/"), std::string::npos) << folder;
    }
  }
}

// The archive is put on the disk in the background while it is written. A
// flush that failed there fails the final one as well (the system tells such
// an error to one flush only), and a file written across many steps, moved
// from one object to another on the way, reads back whole after Sync.
TEST_F(ZipParallelTest, ArchiveFlushedInTheBackgroundWhileWritten) {
  {
    arkwell::archive::TZADataFlusher broken(-1);  // no such descriptor: every flush fails
    EXPECT_EQ(broken.Finish(), 0);
    broken.Request();
    EXPECT_EQ(broken.Finish(), EBADF);
    EXPECT_EQ(broken.Finish(), EBADF);
  }
  std::string expected;
  {
    int error = 0;
    arkwell::archive::TZAFile first = arkwell::archive::TZAFile::Open(P("flushed.bin"), O_RDWR | O_CREAT, error);
    ASSERT_EQ(error, 0);
    first.SetEarlyWriteback(true);
    std::mt19937 random(7);
    std::string piece(1 << 20, '\0');
    auto write = [&](arkwell::archive::TZAFile& into, int pieces) {
      for (int i = 0; i < pieces; ++i) {
        for (char& c : piece) c = static_cast<char>(random());
        ASSERT_EQ(into.Write(piece.data(), piece.size()), piece.size());
        expected += piece;
      }
    };
    write(first, 20);
    arkwell::archive::TZAFile file = std::move(first);
    write(file, 28);
    EXPECT_NO_THROW(file.Sync());
  }
  EXPECT_TRUE(ReadFile(P("flushed.bin")) == expected);
}

// Files looked up through the folder of the last one: the folder changes,
// a missing folder, a link to a folder, each gives what the full path gives.
TEST_F(ZipParallelTest, FolderHandleFindsWhatTheFullPathFinds) {
  WriteFile(P("one/a.txt"), "a");
  WriteFile(P("two/b.txt"), "bb");
  ASSERT_EQ(symlink(P("two").c_str(), P("link").c_str()), 0);
  arkwell::archive::TZAFolderHandle folder;
  for (const std::string name : {"one/a.txt", "two/b.txt", "two/none", "one/a.txt", "gone/a.txt", "link/b.txt"}) {
    SCOPED_TRACE(name);
    struct stat viaFolder {}, viaPath {};
    const int expected = ::stat(P(name).c_str(), &viaPath);
    const int rc = folder.Stat(P(name), viaFolder);
    const int error = errno;
    ASSERT_EQ(rc, expected);
    if (rc == 0) {
      EXPECT_EQ(viaFolder.st_ino, viaPath.st_ino);
      const int fd = folder.Open(P(name), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      char c = 0;
      EXPECT_EQ(read(fd, &c, 1), 1);
      EXPECT_EQ(c, name.starts_with("one") ? 'a' : 'b');
      close(fd);
    } else {
      EXPECT_EQ(error, ENOENT);
      EXPECT_LT(folder.Open(P(name), O_RDONLY | O_CLOEXEC), 0);
    }
  }
}

// The ahead budget counts what a job holds: text compressed ahead gives
// back most of its file's share, noise that does not compress keeps all of
// it, so memory stays bounded whatever the data.
TEST_F(ZipParallelTest, AheadBudgetCountsTheOutputKept) {
  constexpr size_t kSize = 160 * 1024;
  constexpr size_t kBudget = 1024 * 1024;
  std::mt19937 rng(7);
  std::string noise(kSize, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  std::string text;
  while (text.size() < kSize) text += "backup " + std::to_string(rng() % 1000) + "\n";
  text.resize(kSize);
  for (const bool compressible : {true, false}) {
    SCOPED_TRACE(compressible ? "text" : "noise");
    TZAWorkerPool pool(2);
    arkwell::archive::TZAEntryAhead ahead(pool, kBudget, 1024);
    std::vector<std::string> offered;
    auto offerWhileRoom = [&] {
      size_t added = 0;
      while (ahead.HasRoom(kSize)) {
        const std::string path = P((compressible ? "t" : "n") + std::to_string(offered.size()));
        WriteFile(path, compressible ? text : noise);
        ahead.Offer(path, 6, kSize, true);
        offered.push_back(path);
        ++added;
      }
      return added;
    };
    ASSERT_EQ(offerWhileRoom(), kBudget / kSize);
    // Taking the first and the third waits for the first four (handed over
    // in pairs); two files' shares are freed by the taking alone.
    for (const size_t i : {0u, 2u}) {
      const auto job = ahead.Take(offered[i], 6);
      ASSERT_NE(job, nullptr);
      EXPECT_TRUE(job->Usable);
    }
    const size_t more = offerWhileRoom();
    if (compressible)
      EXPECT_GE(more, 4u);
    else
      EXPECT_EQ(more, 2u);
    for (size_t i = 0; i < offered.size(); ++i) {
      if (i == 0 || i == 2) continue;
      const auto job = ahead.Take(offered[i], 6);
      ASSERT_NE(job, nullptr) << offered[i];
      EXPECT_TRUE(job->Usable) << offered[i];
      EXPECT_EQ(job->Block.InputSize, kSize);
    }
    EXPECT_TRUE(ahead.HasRoom(kBudget));
  }
}

}  // namespace
