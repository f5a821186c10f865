// Disc tasks run end to end: the real archive writer and burner, an emulated
// CD-R whose medium file xorriso reads afterwards, the log lines, marking and
// the temporary archive.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <chrono>

#include "disc/disc_burner.h"
#include "disc/emulated/emulated_transport.h"
#include "run_fixture.h"
#include "store/task_store.h"

namespace {

using namespace std::chrono_literals;
using arkwell::disc::TEmulatedProfile;

class DiscRunTest : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    MakeFile(QStringLiteral("src/data.bin"), QByteArray(300000, 'x') + "end of the data");
    arkwell::disc::TBurnerOptions options;
    options.PostToOwner = [](std::function<void()> call) {
      QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call),
                                Qt::QueuedConnection);
    };
    options.Timings.NotReadyPoll = 20ms;
    options.Timings.PrimePoll = 10ms;
    const std::string medium = Medium().toStdString();
    options.TransportFactory = [this, medium, kibs = WriteKiBs](
                                   std::uint8_t,
                                   const std::string&) -> std::unique_ptr<arkwell::disc::TScsiTransport> {
      auto made = std::make_unique<arkwell::disc::TEmulatedTransport>(
          std::vector<arkwell::disc::TEmulatedRecorderSpec>{{TEmulatedProfile::CdR, medium, kibs}},
          0);
      Transport = made.get();
      return made;
    };
    Burner = std::make_unique<arkwell::disc::tmycd>(options);
    Runner->SetDiscBurner(Burner.get());
    Runner->InitRecorders();
  }
  void TearDown() override {
    RunFixture::TearDown();
    Burner.reset();
  }

  QString Medium() const { return Path(QStringLiteral("medium.iso")); }
  QString TempArchive(const QString& task) const {
    return Path(QStringLiteral("tmp/")) + task + QStringLiteral(".zip");
  }

  void AddDiscTask(const QString& name, int recorder) {
    TBackupTask task = Task(name, 1, {Path(QStringLiteral("src/data.bin"))}, {QStringLiteral("-")});
    task.PrivodName = recorder;
    AddTask(task);
  }

  // Runs the task now and hands events on until its run has ended.
  void RunToTheEnd(const QString& name) {
    RunNow(name);
    QDeadlineTimer deadline(120000);
    while (Runner->RunUnderWay() && !deadline.hasExpired()) {
      QEventLoop loop;
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    }
    ASSERT_FALSE(Runner->RunUnderWay()) << "the write-done event never ended the run";
  }

  // The emulated recorder's write speed; 0: unlimited.
  std::uint32_t WriteKiBs = 0;
  arkwell::disc::TEmulatedTransport* Transport = nullptr;
  std::unique_ptr<arkwell::disc::tmycd> Burner;
};

// A disc that records the archive wrongly without an error: the burn is read
// back after closing, and the run fails with the reason instead of a success.
TEST_F(DiscRunTest, AnArchiveThatReadsBackDifferentlyFailsTheRunWithItsReason) {
  QByteArray noise(700 * 1024, '\0');
  QRandomGenerator random(29);
  random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
  MakeFile(QStringLiteral("src/noise.bin"), noise);
  TBackupTask task = Task(QStringLiteral("Disc"), 1, {Path(QStringLiteral("src/noise.bin"))},
                          {QStringLiteral("-")});
  task.PrivodName = 0;
  AddTask(task);
  Transport->Recorder(0).InjectSilentCorruption(200);  // within the archive
  RunToTheEnd(QStringLiteral("Disc"));

  const QStringList messages = RunMessages();
  const QString log = messages.join('\n');
  EXPECT_FALSE(messages.contains(QStringLiteral(" -> Запись успешно завершена!"))) << log.toStdString();
  const QRegularExpression reason(QStringLiteral(
      "^ -> Запись задания \"Disc\" на CD/DVD не выполнена: при проверке записи архив на диске "
      "не совпал с исходным \\(CRC-32 [0-9A-F]{8} вместо [0-9A-F]{8}\\)$"));
  EXPECT_EQ(messages.filter(reason).size(), 1) << log.toStdString();
  EXPECT_NE(Controller->Store().ReadTask(QStringLiteral("Disc")).Done, DoneWord);
  EXPECT_FALSE(QFile::exists(TempArchive(QStringLiteral("Disc"))));
}

// A recorder slow enough for the three-second poll to see the burn half-way.
class SlowDiscRunTest : public DiscRunTest {
 protected:
  SlowDiscRunTest() { WriteKiBs = 300; }
};

TEST_F(DiscRunTest, RecorderZeroBurnsTheArchiveMarksTheTaskAndDeletesTheTemporaryArchive) {
  ASSERT_EQ(Controller->Recorders.size(), 1);
  EXPECT_TRUE(Controller->Recorders[0].startsWith(QStringLiteral("0:0:0,?: ")));
  AddDiscTask(QStringLiteral("Disc"), 0);
  RunToTheEnd(QStringLiteral("Disc"));

  const QStringList messages = RunMessages();
  EXPECT_TRUE(messages.contains(QStringLiteral(" -> Инициализация записи CD/DVD")))
      << messages.join('\n').toStdString();
  EXPECT_TRUE(messages.contains(QStringLiteral(" -> Запись данных... Пожалуйста подождите")));
  EXPECT_TRUE(messages.contains(QStringLiteral(" -> Запись успешно завершена!")));
  // The progress line has no date-and-time stamp; the burn took less than one poll.
  const QStringList progress = Controller->Log.Lines().filter(QStringLiteral("Прогресс -> "));
  EXPECT_EQ(progress, QStringList{QStringLiteral("Прогресс -> 0%")});
  EXPECT_FALSE(QFile::exists(TempArchive(QStringLiteral("Disc"))));
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Disc")).Done, DoneWord);
  EXPECT_FALSE(Controller->Busy);

  // The disc holds the archive under the task's name.
  const QString out = Path(QStringLiteral("read/Disc.zip"));
  QProcess xorriso;
  xorriso.start(
      QStringLiteral("xorriso"),
      {QStringLiteral("-indev"), Medium(), QStringLiteral("-osirrox"), QStringLiteral("on"),
       QStringLiteral("-extract"), QStringLiteral("/Disc.zip"), out});
  ASSERT_TRUE(xorriso.waitForFinished(120000));
  EXPECT_EQ(xorriso.exitCode(), 0) << xorriso.readAllStandardError().toStdString();
  QFile zip(out);
  ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
  EXPECT_EQ(zip.read(2), QByteArray("PK"));
}

TEST_F(DiscRunTest, NoRecorderChosenFailsWithOneReasonLineAndNoMark) {
  AddDiscTask(QStringLiteral("NoDrive"), -1);
  RunToTheEnd(QStringLiteral("NoDrive"));
  const QStringList messages = RunMessages();
  EXPECT_TRUE(messages.contains(QStringLiteral(
      " -> Запись задания \"NoDrive\" на CD/DVD не выполнена: привод не выбран или не найден")))
      << messages.join('\n').toStdString();
  EXPECT_FALSE(messages.contains(QStringLiteral(" -> Запись успешно завершена!")));
  EXPECT_NE(Controller->Store().ReadTask(QStringLiteral("NoDrive")).Done, DoneWord);
  EXPECT_FALSE(QFile::exists(TempArchive(QStringLiteral("NoDrive"))));
  EXPECT_FALSE(Controller->Busy);
}

TEST_F(DiscRunTest, AClosedDiscIsReportedAndASecondRunWaitsForTheFirstBurn) {
  Burner->SetFinalizeDisc(true);
  AddDiscTask(QStringLiteral("First"), 0);
  AddDiscTask(QStringLiteral("Second"), 0);
  RunNow(QStringLiteral("First"));
  // Asked while the first burn runs: the second run waits for it.
  RunToTheEnd(QStringLiteral("Second"));
  QDeadlineTimer deadline(120000);
  while ((Runner->RunUnderWay() || !Controller->Runs().WaitingRuns().isEmpty()) && !deadline.hasExpired()) {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    Controller->Tick();
  }
  const QStringList all = LogMessages();
  EXPECT_TRUE(all.contains(QStringLiteral(" -> Запись успешно завершена!")))
      << all.join('\n').toStdString();
  EXPECT_TRUE(
      all.contains(QStringLiteral(" -> Запись задания \"Second\" на CD/DVD не выполнена: диск "
                                  "закрыт, дописать на него нельзя")))
      << all.join('\n').toStdString();
}

// The bar follows the recorder's sector counters while it writes, and the
// task row and the tray icon's hint say how far it has come.
TEST_F(SlowDiscRunTest, TheBarTheRowAndTheTrayFollowTheBurn) {
  QByteArray noise(700 * 1024, '\0');
  QRandomGenerator random(23);
  random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
  MakeFile(QStringLiteral("src/noise.bin"), noise);
  TBackupTask task = Task(QStringLiteral("Slow"), 1, {Path(QStringLiteral("src/noise.bin"))},
                          {QStringLiteral("-")});
  task.PrivodName = 0;
  AddTask(task);
  QStringList statuses;
  View.OnProgress = [&](qint64) { statuses.append(Controller->TaskRows.value(RowOf(QStringLiteral("Slow"))).Status()); };
  RunToTheEnd(QStringLiteral("Slow"));
  ASSERT_TRUE(RunMessages().contains(QStringLiteral(" -> Запись успешно завершена!")))
      << Controller->Log.Lines().join('\n').toStdString();

  // The bar was shown for the build, then for the burn, whose frames count
  // sectors of 2048 bytes.
  EXPECT_EQ(View.ProgressShown, 2);
  EXPECT_GE(View.ProgressMaximum, 700 * 1024 / 2048);
  const QVector<qint64>& burn = View.ProgressPositions;
  const QStringList burnStatuses = statuses.mid(statuses.size() - burn.size());
  int between = 0;
  for (qsizetype i = 0; i < burn.size(); ++i) {
    if (i > 0) {
      EXPECT_GE(burn[i], burn[i - 1]);
    }
    if (burn[i] > 0 && burn[i] < View.ProgressMaximum) ++between;
    const qint64 percent = burn[i] * 100 / View.ProgressMaximum;
    EXPECT_EQ(burnStatuses[i], QStringLiteral("Выполняется... %1%").arg(percent));
  }
  EXPECT_GE(between, 3) << "the bar stood still while the disc was written";
  EXPECT_TRUE(View.TrayHints.filter(QStringLiteral("Arkwell — задание \"Slow\": ")).size() > 3);
  EXPECT_EQ(View.TrayHints.last(), QStringLiteral("Arkwell"));
  EXPECT_FALSE(View.ProgressVisible);
  EXPECT_EQ(Controller->TaskRows[RowOf(QStringLiteral("Slow"))].Status(), DoneWord);
}

// The poll rewrites its own progress line, with the decimal separator of the
// user's locale ("Прогресс -> 61,54%" under a Russian one), even when a line
// was logged after it: here a second task asked for while the disc is written.
// Once the written sectors reach the total, whatever the separator, the poll
// tells that the session is being closed (the recorder takes its time to close
// it, so a poll sees the data complete).
TEST_F(SlowDiscRunTest, TheProgressLineIsRewrittenInPlaceAndTheClosingIsToldUnderAnyLocale) {
  QByteArray noise(1600 * 1024, '\0');
  QRandomGenerator random(17);
  random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
  MakeFile(QStringLiteral("src/noise.bin"), noise);
  TBackupTask task = Task(QStringLiteral("Slow"), 1, {Path(QStringLiteral("src/noise.bin"))},
                          {QStringLiteral("-")});
  task.PrivodName = 0;
  AddTask(task);
  AddTask(Task(QStringLiteral("Other"), 0, {Path(QStringLiteral("src/data.bin"))},
               {QStringLiteral("-")}, Path(QStringLiteral("out"))));
  Transport->Recorder(0).SetOperationDuration(4s);

  RunNow(QStringLiteral("Slow"));
  bool asked = false;
  QDeadlineTimer deadline(120000);
  while ((Runner->RunUnderWay() || !Controller->Runs().WaitingRuns().isEmpty()) &&
         !deadline.hasExpired()) {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    if (!asked && Burner->Burning() && Burner->WrittenSectors() > 0) {
      RunNow(QStringLiteral("Other"));
      asked = true;
    }
    Controller->Tick();
  }
  ASSERT_TRUE(asked) << "the burn was never seen running";

  const QStringList all = Controller->Log.Lines();
  const QString log = all.join('\n');
  const QStringList messages = LogMessages();
  EXPECT_TRUE(messages.contains(QStringLiteral(" -> Запись успешно завершена!"))) << log.toStdString();
  EXPECT_EQ(messages.count(
                QStringLiteral(" -> Задание \"Other\" ожидает завершения текущего задания")),
            1)
      << log.toStdString();
  const QStringList progress = all.filter(QStringLiteral("Прогресс -> "));
  ASSERT_EQ(progress.size(), 1) << log.toStdString();
  const QString separator = QLocale::system().decimalPoint();
  if (qEnvironmentVariableIsSet("ARKWELL_EXPECT_DECIMAL_POINT")) {
    EXPECT_EQ(separator, qEnvironmentVariable("ARKWELL_EXPECT_DECIMAL_POINT"));
  }
  EXPECT_EQ(progress.front(), QStringLiteral("Прогресс -> 100") + separator + QStringLiteral("00%"));
  // The line follows the run's own lines, without a date-and-time stamp; the
  // closing line comes after it, once.
  const qsizetype at = all.indexOf(progress.front());
  ASSERT_GT(at, 0);
  EXPECT_TRUE(all[at - 1].endsWith(QStringLiteral(" -> Запись данных... Пожалуйста подождите")));
  const qsizetype closing = messages.indexOf(QStringLiteral(" -> Финализация сессии..."));
  EXPECT_GT(closing, at) << log.toStdString();
  EXPECT_EQ(messages.count(QStringLiteral(" -> Финализация сессии...")), 1);
}

}  // namespace
