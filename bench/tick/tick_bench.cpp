// What an idle Arkwell costs: CPU time and device writes of one scheduler
// tick with 100 and with 1000 tasks in Base.dat (the tick resets the repeating
// tasks, re-reads settings.ini and walks the wait list, every second), next
// to the floor of reading the same two files with plain file calls in the
// same run. Targets: below 0.1 % of one core with 100 tasks, below 0.3 % with
// 1000, and no bytes written while nothing changes.
//
// Usage: tick_bench [ticks]   (default 300)

#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/main_controller.h"
#include "core/main_view.h"
#include "notify/notifier.h"
#include "platform/clock.h"
#include "platform/heap_tuning.h"
#include "quiet_view.h"
#include "schedule/scheduler.h"
#include "store/task_store.h"

namespace {

// Time moves only when the benchmark sets Current, so each tick can see a new second without the
// benchmark waiting a real second.
class TSteppingClock final : public IClock {
 public:
  QDateTime Now() const override { return Current; }
  QDateTime Current;
};

// Counts the runs the controller starts instead of doing them; an idle benchmark expects Runs to
// stay zero, and MeasureTicks warns when it does not.
class TNoRunner final : public IBackupRunner {
 public:
  void RunFolderBackup(const TRunRequest&) override { ++Runs; }
  void BuildForDelivery(const TRunRequest&) override { ++Runs; }
  int Runs = 0;
};

struct TCpuTimes {
  double Total = 0;  // exact
  double User = 0;   // sampled by the kernel: only the split is meaningful
  double System = 0;
};

// The total comes from the process CPU clock and the split from getrusage; the two are read one
// after the other, so their sums can differ slightly.
TCpuTimes CpuSeconds() {
  timespec total{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &total);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return {static_cast<double>(total.tv_sec) + static_cast<double>(total.tv_nsec) / 1e9,
          seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// Only differences of this value mean anything, since the steady clock's epoch is unspecified.
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Bytes this process has caused to be written to the storage device.
qint64 WrittenBytes() {
  // Gives -1 when the file cannot be opened or has no write_bytes line; mid(13) skips the 13
  // characters of "write_bytes: ".
  QFile io(QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n')) {
    if (line.startsWith("write_bytes: ")) return line.mid(13).trimmed().toLongLong();
  }
  return -1;
}

// Every figure is milliseconds per iteration. CpuMs gives the exact total, which is the figure the
// ratios and targets use.
struct TCost {
  double TotalMs = 0;
  double UserMs = 0;
  double SystemMs = 0;
  double WallMs = 0;
  double CpuMs() const { return TotalMs; }
};

// Each difference is divided by count, so 300 ticks that cost 0.06 s of CPU come out as 0.2 ms
// each. main keeps count at 1 or more.
template <typename Step>
TCost Measure(int count, Step step) {
  const TCpuTimes cpu = CpuSeconds();
  const double wall = WallSeconds();
  for (int i = 0; i < count; ++i) step(i);
  const TCpuTimes end = CpuSeconds();
  return {(end.Total - cpu.Total) * 1000.0 / count, (end.User - cpu.User) * 1000.0 / count,
          (end.System - cpu.System) * 1000.0 / count, (WallSeconds() - wall) * 1000.0 / count};
}

// `count` tasks of all kinds and destinations, each with a few entries, as a
// user's Base.dat might hold them.
void FillStore(const TTaskStore& store, const QString& folder, bool doneToday,
               const QString& today, int count) {
  TCryptMemIniFile doc;
  // The remainders spread the tasks over every kind, destination, level, weekday and day of the
  // month. For example, i = 7 gives "Задание 007", Type 2, TypeOutput 1 and Level 3.
  for (int i = 0; i < count; ++i) {
    TBackupTask task;
    task.Name = QStringLiteral("Задание %1").arg(i, 3, 10, QLatin1Char('0'));
    task.Type = 1 + i % 3;
    task.TypeOutput = i % 3;
    task.Level = i % 4;
    task.OutPutDir = folder + QStringLiteral("/архив");
    task.PrivodName = 0;
    task.EveryDay = QStringLiteral("23:00:00");
    task.EveryWeek = 1 + i % 7;
    task.TimeWeek = QStringLiteral("23:00:00");
    task.EveryMonth = 1 + i % 28;
    task.TimeMonth = QStringLiteral("23:00:00");
    for (int k = 0; k < 5; ++k) {
      task.Files.append(folder + QStringLiteral("/Документы/папка %1").arg(k));
      task.Masks.append(QStringLiteral("*.doc,*.xls"));
    }
    TTaskStore::WriteTask(doc, task);
    // Marking every task done today leaves nothing for the tick to queue; this is the second case
    // Report measures.
    if (doneToday) TTaskStore::MarkDone(doc, task.Name, KindWord(task.Type), today);
  }
  // The store is saved once, after all tasks are in the document, rather than once per task.
  store.Save(doc);
}

// Writes a fixed settings.ini with CRLF line ends, and does nothing if the file cannot be created.
void WriteSettings(const QString& path) {
  QFile ini(path);
  if (!ini.open(QIODevice::WriteOnly)) return;
  ini.write(
      "[Okno]\r\nInstruments=1\r\nStatus=1\r\n[FTP]\r\nHost=ftp.example.ru\r\nPort=21\r\nUser="
      "backup\r\n"
      "Path=/"
      "backup\r\nPassive=1\r\n[Settings]\r\nSoundOn=0\r\nTrayOn=0\r\nEmailOn=0\r\nLogSave=0\r\n"
      "Hide=0\r\n[Email]\r\nSMTP=smtp.example.ru\r\nUserName=backup\r\nPort=25\r\nTo=admin@example."
      "ru\r\n");
}

struct TTickCost {
  TCost Cost;
  int Waiting = 0;
  double WrittenPerTick = 0;
};

TTickCost MeasureTicks(bool doneToday, int tasks, int ticks) {
  QTemporaryDir home;
  TSteppingClock clock;
  // The clock starts at 9:00 and every schedule is at 23:00, so even 300 one-second ticks (up to
  // 9:05) reach no task's time.
  clock.Current = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0));
  TQuietView view;
  TMainController controller(view, clock, TAppPaths{home.path() + QStringLiteral("/")});
  TNotifier notifier(controller);
  TScheduler scheduler(controller);
  TNoRunner runner;
  controller.SetRunner(&runner);
  controller.SetScheduler(&scheduler);
  controller.Runs().SetAnnouncer(&notifier);

  FillStore(controller.Store(), home.path(), doneToday, controller.TodayText(), tasks);
  WriteSettings(controller.AppPaths().SettingsIni());
  controller.Start();
  TTickCost result;
  // This is the wait list as Start left it; it shows whether the case has pending tasks at all.
  result.Waiting = static_cast<int>(controller.WaitList.size());

  // The first tick runs outside the measurement, so one-time costs and its writes do not count.
  controller.Tick();  // warm-up
  const qint64 written = WrittenBytes();
  result.Cost = Measure(ticks, [&](int) {
    clock.Current = clock.Current.addSecs(1);
    controller.Tick();
  });
  // The target is exactly zero bytes per tick.
  result.WrittenPerTick = static_cast<double>(WrittenBytes() - written) / ticks;
  if (runner.Runs != 0)
    std::fprintf(stderr, "warning: %d runs in an idle benchmark\n", runner.Runs);
  return result;
}

// The parts of a tick on their own, to show where its time goes.
struct TParts {
  TCost Load, Reset, Settings, Files;
};

// Uses the same setup as MeasureTicks, but without the scheduler or runner. Each part of a tick
// runs count times on its own, so the per-part costs add up only roughly to a whole tick.
TParts MeasureParts(int tasks, int count) {
  QTemporaryDir home;
  TSteppingClock clock;
  clock.Current = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0));
  TQuietView view;
  TMainController controller(view, clock, TAppPaths{home.path() + QStringLiteral("/")});
  FillStore(controller.Store(), home.path(), false, controller.TodayText(), tasks);
  WriteSettings(controller.AppPaths().SettingsIni());
  controller.Start();
  QStringList names;
  for (const TTaskRow& row : controller.TaskRows) names.append(row.Name());
  const TTaskStore store = controller.Store();
  TParts parts;
  parts.Load = Measure(count, [&](int) { store.Load(); });
  parts.Reset = Measure(count, [&](int) { store.ResetRepeating(names, controller.TodayText()); });
  parts.Settings = Measure(count, [&](int) { controller.LoadSettings(); });
  parts.Files = Measure(count, [&](int) { controller.ShowTaskFiles(); });
  return parts;
}

// The floor: the same two files read with plain calls, as any tick that
// looks at them must at least do.
TCost MeasureFileFloor(int tasks, int ticks) {
  QTemporaryDir home;
  const TTaskStore store(home.filePath(QStringLiteral("Base.dat")));
  FillStore(store, home.path(), false, QString(), tasks);
  const QString settings = home.filePath(QStringLiteral("settings.ini"));
  WriteSettings(settings);
  // Both files are opened, read in full and discarded on each iteration; the figure is the least a
  // tick that reads them can cost.
  return Measure(ticks, [&](int) {
    QFile base(store.Path());
    base.open(QIODevice::ReadOnly);
    base.readAll();
    base.close();
    QFile ini(settings);
    ini.open(QIODevice::ReadOnly);
    ini.readAll();
  });
}

// Prints one task count's table; returns whether its targets were met.
bool Report(int tasks, int ticks, double targetCorePercent) {
  // Each of the four measurements builds its own temporary folder and controller, so one
  // measurement's state does not carry into the next.
  const TTickCost pending = MeasureTicks(false, tasks, ticks);
  const TTickCost done = MeasureTicks(true, tasks, ticks);
  const TCost floor = MeasureFileFloor(tasks, ticks);
  const TParts parts = MeasureParts(tasks, ticks);

  std::printf("idle tick, %d tasks, %d ticks each\n", tasks, ticks);
  std::printf("  %-36s %8s %8s %8s %8s %10s %12s %12s\n", "case", "cpu ms", "~user", "~system",
              "wall ms", "cpu/floor", "core at 1/s", "written/tick");
  auto row = [&](const char* name, const TCost& c, double written) {
    std::printf("  %-36s %8.3f %8.3f %8.3f %8.3f %10.2f %11.3f%%", name, c.CpuMs(), c.UserMs,
                c.SystemMs, c.WallMs, c.CpuMs() / floor.CpuMs(), c.CpuMs() / 10.0);
    if (written >= 0)
      std::printf(" %10.0f B\n", written);
    else
      std::printf("\n");
  };
  char pendingName[64];
  char doneName[64];
  std::snprintf(pendingName, sizeof pendingName, "tasks waiting (wait list %d)", pending.Waiting);
  std::snprintf(doneName, sizeof doneName, "all done today (wait list %d)", done.Waiting);
  row(pendingName, pending.Cost, pending.WrittenPerTick);
  row(doneName, done.Cost, done.WrittenPerTick);
  // A written value of -1 leaves the bytes column empty, since these rows measure no writes.
  row("floor: plain read of both files", floor, -1);
  std::printf("  parts of a tick:\n");
  row("  Base.dat load", parts.Load, -1);
  row("  ResetRepeating (load + save)", parts.Reset, -1);
  row("  LoadSettings", parts.Settings, -1);
  row("  ShowTaskFiles", parts.Files, -1);
  // The worse of the two idle cases decides the target, and any byte written in either case fails
  // it.
  const double worst = std::max(pending.Cost.CpuMs(), done.Cost.CpuMs()) / 10.0;
  const bool quiet = pending.WrittenPerTick == 0 && done.WrittenPerTick == 0;
  std::printf("target: < %.1f %% of one core and no bytes written: %s\n\n", targetCorePercent,
              worst < targetCorePercent && quiet ? "met" : "NOT MET");
  return worst < targetCorePercent && quiet;
}

}  // namespace

int main(int argc, char** argv) {
  // Set before the application object exists, as in the program, so allocation behaves as it does
  // there.
  KeepFreedHeapForReuse();  // as the program sets itself up
  QCoreApplication app(argc, argv);
  // A missing or non-numeric count from atoi becomes 1 here, which keeps Measure from dividing by
  // zero.
  const int ticks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const bool small = Report(100, ticks, 0.1);
  const bool large = Report(1000, ticks, 0.3);
  // The exit status is 0 only when both task counts met their targets.
  return small && large ? 0 : 1;
}
