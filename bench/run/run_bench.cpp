// Drives one backup run through the controller, as the program does, and
// prints how long it took. Used by bench/run/run.sh next to Info-ZIP zip and
// curl measured on the same data.
//
//   run_bench folder <data-folder> <source-folder> <output-folder>
//       a folder task ("Нормальный": deflate level 6) over the whole source folder;
//       prints "seconds <s>"
//   run_bench ftp <data-folder> <task-name> [window]
//       an FTP task without entries whose archive <TempDir>/<task-name>.zip
//       exists already (the build opens it and adds nothing), uploaded with
//       the settings of <data-folder>/settings.ini; prints "seconds <s> bytes <n>
//       progress-updates <k> cpu-seconds <c>" for the transfer alone. With "window" the
//       program's main window is shown (QT_QPA_PLATFORM=offscreen without a
//       display) and takes every progress update and handed-on event, as in
//       the program.

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <sys/resource.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

#include "core/main_controller.h"
#include "notify/notifier.h"
#include "run/backup_runner.h"
#include "schedule/scheduler.h"
#include "store/task_store.h"
#include "ui/main_window.h"

namespace {

// The window as a benchmark needs it: counts progress updates and times the
// transfer from the moment the bar appears until it disappears. Everything
// also goes to the program's main window when one is given.
class TBenchView final : public IMainView {
 public:
  explicit TBenchView(IMainView* window) : Window(window) {}

  void RefreshTaskList() override { Pass(&IMainView::RefreshTaskList); }
  void RefreshFileList() override { Pass(&IMainView::RefreshFileList); }
  void RefreshLog() override { Pass(&IMainView::RefreshLog); }
  void SelectTaskRow(int row) override { Pass(&IMainView::SelectTaskRow, row); }
  void SelectFileRow(int row) override { Pass(&IMainView::SelectFileRow, row); }
  // Boxes would wait for an answer: a benchmark only reports them.
  void ShowWarning(const QString& text, const QString&) override {
    std::fprintf(stderr, "warning: %s\n", qPrintable(text));
  }
  bool AskQuestion(const QString&, const QString&) override { return false; }
  TFailureAnswer AskFailure(const QString& text, const QString&, const QVector<TFailureAnswer>&) override {
    std::fprintf(stderr, "failure prompt: %s\n", qPrintable(text));
    return TFailureAnswer::Abort;
  }
  void HideMainWindow() override {}
  void ShowMainWindow() override {}
  void ApplyPanels(bool toolbar, bool log) override { Pass(&IMainView::ApplyPanels, toolbar, log); }
  void ShowBalloon(const QString&, const QString&, int) override {}
  void ShowProgress(bool visible) override {
    Pass(&IMainView::ShowProgress, visible);
    if (visible) {
      Transfer.start();
      CpuAtStart = CpuSeconds();
    } else if (Transfer.isValid()) {
      TransferSeconds = static_cast<double>(Transfer.nsecsElapsed()) / 1e9;
      TransferCpuSeconds = CpuSeconds() - CpuAtStart;
    }
  }
  void SetProgress(qint64 position, qint64 maximum) override {
    Pass(&IMainView::SetProgress, position, maximum);
    ++Updates;
    Position = position;
  }
  void OpenTaskEditor(bool, const QString&) override {}

  QElapsedTimer Transfer;
  double TransferSeconds = -1;
  double TransferCpuSeconds = -1;  // user and system time of the whole process
  qint64 Updates = 0;
  qint64 Position = 0;

 private:
  static double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }

  template <typename... TArgs, typename... TValues>
  void Pass(void (IMainView::*operation)(TArgs...), TValues&&... values) {
    if (Window) (Window->*operation)(std::forward<TValues>(values)...);
  }

  IMainView* Window;
  double CpuAtStart = 0;
};

class TBenchClock final : public IClock {
 public:
  QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

struct TProgram {
  explicit TProgram(const QString& dataFolder, IMainView* window = nullptr)
      : View(window),
        Controller(View, Clock, TAppPaths{dataFolder.endsWith(QLatin1Char('/')) ? dataFolder : dataFolder + '/'}),
        Notifier(Controller),
        Scheduler(Controller),
        Runner(Controller, Notifier) {
    Controller.SetScheduler(&Scheduler);
    Controller.SetRunner(&Runner);
    Controller.Runs().SetAnnouncer(&Notifier);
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

int RunFtp(const QString& dataFolder, const QString& name, bool withWindow) {
  std::unique_ptr<TForm1> window;
  if (withWindow) {
    window = std::make_unique<TForm1>();
    window->show();
  }
  TProgram program(dataFolder, window.get());
  if (window) window->AttachController(&program.Controller);
  program.Controller.Store().AddTask(BenchTask(name, 2));
  program.RunNow(name);
  if (!program.Completed(name) || program.View.TransferSeconds < 0) {
    program.PrintLog();
    return 1;
  }
  std::printf("seconds %.3f bytes %lld progress-updates %lld cpu-seconds %.3f\n", program.View.TransferSeconds,
              static_cast<long long>(program.View.Position), static_cast<long long>(program.View.Updates),
              program.View.TransferCpuSeconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The window needs a GUI application; the rest runs without a display.
  const bool withWindow = argc == 5 && std::string_view(argv[4]) == "window";
  const std::unique_ptr<QCoreApplication> app =
      withWindow ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() == 5 && args[1] == QStringLiteral("folder")) return RunFolder(args[2], args[3], args[4]);
  if ((args.size() == 4 || (args.size() == 5 && args[4] == QStringLiteral("window"))) &&
      args[1] == QStringLiteral("ftp"))
    return RunFtp(args[2], args[3], args.size() == 5);
  std::fprintf(stderr, "usage: run_bench folder <data> <source> <output> | ftp <data> <task> [window]\n");
  return 2;
}
