// Drives one backup run through the controller, as the program does, and
// prints how long it took. Used by bench/run/run.sh next to Info-ZIP zip and
// curl measured on the same data.
//
//   run_bench folder <data-folder> <source-folder> <output-folder>
//       a folder task ("Нормальный": deflate level 6) over the whole source folder;
//       prints "seconds <s>"
//   run_bench ftp <data-folder> <task-name>
//       an FTP task without entries whose archive <TempDir>/<task-name>.zip
//       exists already (the build opens it and adds nothing), uploaded with
//       the settings of <data-folder>/settings.ini; prints "seconds <s> bytes <n>
//       progress-updates <k>" for the transfer alone

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <chrono>
#include <cstdio>

#include "core/main_controller.h"
#include "notify/notifier.h"
#include "run/backup_runner.h"
#include "schedule/scheduler.h"
#include "store/task_store.h"

namespace {

// The window as a benchmark needs it: counts progress updates and times the
// transfer from the moment the bar appears until it disappears.
class TBenchView final : public IMainView {
 public:
  void RefreshTaskList() override {}
  void RefreshFileList() override {}
  void RefreshLog() override {}
  void SelectTaskRow(int) override {}
  void SelectFileRow(int) override {}
  void ShowWarning(const QString&, const QString&) override {}
  bool AskQuestion(const QString&, const QString&) override { return false; }
  TFailureAnswer AskFailure(const QString& text, const QString&) override {
    std::fprintf(stderr, "failure prompt: %s\n", qPrintable(text));
    return TFailureAnswer::Abort;
  }
  void HideMainWindow() override {}
  void ShowMainWindow() override {}
  void ApplyPanels(bool, bool) override {}
  void ShowBalloon(const QString&, const QString&, int) override {}
  void HideBalloon() override {}
  void ShowProgress(bool visible) override {
    if (visible) {
      Transfer.start();
    } else if (Transfer.isValid()) {
      TransferSeconds = static_cast<double>(Transfer.nsecsElapsed()) / 1e9;
    }
  }
  void SetProgress(qint64 position, qint64) override {
    ++Updates;
    Position = position;
  }
  void OpenTaskEditor(bool, const QString&) override {}

  QElapsedTimer Transfer;
  double TransferSeconds = -1;
  qint64 Updates = 0;
  qint64 Position = 0;
};

class TBenchClock final : public IClock {
 public:
  QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

struct TProgram {
  explicit TProgram(const QString& dataFolder)
      : Controller(View, Clock, TAppPaths{dataFolder.endsWith(QLatin1Char('/')) ? dataFolder : dataFolder + '/'}),
        Notifier(Controller),
        Scheduler(Controller, Notifier),
        Runner(Controller, Notifier, Scheduler) {
    Controller.SetScheduler(&Scheduler);
    Controller.SetRunner(&Runner);
    Controller.Start();
  }

  void RunNow(const QString& name) {
    Controller.ReloadTaskList();
    for (int i = 0; i < Controller.TaskRows.size(); ++i) {
      if (Controller.TaskRows[i].Name() == name) Controller.SelectRow(i);
    }
    Controller.RunSelectedNow();
  }

  bool Completed(const QString& name) {
    return Controller.Store().ReadTask(name).Done == DoneWord;
  }

  void PrintLog() {
    for (const QString& line : Controller.Log.Lines()) std::fprintf(stderr, "%s\n", qPrintable(line));
  }

  TBenchView View;
  TBenchClock Clock;
  TMainController Controller;
  TNotifier Notifier;
  TScheduler Scheduler;
  TBackupRunner Runner;
};

TBackupTask BenchTask(const QString& name, int typeOutput) {
  TBackupTask task;
  task.Name = name;
  task.Type = 0;
  task.Date = QStringLiteral("01.01.2030");
  task.Time = QStringLiteral("10:00:00");
  task.Level = 1;  // "Нормальный": deflate level 6, as zip -6
  task.TypeOutput = typeOutput;
  return task;
}

int RunFolder(const QString& dataFolder, const QString& source, const QString& output) {
  TProgram program(dataFolder);
  TBackupTask task = BenchTask(QStringLiteral("Bench"), 0);
  task.OutPutDir = output;
  task.Files = QStringList{source};
  task.Masks = QStringList{QStringLiteral("*.*")};
  program.Controller.Store().AddTask(task);
  const auto start = std::chrono::steady_clock::now();
  program.RunNow(task.Name);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!program.Completed(task.Name)) {
    program.PrintLog();
    return 1;
  }
  std::printf("seconds %.3f\n", seconds);
  return 0;
}

int RunFtp(const QString& dataFolder, const QString& name) {
  TProgram program(dataFolder);
  program.Controller.Store().AddTask(BenchTask(name, 2));
  program.RunNow(name);
  if (!program.Completed(name) || program.View.TransferSeconds < 0) {
    program.PrintLog();
    return 1;
  }
  std::printf("seconds %.3f bytes %lld progress-updates %lld\n", program.View.TransferSeconds,
              static_cast<long long>(program.View.Position), static_cast<long long>(program.View.Updates));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 5 && args[1] == QStringLiteral("folder")) return RunFolder(args[2], args[3], args[4]);
  if (args.size() == 4 && args[1] == QStringLiteral("ftp")) return RunFtp(args[2], args[3]);
  std::fprintf(stderr, "usage: run_bench folder <data> <source> <output> | ftp <data> <task>\n");
  return 2;
}
