// The composition root: takes the single-instance lock, then builds the
// window, the controller and the parts it hands work to, and wires them.

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include "core/main_controller.h"
#include "disc/disc_burner.h"
#include "disc/transport/recorder_transports.h"
#include "notify/notifier.h"
#include "platform/clock.h"
#include "platform/data_folder.h"
#include "platform/heap_tuning.h"
#include "platform/instance_activation.h"
#include "platform/single_instance.h"
#include "run/backup_runner.h"
#include "run/restore_runner.h"
#include "run/server_trust.h"
#include "schedule/scheduler.h"
#include "ui/desktop_setup.h"
#include "ui/main_window.h"

namespace {

// How long a second start waits for the running instance to answer; it may
// be busy with a build that hands events on only now and then.
constexpr int ActivationWaitMs = 5000;

// SIGTERM (logout) and SIGINT end the program through the same shutdown as
// closing the window. A signal handler may only write to a pipe; the event
// loop reads it and closes the window.
int SignalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto written = ::write(SignalPipe[1], &byte, 1);
}

void InstallTerminationSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0) return;
  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main() {
  KeepFreedHeapForReuse();

  // The user's data folder may not exist yet (first start, or ARKWELL_HOME
  // naming a new folder).
  const QString dataFolder = DataFolder();
  if (!PrepareDataFolder(dataFolder)) {
    // No window can help here yet; the desktop keeps what a program prints.
    std::fprintf(stderr, "Arkwell: не удалось создать папку данных \"%s\"\n",
                 dataFolder.toLocal8Bit().constData());
    return 1;
  }

  // One instance per data folder, decided before anything else starts. A
  // second start is the user asking for the program (the menu entry, say,
  // while it sits in the tray): the running one brings its window forward,
  // and this one ends.
  TSingleInstanceLock instance((dataFolder + QStringLiteral(".arkwell.lock")).toStdString());
  if (!instance.Acquired()) {
    int probeArgc = 1;
    char probeName[] = "arkwell";
    char* probeArgv[] = {probeName, nullptr};
    QCoreApplication probe(probeArgc, probeArgv);
    if (!AskRunningInstanceToActivate(ActivationSocketPath(dataFolder), ActivationWaitMs)) {
      std::fprintf(stderr, "Arkwell уже запущен, но его окно не удалось показать\n");
    }
    return 0;
  }

  // Files an earlier version kept beside the executable come over once, when
  // this user starts the program for the first time. A folder named by
  // ARKWELL_HOME is the caller's own choice and gets nothing copied into it.
  TEarlierDataResult earlier;
  if (qEnvironmentVariableIsEmpty("ARKWELL_HOME"))
    earlier = CopyEarlierData(ExecutableFolder(), dataFolder);

  InstallTerminationSignals();

  // The program takes no arguments, and Qt must not read any either
  // ("-platform", "-style", "-reverse"...): the platform comes from the
  // environment. Qt keeps a reference to the count, so both live here.
  int qtArgc = 1;
  char qtName[] = "arkwell";
  char* qtArgv[] = {qtName, nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName(QStringLiteral("Arkwell"));
  QGuiApplication::setDesktopFileName(QStringLiteral("arkwell"));
  QApplication::setQuitOnLastWindowClosed(false);
  const bool russianQt = !PrepareRussianDesktop(app).isEmpty();

  TSystemClock clock;
  TForm1 window;
  TMainController controller(window, clock, TAppPaths{dataFolder});
  TNotifier notifier(controller);
  TScheduler scheduler(controller);
  // One burner for the whole run of the program; its end-of-burn report is
  // queued onto this thread's event loop.
  arkwell::disc::TBurnerOptions burnerOptions;
  burnerOptions.PostToOwner = [&app](std::function<void()> call) {
    QMetaObject::invokeMethod(&app, std::move(call), Qt::QueuedConnection);
  };
  // Recorders that exist but cannot be used are named in the log (after the
  // start, so that a loaded saved log does not replace the lines).
  std::vector<std::string> recorderProblems;
  burnerOptions.TransportFactory = [&recorderProblems](std::uint8_t, const std::string&) {
    return arkwell::disc::MakeSystemTransport(recorderProblems);
  };
  arkwell::disc::tmycd burner(burnerOptions);
  TBackupRunner runner(controller, notifier);
  controller.SetScheduler(&scheduler);
  controller.SetRunner(&runner);
  TServerTrust serverTrust(controller.AppPaths());
  controller.SetServerTrust(&serverTrust);
  controller.Runs().SetAnnouncer(&notifier);
  runner.SetDiscBurner(&burner);
  TRestoreRunner restorer(controller);
  controller.SetRestoreService(&restorer);
  controller.Runs().SetExecutor(TRunKind::Restore, &restorer);
  window.AttachController(&controller);

  // Later starts ask for the window through a socket beside the lock.
  TActivationServer activation;
  activation.OnActivate = [&controller] { controller.BringWindowForward(); };
  QString activationError;
  const bool activationListens =
      activation.Listen(ActivationSocketPath(dataFolder), &activationError);

  QSocketNotifier signalNotifier(SignalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
    char byte = 0;
    [[maybe_unused]] auto got = ::read(SignalPipe[0], &byte, 1);
    window.AskBeforeCuttingBurn = false;
    window.close();
  });

  // Start-up stage 2: the recorders, before the task list.
  runner.InitRecorders();
  controller.Start();
  for (const std::string& problem : recorderProblems)
    controller.Log.Add(QString::fromStdString(problem));
  for (const QString& message : earlier.LogMessages) controller.Log.Add(message);
  if (!activationListens) {
    controller.Log.Add(QStringLiteral(" -> Повторный запуск программы не сможет показать её окно: ") +
                       activationError);
  }
  if (!russianQt) {
    controller.Log.Add(QStringLiteral(
        " -> Не найдены переводы Qt на русский язык (пакет qt6-translations-l10n): кнопки "
        "стандартных окон будут на английском"));
  }
  window.show();
  QTimer::singleShot(1, [&] { controller.HideAtStart(); });

  // The timer only posts the tick. A timer is never delivered again while its
  // own handler runs, so calling Tick from the handler would starve every
  // tick for the length of a run; posted, a tick also arrives while a run
  // hands events on, and the scheduler decides what a task due then does.
  QTimer tick;
  tick.setInterval(1000);
  QObject::connect(&tick, &QTimer::timeout, &app, [&] {
    QMetaObject::invokeMethod(
        &app, [&] { controller.Tick(); }, Qt::QueuedConnection);
  });
  tick.start();

  const int result = app.exec();
  // The loop ends only once a run the closing interrupted has unwound and
  // logged why; the files are saved after that, and the lock is released
  // when this function returns.
  tick.stop();
  controller.FinishShutdown();
  return result;
}
