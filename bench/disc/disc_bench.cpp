// Burns one archive (default 1 GiB of random bytes) onto an unlimited
// emulated BD-RE through the whole write engine, and copies the same file
// with cp in the same run. Prints the time until the last block was written
// (from StartBurn, priming included) and its throughput, the ratio of that
// time to cp's, the closing time after it (the engine asks a recorder busy
// with its cache or closing again only every five seconds, as a real
// recorder wants, so closing takes whole multiples of that), CPU time per
// GiB, and how often the writer found the queue empty once it had written
// its first block (target: never, with the source in the page cache). A real
// recorder writes at most about 72 MB/s.
//   disc_bench [SIZE_MIB] [ROUNDS]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "disc/disc_burner.h"
#include "disc/emulated/emulated_transport.h"

extern char** environ;

namespace {

using namespace arkwell::disc;
using TSeconds = std::chrono::duration<double>;

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

struct TRun {
  double Wall = 0, Cpu = 0;
  double Data = 0;  // until the last block was written
  std::uint64_t Empty = 0, Blocks = 0;
  bool Ok = false;
};

TRun Copy(const std::string& from, const std::string& to) {
  std::filesystem::remove(to);
  const double cpu_before = CpuSeconds(RUSAGE_CHILDREN);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  std::vector<char*> argv{const_cast<char*>("cp"), const_cast<char*>(from.c_str()),
                          const_cast<char*>(to.c_str()), nullptr};
  TRun run;
  if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) != 0) return run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.Wall = TSeconds(std::chrono::steady_clock::now() - start).count();
  run.Cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu_before;
  run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::filesystem::remove(to);
  return run;
}

TRun Burn(const std::string& archive, const std::string& medium) {
  for (const char* suffix : {"", ".state", ".lock"}) std::filesystem::remove(medium + suffix);
  TBurnerOptions options;
  options.TransportFactory = [&](std::uint8_t, const std::string&) {
    return MakeEmulatedTransport({{TEmulatedProfile::BdRe, medium, 0}});
  };
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false, failed = true;
  tmycd burner(options);
  burner.OnWriteDone = [&](TDiscBurner*, std::uint8_t, bool f) {
    std::lock_guard lock(mutex);
    done = true;
    failed = f;
    cv.notify_all();
  };
  burner.InitializeDevices(1, "", "");
  burner.SelectDevice(0);
  burner.ClearAll();
  burner.InsertFile("\\", archive);
  burner.PrepareImage();
  const double cpu_before = CpuSeconds(RUSAGE_SELF);
  const auto start = std::chrono::steady_clock::now();
  burner.StartBurn();
  TRun run;
  {
    std::unique_lock lock(mutex);
    while (!cv.wait_for(lock, std::chrono::milliseconds(2), [&] { return done; })) {
      if (run.Data == 0 && burner.WrittenSectors() >= burner.TotalSectors())
        run.Data = TSeconds(std::chrono::steady_clock::now() - start).count();
    }
  }
  while (burner.Burning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  run.Wall = TSeconds(std::chrono::steady_clock::now() - start).count();
  if (run.Data == 0) run.Data = run.Wall;
  run.Cpu = CpuSeconds(RUSAGE_SELF) - cpu_before;
  run.Empty = burner.LastBurnStatistics().QueueEmptyOnceWriting;
  run.Blocks = burner.LastBurnStatistics().BlocksWritten;
  run.Ok = !failed;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("arkwell-disc-bench." + std::to_string(getpid()));
  std::filesystem::create_directories(work);
  const std::string archive = work / "MyTask.zip";
  {
    std::ofstream out(archive, std::ios::binary);
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> chunk(131072);
    for (std::uint64_t written = 0; written < mib * 1048576; written += chunk.size() * 8) {
      for (auto& word : chunk) word = random();
      out.write(reinterpret_cast<const char*>(chunk.data()), chunk.size() * 8);
    }
  }
  const double gib = static_cast<double>(mib) / 1024.0;
  std::printf("archive %llu MiB, %d rounds, page cache warm\n",
              static_cast<unsigned long long>(mib), rounds);
  std::printf("%-6s %9s %10s %9s %9s %12s %12s\n", "what", "data s", "MB/s", "vs cp", "close s",
              "CPU s/GiB", "queue empty");
  for (int round = 1; round <= rounds; ++round) {
    const TRun cp = Copy(archive, work / "copy.zip");
    const TRun burn = Burn(archive, work / "medium.img");
    const double bytes = static_cast<double>(mib) * 1048576.0;
    std::printf("cp     %9.3f %10.1f %9s %9s %12.3f %12s\n", cp.Wall, bytes / cp.Wall / 1e6, "1.00",
                "-", cp.Cpu / gib, "-");
    std::printf("burn   %9.3f %10.1f %9.2f %9.3f %12.3f %7llu/%-5llu %s\n", burn.Data,
                bytes / burn.Data / 1e6, burn.Data / cp.Wall, burn.Wall - burn.Data, burn.Cpu / gib,
                static_cast<unsigned long long>(burn.Empty),
                static_cast<unsigned long long>(burn.Blocks), burn.Ok ? "" : "FAILED");
  }
  std::filesystem::remove_all(work);
  return 0;
}
