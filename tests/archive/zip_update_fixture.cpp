#include "zip_update_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

using arkwell::archive::kBackupSearchAttr;
using arkwell::archive::Tmyclass;
using arkwell::archive::TZAStorePathMode;

void ZipUpdateTest::SetUp() {
  ZipTestFolder::SetUp();
  WriteFile(P("src/one.txt"), std::string(300000, '1'));
  WriteFile(P("src/two.txt"), "two two two");
  WriteFile(P("src/three.txt"), "three");
}

std::string ZipUpdateTest::MakeArchive(const std::string& path) {
  Tmyclass zip;
  zip.Options.StorePath = TZAStorePathMode::spRelativePath;
  zip.SetFileName(path);
  zip.OpenArchive();
  zip.SetBaseDir(P("src"));
  zip.AddFiles("*.txt");
  zip.CloseArchive();
  return ReadFile(path);
}

void ZipUpdateTest::AddFile(Tmyclass& zip, const std::string& path) {
  zip.Options.StorePath = TZAStorePathMode::spNoPath;
  zip.AddFiles(path, kBackupSearchAttr);
}

bool ZipUpdateTest::RunKilledAt(const std::string& point, const std::string& archive,
                                const std::vector<std::string>& entries) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("ARKWELL_ZIP_CRASH_AT", point.c_str(), 1);
    setenv("ARKWELL_ZIP_THREADS", "4", 1);
    std::vector<char*> argv;
    std::string tool = ARKWELL_ZIP_TOOL;
    argv.push_back(tool.data());
    std::string a = archive;
    argv.push_back(a.data());
    std::vector<std::string> copies = entries;
    for (auto& e : copies) argv.push_back(e.data());
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (!killed) ADD_FAILURE() << "status " << status << " of " << ARKWELL_ZIP_TOOL << " at " << point;
  return killed;
}
