// What an idle Arkwell costs: CPU time of one scheduler tick with 100 tasks
// in Base.dat (the tick resets the repeating tasks and rewrites Base.dat,
// re-reads settings.ini and walks the wait list, every second), next to the
// floor of the same file work done with plain file calls in the same run.
//
// Usage: tick_bench [ticks]   (default 300)

#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

#include "core/main_controller.h"
#include "core/main_view.h"
#include "notify/notifier.h"
#include "platform/clock.h"
#include "platform/heap_tuning.h"
#include "quiet_view.h"
#include "platform/stored_text.h"
#include "schedule/scheduler.h"
#include "store/task_store.h"

namespace {

class TSteppingClock final : public IClock {
 public:
  QDateTime Now() const override { return Current; }
  QDateTime Current;
};

class TNoRunner final : public IBackupRunner {
 public:
  void RunSelectedNow() override {}
  void RunFolderBackup() override { ++Runs; }
  void BuildForDelivery() override { ++Runs; }
  int Runs = 0;
};

struct TCpuTimes {
  double Total = 0;  // exact
  double User = 0;   // sampled by the kernel: only the split is meaningful
  double System = 0;
};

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

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct TCost {
  double TotalMs = 0;
  double UserMs = 0;
  double SystemMs = 0;
  double WallMs = 0;
  double CpuMs() const { return TotalMs; }
};

template <typename Step>
TCost Measure(int count, Step step) {
  const TCpuTimes cpu = CpuSeconds();
  const double wall = WallSeconds();
  for (int i = 0; i < count; ++i) step(i);
  const TCpuTimes end = CpuSeconds();
  return {(end.Total - cpu.Total) * 1000.0 / count, (end.User - cpu.User) * 1000.0 / count,
          (end.System - cpu.System) * 1000.0 / count, (WallSeconds() - wall) * 1000.0 / count};
}

// 100 tasks of all kinds and destinations, each with a few entries, as a
// user's Base.dat might hold them.
void FillStore(const TTaskStore& store, const QString& folder, bool doneToday,
               const QString& today) {
  for (int i = 0; i < 100; ++i) {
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
    store.AddTask(task);
    if (doneToday) store.MarkDone(task.Name, KindWord(task.Type), today);
  }
}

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

TCost MeasureTicks(bool doneToday, int ticks, int* waiting) {
  QTemporaryDir home;
  TSteppingClock clock;
  clock.Current = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0));
  TQuietView view;
  TMainController controller(view, clock, TAppPaths{home.path() + QStringLiteral("/")});
  TNotifier notifier(controller);
  TScheduler scheduler(controller, notifier);
  TNoRunner runner;
  controller.SetRunner(&runner);
  controller.SetScheduler(&scheduler);

  FillStore(controller.Store(), home.path(), doneToday, controller.TodayText());
  WriteSettings(controller.AppPaths().SettingsIni());
  controller.Start();
  *waiting = static_cast<int>(controller.WaitList.size());

  controller.Tick();  // warm-up
  const TCost cost = Measure(ticks, [&](int) {
    clock.Current = clock.Current.addSecs(1);
    controller.Tick();
  });
  if (runner.Runs != 0)
    std::fprintf(stderr, "warning: %d runs in an idle benchmark\n", runner.Runs);
  return cost;
}

// The parts of a tick on their own, to show where its time goes.
struct TParts {
  TCost Load, Reset, Settings, Files;
};

TParts MeasureParts(int count) {
  QTemporaryDir home;
  TSteppingClock clock;
  clock.Current = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0));
  TQuietView view;
  TMainController controller(view, clock, TAppPaths{home.path() + QStringLiteral("/")});
  FillStore(controller.Store(), home.path(), false, controller.TodayText());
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

// The floor: the same bytes read and written with plain calls (read
// Base.dat and settings.ini, rewrite Base.dat atomically).
TCost MeasureFileFloor(int ticks) {
  QTemporaryDir home;
  const TTaskStore store(home.filePath(QStringLiteral("Base.dat")));
  FillStore(store, home.path(), false, QString());
  const QString settings = home.filePath(QStringLiteral("settings.ini"));
  WriteSettings(settings);
  return Measure(ticks, [&](int) {
    QFile base(store.Path());
    base.open(QIODevice::ReadOnly);
    const QByteArray bytes = base.readAll();
    base.close();
    QFile ini(settings);
    ini.open(QIODevice::ReadOnly);
    ini.readAll();
    WriteFileAtomically(store.Path(), bytes);
  });
}

}  // namespace

int main(int argc, char** argv) {
  KeepFreedHeapForReuse();  // as the program sets itself up
  QCoreApplication app(argc, argv);
  const int ticks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;

  int waitingPending = 0;
  int waitingDone = 0;
  const TCost pending = MeasureTicks(false, ticks, &waitingPending);
  const TCost done = MeasureTicks(true, ticks, &waitingDone);
  const TCost floor = MeasureFileFloor(ticks);
  const TParts parts = MeasureParts(ticks);

  std::printf("idle tick, 100 tasks, %d ticks each\n", ticks);
  std::printf("  %-36s %8s %8s %8s %8s %10s %12s\n", "case", "cpu ms", "~user", "~system",
              "wall ms", "cpu/floor", "core at 1/s");
  auto row = [&](const char* name, const TCost& c) {
    std::printf("  %-36s %8.3f %8.3f %8.3f %8.3f %10.2f %11.3f%%\n", name, c.CpuMs(), c.UserMs,
                c.SystemMs, c.WallMs, c.CpuMs() / floor.CpuMs(), c.CpuMs() / 10.0);
  };
  char pendingName[64];
  char doneName[64];
  std::snprintf(pendingName, sizeof pendingName, "tasks waiting (wait list %d)", waitingPending);
  std::snprintf(doneName, sizeof doneName, "all done today (wait list %d)", waitingDone);
  row(pendingName, pending);
  row(doneName, done);
  row("floor: plain read + atomic rewrite", floor);
  std::printf("  parts of a tick:\n");
  row("  Base.dat load", parts.Load);
  row("  ResetRepeating (load + save)", parts.Reset);
  row("  LoadSettings", parts.Settings);
  row("  ShowTaskFiles", parts.Files);
  const double worst = std::max(pending.CpuMs(), done.CpuMs());
  std::printf("target: < 2 ms CPU per tick (0.2 %% of one core): %s\n",
              worst < 2.0 ? "met" : "NOT MET");
  return 0;
}
