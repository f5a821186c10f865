/*
 * Sets the time zone to a fixed rule with summer time for each test and puts back the caller's TZ
 * afterwards. It builds a source tree whose file times are computed in that zone, runs the tool
 * from the test folder, and compares two trees by names, types, bytes and times. SetUp must run
 * before MakeSourceTree, since LocalTime goes through mktime and so depends on the zone that SetUp
 * installs.
 */
#include "restore_test_support.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Local time in the test zone, as seconds since 1970.
int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  // tm_isdst of -1 lets mktime decide from the zone's rule whether summer time applies, so a July
  // time is taken as UTC+2 and a January one as UTC+1.
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return mktime(&t);
}

}  // namespace

void RestoreTestFolder::SetUp() {
  ZipTestFolder::SetUp();
  // Whether TZ was set at all is kept apart from its value, so TearDown can unset a variable that
  // was absent rather than leave it empty.
  if (const char* zone = std::getenv("TZ")) {
    HadZone = true;
    SavedZone = zone;
  }
  setenv("TZ", kRestoreTestZone, 1);
  // tzset makes mktime take up the new TZ at once.
  tzset();
}

void RestoreTestFolder::TearDown() {
  if (HadZone)
    setenv("TZ", SavedZone.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  ZipTestFolder::TearDown();
}

void RestoreTestFolder::MakeSourceTree(const std::string& folder) {
  WriteFile(folder + "/docs/report.txt", "quarterly report\nline two\n");
  WriteFile(folder + "/docs/Привет мир.txt", "текст в UTF-8\n");
  std::string binary;
  for (int i = 0; binary.size() < 300000; ++i) binary += "record " + std::to_string(i * 7919 % 10007) + ";";
  WriteFile(folder + "/docs/data.bin", binary);
  std::string large(3 << 20, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < large.size(); ++i) {
    // This wraps modulo 2^32. Two bytes of every three are one of 32 characters from 'a' upward,
    // and every third byte is the state's top byte, so the file compresses only partly.
    x = x * 1103515245 + 12345;
    large[i] = static_cast<char>(i % 3 ? 'a' + (x >> 27) : x >> 24);
  }
  WriteFile(folder + "/large/big.dat", large);
  WriteFile(folder + "/empty.txt", "");
  WriteFile(folder + "/Makefile", "all:\n\ttrue\n");
  WriteFile(folder + "/.config/app/.settings", "key=value\n");
  MakeDirs(folder + "/empty-folder");
  SetModifyTime(folder + "/docs/report.txt", LocalTime(2021, 7, 15, 13, 45, 21));
  SetModifyTime(folder + "/docs/Привет мир.txt", LocalTime(2020, 1, 2, 3, 4, 6));
  SetModifyTime(folder + "/docs/data.bin", LocalTime(2019, 12, 31, 23, 59, 59));
  SetModifyTime(folder + "/large/big.dat", LocalTime(2022, 6, 1, 0, 0, 1));
  // This time is half an hour before that day's spring change to summer time. The Makefile's time
  // falls on the day of the autumn change back.
  SetModifyTime(folder + "/empty.txt", LocalTime(2023, 3, 26, 1, 30, 0));
  SetModifyTime(folder + "/Makefile", LocalTime(2018, 10, 28, 4, 0, 2));
  SetModifyTime(folder + "/.config/app/.settings", LocalTime(2024, 2, 29, 12, 0, 0));
}

CommandResult RestoreTestFolder::Tool(const std::string& args) {
  // The password variable is removed so the tool cannot take a password from the caller's
  // environment.
  return RunCommand("cd " + Quote(Root) + " && env -u ARKWELL_ZIP_PASSWORD " + Quote(ARKWELL_ZIP_TOOL) + " " + args);
}

std::vector<std::string> TreeNames(const std::string& folder) {
  std::vector<std::string> names;
  // A missing folder gives an empty list instead of an iterator error, so the comparison reports
  // every expected name as absent.
  if (!fs::exists(folder)) return names;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    names.push_back(fs::relative(it->path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

void ExpectSameTree(const std::string& expected, const std::string& actual, int timeSlack) {
  EXPECT_EQ(TreeNames(expected), TreeNames(actual)) << expected << " against " << actual;
  // Names found only in `actual` are caught by the list comparison above. This loop checks each
  // expected name.
  for (const std::string& name : TreeNames(expected)) {
    const std::string from = expected + "/" + name;
    const std::string to = actual + "/" + name;
    // lstat compares links as links, not as their targets.
    struct stat a {}, b {};
    ASSERT_EQ(lstat(from.c_str(), &a), 0) << from;
    if (lstat(to.c_str(), &b) != 0) {
      ADD_FAILURE() << "missing: " << to;
      continue;
    }
    EXPECT_EQ(S_ISDIR(a.st_mode), S_ISDIR(b.st_mode)) << name;
    // Directories and links get only the type check; their times are not compared.
    if (!S_ISREG(a.st_mode)) continue;
    EXPECT_TRUE(S_ISREG(b.st_mode)) << name;
    EXPECT_TRUE(ReadFile(from) == ReadFile(to)) << name << " differs";
    // With timeSlack 1, 13:45:21 against 13:45:20 passes, and against 13:45:19 it fails.
    EXPECT_LE(std::llabs(static_cast<long long>(a.st_mtime - b.st_mtime)), timeSlack)
        << name << ": " << a.st_mtime << " against " << b.st_mtime;
  }
}
