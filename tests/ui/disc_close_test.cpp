// Closing the window while a disc is being written: the program asks whether
// to wait. Waiting lets the burn finish and the disc reads back whole; not
// waiting stops the writer, closes the disc with what it holds and says so in
// the log. The whole program minus its process: the real window (offscreen),
// controller, runner and burner on a slow emulated CD-R.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "core/main_controller.h"
#include "disc/disc_burner.h"
#include "disc/emulated/emulated_transport.h"
#include "notify/notifier.h"
#include "platform/stored_text.h"
#include "run/backup_runner.h"
#include "schedule/scheduler.h"
#include "store/app_settings.h"
#include "store/task_store.h"
#include "ui/main_window.h"
#include "fixed_clock.h"

namespace {

// Presses `buttonText` in the next message box and keeps the box's text.
std::shared_ptr<QString> AnswerNextBox(const QString& buttonText) {
  // The text is shared, so the test can read it after Window.close returns, long after this
  // function has ended.
  auto text = std::make_shared<QString>();
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, text, buttonText] {
    // The box appears only inside the modal loop of Window.close, and the polling timer keeps
    // firing there.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    // Stopping at the first box means only one box is ever answered.
    poll->stop();
    poll->deleteLater();
    *text = box->text();
    // The button is matched by its caption, so the answer depends on the box's button texts.
    for (QAbstractButton* button : box->buttons())
      if (button->text() == buttonText) button->click();
  });
  poll->start();
  return text;
}

QByteArray RunTool(const QString& program, const QStringList& arguments) {
  QProcess p;
  p.start(program, arguments);
  // On a timeout or a nonzero exit, the error output comes back in angle brackets, so a failed
  // tool shows in the comparison as its error text.
  if (!p.waitForFinished(120000) || p.exitCode() != 0) return "<" + p.readAllStandardError() + ">";
  return p.readAllStandardOutput();
}

class DiscCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
      GTEST_SKIP() << "xorriso and unzip read the disc back";
    ASSERT_TRUE(Work.isValid());
    // The data, config and autostart folders are redirected into the temporary work folder, so the
    // test touches nothing outside it.
    qputenv("ARKWELL_HOME", Path("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", Path("config").toUtf8());
    qputenv("ARKWELL_AUTOSTART_DIR", Path("autostart").toUtf8());
    for (const char* folder : {"data", "tmp", "src"}) ASSERT_TRUE(QDir(Work.path()).mkpath(folder));
    TAppSettings settings;
    settings.TrayOn = false;
    settings.SoundOn = false;
    settings.EmailOn = false;
    // Notices are switched off so they do not run during the burn. TempDir is then appended as its
    // own line, pointing into the work folder.
    ASSERT_TRUE(TSettingsStore(Path("data/settings.ini")).SaveSettings(settings));
    QFile ini(Path("data/settings.ini"));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write(EncodeStoredText(QStringLiteral("[General]\r\nTempDir=") + Path("tmp/") +
                               QStringLiteral("\r\n")));
    ini.close();

    // Incompressible, so the archive takes several seconds at the recorder's speed.
    Source.resize(1200 * 1024);
    // A fixed seed makes the source file the same on every run.
    QRandomGenerator random(5);
    // 1200 KiB is filled as 307200 32-bit words.
    random.fillRange(reinterpret_cast<quint32*>(Source.data()), Source.size() / 4);
    QFile source(Path("src/photos.bin"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    ASSERT_EQ(source.write(Source), Source.size());
    source.close();
    TBackupTask task;
    task.Name = QStringLiteral("Disc");
    // The task is dated years after the fixed clock's date, and the test starts it itself with
    // RunSelectedNow.
    task.Date = QStringLiteral("01.01.2030");
    task.Time = QStringLiteral("10:00:00");
    task.Level = 1;
    // Disc output on recorder index 0, the emulated CD-R.
    task.TypeOutput = 1;
    task.PrivodName = 0;
    task.Files = {source.fileName()};
    task.Masks = {QStringLiteral("-")};
    ASSERT_NO_THROW(TTaskStore(Path("data/Base.dat")).AddTask(task));

    arkwell::disc::TBurnerOptions options;
    // Burner callbacks are queued onto the application object's event loop. They run on the GUI
    // thread during qWait and during the close dialog's modal loop.
    options.PostToOwner = [](std::function<void()> call) {
      QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
    };
    options.Timings.NotReadyPoll = std::chrono::milliseconds(20);
    options.Timings.PrimePoll = std::chrono::milliseconds(10);
    const std::string medium = Medium().toStdString();
    // The factory ignores its arguments and always returns an emulated CD-R backed by medium.iso.
    options.TransportFactory = [medium](std::uint8_t, const std::string&) {
      return arkwell::disc::MakeEmulatedTransport(
          {{arkwell::disc::TEmulatedProfile::CdR, medium, 200}});
    };
    Burner = std::make_unique<arkwell::disc::tmycd>(options);
    Controller = std::make_unique<TMainController>(Window, Clock, TAppPaths{Path("data/")});
    Notifier = std::make_unique<TNotifier>(*Controller);
    Scheduler = std::make_unique<TScheduler>(*Controller);
    Runner = std::make_unique<TBackupRunner>(*Controller, *Notifier);
    // The runner is given the burner before InitRecorders, so the recorders it lists come from the
    // emulated transport.
    Runner->SetDiscBurner(Burner.get());
    Controller->SetScheduler(Scheduler.get());
    Controller->SetRunner(Runner.get());
    Controller->Runs().SetAnnouncer(Notifier.get());
    // The window gets the controller only after the controller's scheduler, runner and announcer
    // are set.
    Window.AttachController(Controller.get());
    Runner->InitRecorders();
    Controller->Start();
    Window.show();
  }

  QString Path(const char* relative) const {
    return Work.path() + QLatin1Char('/') + QLatin1String(relative);
  }
  QString Medium() const { return Path("medium.iso"); }

  // Runs the task and hands events on until the burner has written a few blocks.
  void StartTheBurn() {
    // Reloading picks up the task written straight into Base.dat during SetUp.
    Controller->ReloadTaskList();
    Controller->SelectRow(0);
    Controller->RunSelectedNow();
    QDeadlineTimer deadline(120000);
    while (Burner->WrittenSectors() < 64 && !deadline.hasExpired()) QTest::qWait(20);
    ASSERT_GE(Burner->WrittenSectors(), 64u) << "the burn never started";
    // The burn must still be in progress when the window is closed, or the close question would
    // not be asked.
    ASSERT_LT(Burner->WrittenSectors(), Burner->TotalSectors()) << "the burn ended too soon";
  }

  QStringList Messages() const {
    QStringList messages;
    // Each line loses its first 19 characters, so what is left can be matched exactly against the
    // " -> " texts below.
    for (const QString& line : Controller->Log.Lines()) messages.append(line.mid(19));
    return messages;
  }

  QString MediumState() const {
    // The emulated medium keeps its state in a text file beside the image. A missing file reads as
    // an empty string.
    QFile state(Medium() + QStringLiteral(".state"));
    return state.open(QIODevice::ReadOnly) ? QString::fromUtf8(state.readAll()) : QString();
  }

  QTemporaryDir Work;
  TFixedClock Clock{QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0))};
  QByteArray Source;
  // Burner is declared before Window and the other parts, so it is destroyed after the runner that
  // holds a pointer to it.
  std::unique_ptr<arkwell::disc::tmycd> Burner;
  TForm1 Window;
  std::unique_ptr<TMainController> Controller;
  std::unique_ptr<TNotifier> Notifier;
  std::unique_ptr<TScheduler> Scheduler;
  std::unique_ptr<TBackupRunner> Runner;
};

// The close question is compared character for character, line break included.
const QString Question = QStringLiteral(
    "Идёт запись диска. Если прервать её, однократно записываемый диск может быть "
    "испорчен.\nДождаться окончания записи?");

TEST_F(DiscCloseTest, WaitingLetsTheBurnFinishAndTheDiscReadsBack) {
  StartTheBurn();
  // The answer is armed before close, because close blocks inside the question box.
  const std::shared_ptr<QString> asked = AnswerNextBox(QStringLiteral("Да"));
  Window.close();
  EXPECT_EQ(*asked, Question);
  // With Yes, close does not return until the burn has finished.
  EXPECT_FALSE(Runner->DiscBurnRunning());
  EXPECT_EQ(Burner->WrittenSectors(), Burner->TotalSectors());
  EXPECT_TRUE(Messages().contains(QStringLiteral(" -> Запись успешно завершена!")))
      << Messages().join('\n').toStdString();
  EXPECT_EQ(TTaskStore(Path("data/Base.dat")).ReadTask(QStringLiteral("Disc")).Done,
            QStringLiteral("Выполнено"));
  const QString copy = Path("read.zip");
  // Copies the archive out of the image, so its contents can be compared with the source.
  RunTool(QStringLiteral("xorriso"), {QStringLiteral("-indev"), Medium(), QStringLiteral("-osirrox"),
                                      QStringLiteral("on"), QStringLiteral("-extract"),
                                      QStringLiteral("/Disc.zip"), copy});
  // unzip -p writes the archived file to standard output, which must equal the source bytes
  // exactly.
  EXPECT_TRUE(RunTool(QStringLiteral("unzip"), {QStringLiteral("-p"), copy}) == Source)
      << "the archive on the disc does not hold the source";
}

TEST_F(DiscCloseTest, NotWaitingStopsTheWriterClosesTheDiscAndLogsWhy) {
  StartTheBurn();
  const std::shared_ptr<QString> asked = AnswerNextBox(QStringLiteral("Нет"));
  Window.close();
  EXPECT_EQ(*asked, Question);
  EXPECT_FALSE(Runner->DiscBurnRunning());
  // Fewer sectors than the total shows that the writer really was stopped partway.
  EXPECT_LT(Burner->WrittenSectors(), Burner->TotalSectors());
  EXPECT_TRUE(Messages().contains(QStringLiteral(
      " -> Запись задания \"Disc\" на CD/DVD не выполнена: запись остановлена при выходе из "
      "программы")))
      << Messages().join('\n').toStdString();
  // A stopped burn must not mark the task as done.
  EXPECT_NE(TTaskStore(Path("data/Base.dat")).ReadTask(QStringLiteral("Disc")).Done,
            QStringLiteral("Выполнено"));
  // The disc was closed with what it holds: one closed session, nothing open.
  EXPECT_TRUE(MediumState().contains(QStringLiteral("closed-sessions 1"))) << MediumState().toStdString();
  EXPECT_FALSE(MediumState().contains(QRegularExpression(QStringLiteral("track \\d+ \\d+ \\d+ \\d+ 0"))))
      << MediumState().toStdString();
}

}  // namespace
