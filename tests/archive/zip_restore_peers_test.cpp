// Archives written by common tools and by this program's writer come back
// byte for byte with their times, through arkwell-zip extract (every
// deflate stream inflated by the reading side's own inflater); the reader's
// listing agrees with Python's zipfile. Among them AES entries: AE-2 from
// 7-Zip and from this program's writer, AE-1 and 128-bit keys from bsdtar.

#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "archive/zip_reader.h"
#include "restore_test_support.h"

namespace {

using arkwell::archive::TZipEntry;
using arkwell::archive::TZipEntryKind;
using arkwell::archive::TZipReader;

struct PeerCase {
  const char* Name;
  // Run in the test's folder; makes a.zip of the folder "src".
  const char* Make;
  const char* Password;  // "" for none
  // Where the tree lies in the archive: "" for the top, "full" for the
  // source folder's full path (as a backup stores folders).
  const char* Under;
  int TimeSlack;  // DOS times alone keep even seconds
};

const PeerCase kPeers[] = {
    {"InfoZipWithPassword", "cd src && zip -q -r -P 'тайна 1' ../a.zip .", "тайна 1", "", 0},
    // Written to a pipe, the archive cannot be gone back over: each entry
    // ends with a data descriptor.
    {"InfoZipStreamed", "cd src && zip -q -r - . | cat > ../a.zip", "", "", 0},
    {"SevenZip", "cd src && 7z a -tzip -bd -bso0 -bsp0 ../a.zip .", "", "", 0},
    {"SevenZipAes256", "cd src && 7z a -tzip -mem=AES256 '-psecret 3' -bd -bso0 -bsp0 ../a.zip .", "secret 3", "", 0},
    // AE-1 (the CRC-32 kept) for all but the smallest files, which get AE-2.
    {"BsdtarAes128", "cd src && bsdtar -a -cf ../a.zip --options zip:encryption=aes128 --passphrase 'тайна 4' .",
     "тайна 4", "", 0},
    {"PythonZip64WithComment",
     "/usr/bin/python3 -c \"\n"
     "import os, zipfile\n"
     "with zipfile.ZipFile('a.zip', 'w', zipfile.ZIP_DEFLATED, allowZip64=True) as z:\n"
     "    z.comment = 'a comment on the archive'.encode()\n"
     "    for top, dirs, files in os.walk('src'):\n"
     "        for d in dirs:\n"
     "            p = os.path.join(top, d)\n"
     "            z.write(p, os.path.relpath(p, 'src'))\n"
     "        for f in files:\n"
     "            p = os.path.join(top, f)\n"
     "            info = zipfile.ZipInfo.from_file(p, os.path.relpath(p, 'src'))\n"
     "            info.compress_type = zipfile.ZIP_DEFLATED\n"
     "            with open(p, 'rb') as src, z.open(info, 'w', force_zip64=True) as out:\n"
     "                out.write(src.read())\n"
     "\"",
     "", "", 1},
    {"Bsdtar", "cd src && bsdtar -a -cf ../a.zip .", "", "", 0},
    {"ArkwellWithPassword", "ARKWELL_ZIP_PASSWORD='тайна 2' \"$TOOL\" --level normal a.zip \"$PWD/src\"", "тайна 2",
     "full", 1},
    {"ArkwellAes256", "ARKWELL_ZIP_PASSWORD='тайна 5' \"$TOOL\" --level normal --encryption aes256 a.zip \"$PWD/src\"",
     "тайна 5", "full", 1},
    {"ArkwellAes256Fastest",
     "ARKWELL_ZIP_PASSWORD='тайна 6' \"$TOOL\" --level fastest --encryption aes256 a.zip \"$PWD/src\"", "тайна 6",
     "full", 1},
    {"ArkwellStored", "\"$TOOL\" --level none a.zip \"$PWD/src\"", "", "full", 1},
};

void PrintTo(const PeerCase& peer, std::ostream* out) { *out << peer.Name; }

struct ListedEntry {
  uint64_t Size = 0;
  uint64_t CompressedSize = 0;
  uint32_t Crc = 0;
  bool Encrypted = false;
};

// The directory as Python's zipfile reads it, without the data: a name
// without the UTF-8 flag is the bytes as stored when a Unix tool made it,
// else CP866.
std::map<std::string, ListedEntry> PythonListing(const std::string& archive) {
  static const char* const kLister = R"PY(
import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    raw = i.filename.encode('utf-8') if i.flag_bits & 0x800 else i.orig_filename.encode('cp437')
    if not i.flag_bits & 0x800 and i.create_system != 3:
        raw = raw.decode('cp866').encode('utf-8')
    print(raw.hex(), i.file_size, i.compress_size, i.CRC, i.flag_bits & 1)
)PY";
  const CommandResult r = RunCommand("/usr/bin/python3 -c " + Quote(kLister) + " " + Quote(archive));
  EXPECT_EQ(r.Status, 0) << r.Output;
  std::map<std::string, ListedEntry> entries;
  std::istringstream lines(r.Output);
  std::string hex;
  ListedEntry e;
  int encrypted = 0;
  while (lines >> hex >> e.Size >> e.CompressedSize >> e.Crc >> encrypted) {
    std::string name;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) name.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    e.Encrypted = encrypted != 0;
    entries[name] = e;
  }
  return entries;
}

class ZipRestorePeersTest : public RestoreTestFolder, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(ZipRestorePeersTest, ExtractsByteIdenticalWithTimes) {
  const PeerCase& peer = GetParam();
  MakeSourceTree(P("src"));
  const CommandResult made =
      RunCommand("cd " + Quote(Root) + " && TOOL=" + Quote(ARKWELL_ZIP_TOOL) + " && " + peer.Make);
  ASSERT_EQ(made.Status, 0) << made.Output;

  WriteFile(P("pw.txt"), std::string(peer.Password) + "\n");
  const CommandResult r = Tool("extract --password-file pw.txt -d out a.zip");
  ASSERT_EQ(r.Status, 0) << r.Output;
  const std::string under = std::string(peer.Under) == "full" ? P("out") + P("src") : P("out");
  ExpectSameTree(P("src"), under, peer.TimeSlack);

  // The listing: every entry as Python's zipfile reads it.
  const TZipReader archive(P("a.zip"));
  const auto expected = PythonListing(P("a.zip"));
  ASSERT_EQ(archive.Entries().size(), expected.size());
  for (const TZipEntry& entry : archive.Entries()) {
    ASSERT_EQ(expected.count(entry.Name), 1u) << entry.Name;
    const ListedEntry& py = expected.at(entry.Name);
    EXPECT_EQ(entry.Size, py.Size) << entry.Name;
    EXPECT_EQ(entry.CompressedSize, py.CompressedSize) << entry.Name;
    EXPECT_EQ(entry.Crc32, py.Crc) << entry.Name;
    EXPECT_EQ(entry.Encrypted, py.Encrypted) << entry.Name;
  }
  // The AES cases hold what they claim: every file with data an AES entry
  // of the strength asked for; bsdtar's of both forms.
  const std::string name = peer.Name;
  if (name.find("Aes") != std::string::npos) {
    std::set<uint16_t> forms;
    for (const TZipEntry& entry : archive.Entries()) {
      if (entry.Kind != TZipEntryKind::File || entry.Size == 0) continue;
      EXPECT_EQ(entry.Method, 99) << entry.Name;
      EXPECT_EQ(entry.AesStrength, name.find("Aes128") != std::string::npos ? 1 : 3) << entry.Name;
      forms.insert(entry.AesVersion);
    }
    EXPECT_EQ(forms, (name.find("Bsdtar") == 0 ? std::set<uint16_t>{1, 2} : std::set<uint16_t>{2}));
  }
  if (name == "PythonZip64WithComment") {
    EXPECT_EQ(archive.Comment(), "a comment on the archive");
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, ZipRestorePeersTest, ::testing::ValuesIn(kPeers),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
