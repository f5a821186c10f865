// Images read by independent programs: xorriso, isoinfo (genisoimage),
// bsdtar (libarchive), 7z and udfinfo (udftools). Names, sizes and the
// extracted bytes of every file must come back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "disc/disc_burner.h"
#include "disc_test_support.h"

namespace arkwell::disc {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::RunProgram;
using test::TProcessResult;
using test::TTempDir;

// Skips the current test with a message when test::HaveProgram reports the named program missing.
// Because GTEST_SKIP returns from the enclosing function, it has to sit directly in a test body,
// as every use here does.
#define REQUIRE_PEER(name) \
  if (!test::HaveProgram(name)) GTEST_SKIP() << name << " is not installed"

// Plain substring search, used to find expected fragments anywhere in a peer program's combined
// output.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Fixture whose files_ maps each source's base name to the bytes written for it. The extraction
// checks compare against that map, so every file put on an image must go through Source.
class PeerTest : public ::testing::Test {
 protected:
  // Writes a source file under its own folder so that equal names can coexist.
  std::string Source(const std::string& name, std::size_t size) {
    // The folder index is the number of files recorded so far, so each call gets a new src<N>
    // folder. Two sources may then share a base name on disk.
    const std::string folder = dir_ / ("src" + std::to_string(files_.size()));
    ::mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/" + name;
    files_[name] = test::PatternBytes(size, static_cast<std::uint32_t>(files_.size() + 11));
    test::WriteFile(path, files_[name]);
    return path;
  }
  // Runs the image-building program given by test::IsoTool(), putting it ahead of the caller's
  // arguments: options, then the image path, then the sources. A non-zero exit is a non-fatal
  // failure, so the checks that follow still run and report.
  std::string Tool(std::vector<std::string> args) {
    args.insert(args.begin(), test::IsoTool());
    const TProcessResult r = RunProgram(args);
    EXPECT_EQ(r.ExitStatus, 0) << r.Output;
    return r.Output;
  }
  // Extracts with a command into a fresh folder; returns the folder.
  std::string Extract(const std::vector<std::string>& command, const std::string& label) {
    // The output folder is named after the label, so two extractions in one test need different
    // labels or they write into the same folder.
    const std::string out = dir_ / ("out-" + label);
    std::filesystem::create_directories(out);
    std::vector<std::string> argv = command;
    for (std::string& a : argv) {
      // Only the first "{out}" in each argument is replaced; 5 is the placeholder's length.
      // Matching inside an argument is what lets 7z's glued "-o{out}" work as well as a separate
      // "{out}".
      const std::size_t at = a.find("{out}");
      if (at != std::string::npos) a.replace(at, 5, out);
    }
    const TProcessResult r = RunProgram(argv);
    // A failed extraction is recorded but the folder is still returned, so the per-file
    // comparisons also report what is missing.
    EXPECT_EQ(r.ExitStatus, 0) << label << ": " << r.Output;
    return out;
  }
  // Every source file is in `folder` under `name_of(file)` with its bytes.
  void ExpectAllExtracted(const std::string& folder, bool joliet_names, const std::string& label) {
    // Counts regular files at any depth. A stray extra file, or a file placed in a subfolder
    // instead of the top, makes the count differ from files_.size().
    std::size_t found = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) ++found;
    EXPECT_EQ(found, files_.size()) << label;
    for (const auto& [name, bytes] : files_) {
      std::string stored = name;
      // Without Joliet, readers show the primary names, expected here as the ASCII upper-case
      // form: "MyTask.zip" is looked for as "MYTASK.ZIP" directly in the folder.
      if (!joliet_names)
        for (char& c : stored) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(test::ReadFile(folder + "/" + stored), bytes) << label << ": " << stored;
    }
  }

  TTempDir dir_;
  std::map<std::string, Bytes> files_;
};

TEST_F(PeerTest, TheProgramsKindOfImageIsReadByEveryPeer) {
  REQUIRE_PEER("xorriso");
  REQUIRE_PEER("isoinfo");
  REQUIRE_PEER("bsdtar");
  REQUIRE_PEER("7z");
  const std::string image = dir_ / "disc.iso";
  // Three sources cover a multi-sector file (300000 bytes, so 147 sectors), a tiny one and an
  // empty one.
  Tool({image, Source("MyTask.zip", 300000), Source("ab.txt", 3), Source("empty.dat", 0)});
  EXPECT_EQ(std::filesystem::file_size(image), 320u * 2048);  // 150 + 147 + 2 rounded up

  const TProcessResult info = RunProgram({"isoinfo", "-d", "-i", image});
  // The volume size isoinfo reads from the descriptor must agree with the file size checked just
  // above.
  EXPECT_TRUE(Contains(info.Output, "Volume size is: 320")) << info.Output;
  EXPECT_TRUE(Contains(info.Output, "Joliet with UCS level 1 found")) << info.Output;
  EXPECT_TRUE(Contains(info.Output, "Logical block size is: 2048")) << info.Output;

  const TProcessResult iso = RunProgram({"isoinfo", "-l", "-i", image});
  EXPECT_TRUE(Contains(iso.Output, "300000")) << iso.Output;
  // The bracketed number in isoinfo's listing is the extent. The large file's data starts at
  // sector 150, and the empty file shows extent 0.
  EXPECT_TRUE(Contains(iso.Output, "[    150 00]  MYTASK.ZIP")) << iso.Output;
  EXPECT_TRUE(Contains(iso.Output, "[      0 00]  EMPTY.DAT")) << iso.Output;
  EXPECT_TRUE(Contains(iso.Output, "  AB.TXT")) << iso.Output;
  const TProcessResult joliet = RunProgram({"isoinfo", "-J", "-l", "-i", image});
  EXPECT_TRUE(Contains(joliet.Output, "  MyTask.zip")) << joliet.Output;
  EXPECT_TRUE(Contains(joliet.Output, "  ab.txt")) << joliet.Output;
  EXPECT_TRUE(Contains(joliet.Output, "  empty.dat")) << joliet.Output;
  // isoinfo -x writes the file found under the Joliet path to standard output, so the raw output
  // is compared byte for byte.
  const TProcessResult cat = RunProgram({"isoinfo", "-J", "-i", image, "-x", "/ab.txt"});
  EXPECT_EQ(Bytes(cat.Output.begin(), cat.Output.end()), files_["ab.txt"]);

  // With -abort_on FAILURE and -return_with SORRY 32, xorriso exits non-zero once it has reported
  // a problem of SORRY severity or worse. An exit status of 0 therefore means it read the image
  // without complaint.
  const TProcessResult listing = RunProgram({"xorriso", "-abort_on", "FAILURE", "-return_with",
                                             "SORRY", "32", "-indev", image, "-ls", "/"});
  EXPECT_EQ(listing.ExitStatus, 0) << listing.Output;
  EXPECT_TRUE(Contains(listing.Output, "'MyTask.zip'")) << listing.Output;
  EXPECT_TRUE(Contains(listing.Output, "'ab.txt'")) << listing.Output;
  EXPECT_TRUE(Contains(listing.Output, "'empty.dat'")) << listing.Output;
  // -osirrox on is what permits xorriso to copy files out of the image with -extract.
  ExpectAllExtracted(Extract({"xorriso", "-abort_on", "FAILURE", "-return_with", "SORRY", "32",
                              "-osirrox", "on", "-indev", image, "-extract", "/", "{out}"},
                             "xorriso"),
                     true, "xorriso");
  ExpectAllExtracted(Extract({"bsdtar", "-xf", image, "-C", "{out}"}, "bsdtar"), true, "bsdtar");
  ExpectAllExtracted(Extract({"7z", "x", "-y", "-o{out}", image}, "7z"), true, "7z");
}

TEST_F(PeerTest, WithoutJolietReadersSeeTheUpperCasedShortNames) {
  REQUIRE_PEER("isoinfo");
  REQUIRE_PEER("bsdtar");
  REQUIRE_PEER("7z");
  const std::string image = dir_ / "plain.iso";
  // --no-joliet leaves only the primary volume, so both extractors must fall back to the
  // upper-cased short names.
  Tool({"--no-joliet", image, Source("MyTask.zip", 5000), Source("ab.txt", 3)});
  const TProcessResult info = RunProgram({"isoinfo", "-d", "-i", image});
  EXPECT_TRUE(Contains(info.Output, "NO Joliet present")) << info.Output;
  ExpectAllExtracted(Extract({"bsdtar", "-xf", image, "-C", "{out}"}, "bsdtar"), false, "bsdtar");
  ExpectAllExtracted(Extract({"7z", "x", "-y", "-o{out}", image}, "7z"), false, "7z");
}

TEST_F(PeerTest, ADirectoryInTwoSectorsIsReadWhole) {
  REQUIRE_PEER("xorriso");
  REQUIRE_PEER("bsdtar");
  std::vector<std::string> args = {dir_ / "many.iso"};
  // Sixty records do not fit the root directory's first sector, so readers must follow the
  // directory into its second one. Sizes 50 to 109 make every file's content length distinct.
  for (int i = 0; i < 60; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file%04d.dat", i);
    args.push_back(Source(name, 50 + i));
  }
  Tool(args);
  ExpectAllExtracted(Extract({"bsdtar", "-xf", args[0], "-C", "{out}"}, "bsdtar"), true, "bsdtar");
  ExpectAllExtracted(
      Extract({"xorriso", "-osirrox", "on", "-indev", args[0], "-extract", "/", "{out}"},
              "xorriso"),
      true, "xorriso");
  const TProcessResult iso = RunProgram({"isoinfo", "-l", "-i", args[0]});
  // The last file written, seen in isoinfo's primary listing under its upper-cased name.
  EXPECT_TRUE(Contains(iso.Output, "FILE0059.DAT")) << iso.Output;
}

TEST_F(PeerTest, TheUdfBridgeIsReadByUdfReaders) {
  REQUIRE_PEER("udfinfo");
  REQUIRE_PEER("7z");
  const std::string image = dir_ / "udf.iso";
  // 120 + 4 = 124 characters, longer than the Joliet limit but allowed in a UDF identifier.
  const std::string long_name = std::string(120, 'u') + ".zip";
  Tool({"--udf", "--volume-id", "Backup 2026", image, Source("MyTask.zip", 70000),
        Source("ab.txt", 3), Source("empty.dat", 0), Source(long_name, 100)});
  const TProcessResult info = RunProgram({"udfinfo", image});
  EXPECT_EQ(info.ExitStatus, 0) << info.Output;
  EXPECT_TRUE(Contains(info.Output, "label=Backup 2026")) << info.Output;
  // Four files and, as the only directory, the root.
  EXPECT_TRUE(Contains(info.Output, "numfiles=4")) << info.Output;
  EXPECT_TRUE(Contains(info.Output, "numdirs=1")) << info.Output;
  EXPECT_TRUE(Contains(info.Output, "integrity=closed")) << info.Output;
  EXPECT_TRUE(Contains(info.Output, "udfrev=1.50")) << info.Output;
  EXPECT_TRUE(Contains(info.Output, "impid=*Arkwell UDF")) << info.Output;
  // 7z with the UDF handler: names come from the UDF identifiers, so the
  // 124-character name is whole there although Joliet had to cut it.
  ExpectAllExtracted(Extract({"7z", "x", "-tudf", "-y", "-o{out}", image}, "7z-udf"), true,
                     "7z udf");
  // The ISO side of the same image: Joliet holds the long name cut to 103.
  const std::string iso_side = Extract({"bsdtar", "-xf", image, "-C", "{out}"}, "bsdtar-iso");
  // 99 + 4 = 103 characters: the stem is shortened and ".zip" is kept.
  const std::string cut = std::string(99, 'u') + ".zip";
  EXPECT_EQ(test::ReadFile(iso_side + "/" + cut), files_[long_name]);
  EXPECT_EQ(test::ReadFile(iso_side + "/MyTask.zip"), files_["MyTask.zip"]);
}

TEST_F(PeerTest, BootAndEnhancedVolumesAreRecognised) {
  REQUIRE_PEER("xorriso");
  REQUIRE_PEER("isoinfo");
  const std::string boot = dir_ / "boot.img";
  // A 2048-byte boot image is 4 of El Torito's 512-byte load sectors, which is the last column
  // expected in xorriso's report below.
  test::WriteFile(boot, test::PatternBytes(2048, 99));
  const std::string image = dir_ / "boot.iso";
  Tool({"--iso1999", "--boot-image", boot, image, Source("MyTask.zip", 4000)});
  const TProcessResult torito =
      RunProgram({"xorriso", "-indev", image, "-report_el_torito", "plain"});
  EXPECT_TRUE(
      Contains(torito.Output, "El Torito boot img :   1  BIOS  y   none  0x0000  0x00      4"))
      << torito.Output;
  const TProcessResult info = RunProgram({"isoinfo", "-d", "-i", image});
  EXPECT_TRUE(Contains(info.Output, "El Torito VD version 1 found")) << info.Output;
  const TProcessResult iso = RunProgram({"isoinfo", "-l", "-i", image});
  // isoinfo -l is run without -J, yet the name must still appear with its original case.
  EXPECT_TRUE(Contains(iso.Output, "  MyTask.zip")) << "long name with its case: " << iso.Output;
}

TEST_F(PeerTest, FoldersBuiltWithTheLibraryAreReadWithTheirPaths) {
  REQUIRE_PEER("xorriso");
  REQUIRE_PEER("bsdtar");
  // Paths given to the library use backslashes, with "\\" as the root. PrepareImage must come
  // after all insertions and before the image is written.
  tmycd burner;
  burner.InsertFolder("\\", "Documents");
  burner.InsertFolder("\\Documents", "Отчёты");
  burner.InsertFolder("\\", "Archive");
  burner.InsertFile("\\Documents\\Отчёты", Source("year.xlsx", 9000));
  // 2049 bytes is one byte over a sector, so the file needs two sectors.
  burner.InsertFile("\\Archive", Source("old.zip", 2049));
  burner.InsertFile("\\", Source("top.txt", 5));
  burner.PrepareImage();
  const std::string image = dir_ / "tree.iso";
  ASSERT_TRUE(test::WriteImage(burner, image));
  // bsdtar recreates the nested folders, so files are looked up under their full paths, including
  // the Cyrillic folder name.
  const std::string out = Extract({"bsdtar", "-xf", image, "-C", "{out}"}, "bsdtar");
  EXPECT_EQ(test::ReadFile(out + "/Documents/Отчёты/year.xlsx"), files_["year.xlsx"]);
  EXPECT_EQ(test::ReadFile(out + "/Archive/old.zip"), files_["old.zip"]);
  EXPECT_EQ(test::ReadFile(out + "/top.txt"), files_["top.txt"]);
  const TProcessResult find =
      RunProgram({"xorriso", "-abort_on", "FAILURE", "-return_with", "SORRY", "32", "-indev", image,
                  "-find", "/", "-type", "f"});
  EXPECT_EQ(find.ExitStatus, 0) << find.Output;
  EXPECT_TRUE(Contains(find.Output, "'/Documents/Отчёты/year.xlsx'")) << find.Output;
}

TEST_F(PeerTest, AFileOverFourGibibytesIsListedWithItsFullSize) {
  REQUIRE_PEER("isoinfo");
  REQUIRE_PEER("xorriso");
  // A sparse source and a sparse image: only the metadata is real data.
  const std::string source = dir_ / "huge.bin";
  test::WriteFile(source, {});
  // Exceeds the 32-bit data length that a single directory record can hold, so the full size is
  // only right if the reader joins what the image records.
  const std::uint64_t size = 0x100000000ull + 123456;
  // truncate makes a sparse file of the full size without writing its contents.
  ASSERT_EQ(::truncate(source.c_str(), static_cast<off_t>(size)), 0);
  tmycd burner;
  ASSERT_EQ(burner.InsertFile("\\", source).Outcome, TInsertOutcome::Entry);
  burner.PrepareImage();
  const std::string image = dir_ / "huge.iso";
  // Only the metadata is written. The truncate below extends the file to the volume's full length,
  // so the data area reads back as zeros.
  test::WriteFile(image, burner.Image().BuildMetadataBuffer({}));
  // The sector count is cast to off_t before the multiplication, so the byte count of an image
  // over 4 GiB is computed in 64 bits.
  ASSERT_EQ(::truncate(image.c_str(), static_cast<off_t>(burner.TotalSectors()) * 2048), 0);
  const TProcessResult listing = RunProgram({"xorriso", "-indev", image, "-lsl", "/"});
  EXPECT_TRUE(Contains(listing.Output, std::to_string(size))) << listing.Output;
  const TProcessResult joliet = RunProgram({"isoinfo", "-J", "-l", "-i", image});
  EXPECT_TRUE(Contains(joliet.Output, "huge.bin")) << joliet.Output;
}

}  // namespace
}  // namespace arkwell::disc
