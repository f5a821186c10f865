// Disc tasks run end to end: the real archive writer and burner, an emulated
// CD-R whose medium file xorriso reads afterwards, the log lines, marking and
// the temporary archive.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <chrono>

#include "disc/disc_burner.h"
#include "disc/emulated_recorder.h"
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
    options.TransportFactory = [medium](std::uint8_t, const std::string&) {
      return arkwell::disc::MakeEmulatedTransport({{TEmulatedProfile::CdR, medium, 0}});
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

  std::unique_ptr<arkwell::disc::tmycd> Burner;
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
  while ((Runner->RunUnderWay() || !Scheduler->WaitingRuns().isEmpty()) && !deadline.hasExpired()) {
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

}  // namespace
