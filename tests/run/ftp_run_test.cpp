// FTP tasks run end to end against a real FTP server on 127.0.0.1, passive
// and active, and disc tasks up to their hand-over point.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <memory>

#include "ftp_test_server.h"
#include "run_fixture.h"
#include "store/task_store.h"
#include "zip_test_support.h"

namespace {

// The only password the test server accepts. The log checks search every line for it.
const QString FtpPassword = QStringLiteral("Ftp-Pa55-word");

// The fixed seed 77 gives the same bytes on every run. Random bytes hardly compress, so the
// archive stays about as large as the data and the upload spans many blocks.
QByteArray Noise(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(77);
  for (char& b : bytes) b = static_cast<char>(generator.bounded(256));
  return bytes;
}

// Returns the whole file, or an empty array when it can't be opened.
QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets an ftp folder served as the server's root with a backups subfolder, two small
// source files, short retry waits, and a server that drops nothing.
class FtpRunTest : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("ftp/backups"))));
    MakeFile(QStringLiteral("src/docs/a.doc"), "alpha document");
    MakeFile(QStringLiteral("src/docs/b.txt"), "bravo text");
    // The waits before the retries of a dropped upload, shortened.
    Runner->SetUploadRetryWaits({std::chrono::milliseconds(5), std::chrono::milliseconds(5), std::chrono::milliseconds(5)});
    StartServer(0);
  }

  // The old server is destroyed before the new one is made. A nonzero dropAfter cuts data
  // connections after that many bytes: with dropUploads 0 every upload is cut, and with 1 only the
  // first. The settings then point at the new port, in passive mode.
  void StartServer(qint64 dropAfter, int dropUploads = 0) {
    Server.reset();
    Server = std::make_unique<TFtpTestServer>(TFtpTestServer::TOptions{
        Path(QStringLiteral("ftp")), QStringLiteral("arkwell"), FtpPassword, dropAfter, Path(QStringLiteral("commands.log")),
        dropUploads});
    // A port of 0 means the server did not start listening. Its start error goes into the failure
    // message.
    ASSERT_NE(Server->Port(), 0) << Server->StartError().toStdString();
    UseServer(true);
  }

  // Writes the settings for the current server, then applies change, which the missing-setting and
  // wrong-password tests use to blank or alter one value.
  void UseServer(bool passive, const std::function<void(TAppSettings&)>& change = {}) {
    const int port = Server->Port();
    WriteSettings([&](TAppSettings& s) {
      s.FtpHost = QStringLiteral("127.0.0.1");
      s.FtpPort = QString::number(port);
      s.FtpUser = QStringLiteral("arkwell");
      s.FtpPassword = FtpPassword;
      s.FtpPath = QStringLiteral("backups");
      s.FtpPassive = passive;
      if (change) change(s);
    });
  }

  // Destination 2 with no output folder: the archive is built under tmp and then uploaded.
  void AddFtpTask(const QString& name = QStringLiteral("Docs")) {
    AddTask(Task(name, 2, {Path(QStringLiteral("src/docs"))}, {QStringLiteral("*.*")}));
  }

  // Where the build leaves the archive before the upload.
  QString TempArchive(const QString& name = QStringLiteral("Docs")) const {
    return Path(QStringLiteral("tmp/")) + name + QStringLiteral(".zip");
  }
  // The server's copy, read straight from the folder it serves.
  QString RemoteArchive(const QString& name = QStringLiteral("Docs")) const {
    return Path(QStringLiteral("ftp/backups/")) + name + QStringLiteral(".zip");
  }

  // The messages after the build's last line.
  QStringList UploadMessages() const {
    const QStringList run = RunMessages();
    // If the build line is missing, a single marker string is returned, so a failed build shows up
    // as a plain mismatch instead of an empty list.
    const qsizetype built = run.indexOf(QStringLiteral(" -> Архив \"Docs\" успешно создан!"));
    return built < 0 ? QStringList{QStringLiteral("<no build line>")} : run.mid(built + 1);
  }

  bool Done(const QString& name = QStringLiteral("Docs")) const {
    return Controller->Store().ReadTask(name).Done == DoneWord;
  }

  // Checks every line in the log, including earlier runs in the same test.
  void ExpectNoPasswordInTheLog() const {
    for (const QString& line : Controller->Log.Lines()) EXPECT_FALSE(line.contains(FtpPassword)) << line.toStdString();
  }

  std::unique_ptr<TFtpTestServer> Server;
};

class FtpModeRunTest : public FtpRunTest, public ::testing::WithParamInterface<bool> {};

// The parameter is true for passive mode and false for active mode.
TEST_P(FtpModeRunTest, UploadsTheArchiveMarksTheTaskDoneAndRemovesTheTemporaryArchive) {
  const bool passive = GetParam();
  UseServer(passive);
  MakeFile(QStringLiteral("src/docs/big.bin"), Noise(200 * 1024));
  AddFtpTask();
  // The temporary archive as it is sent, to compare with what arrived: at
  // the upload's first block (the build showed the bar before it).
  QByteArray sent;
  // ProgressShown counts how often the bar has been shown. At 2 the upload has begun, so the
  // temporary archive is complete and still on disk; the first upload frame copies it before the
  // run deletes it.
  View.OnProgress = [&](qint64) {
    if (sent.isEmpty() && View.ProgressShown == 2) sent = Contents(TempArchive());
  };
  RunNow(QStringLiteral("Docs"));

  ASSERT_FALSE(sent.isEmpty());
  EXPECT_EQ(Contents(RemoteArchive()), sent);
  ExpectReadersAccept(RemoteArchive().toStdString());
  EXPECT_FALSE(QFile::exists(TempArchive()));
  EXPECT_EQ(UploadMessages(), (QStringList{
                                  QStringLiteral(" -> Соединение с сервером установлено"),
                                  QStringLiteral(" -> Получаю доступ к \"backups\""),
                                  QStringLiteral(" -> Загружаю файл \"Docs.zip\" Пожалуйста подождите..."),
                                  QStringLiteral(" -> Загрузка файла завершена"),
                              }));
  EXPECT_TRUE(Done());
  EXPECT_EQ(Controller->TaskRows[RowOf(QStringLiteral("Docs"))].Status(), DoneWord);
  EXPECT_FALSE(Controller->Busy);
  EXPECT_EQ(View.Balloons.last(), QStringLiteral("Задание \"Docs\" успешно выполнено!"));

  // The progress bar showed the build, then counted the archive's bytes as
  // they were sent, block by block.
  EXPECT_EQ(View.ProgressShown, 2);
  EXPECT_FALSE(View.ProgressVisible);
  EXPECT_EQ(View.ProgressMaximum, sent.size());
  // There is at least one frame per 4096 bytes sent, and no step is larger than 4096. For example,
  // a 204800-byte archive needs 50 or more frames.
  ASSERT_GE(View.ProgressPositions.size(), sent.size() / 4096);
  EXPECT_EQ(View.ProgressPositions.last(), sent.size());
  for (qsizetype i = 1; i < View.ProgressPositions.size(); ++i)
    EXPECT_LE(View.ProgressPositions[i] - View.ProgressPositions[i - 1], 4096);

  const QStringList commands = Server->Commands();
  // Active mode shows up as an EPRT or PORT command. Passive mode must send neither.
  const bool usedActive = std::any_of(commands.begin(), commands.end(), [](const QString& c) {
    return c.startsWith(QStringLiteral("EPRT ")) || c.startsWith(QStringLiteral("PORT "));
  });
  EXPECT_EQ(usedActive, !passive);
  // Binary type, an upload under a .part name, then a rename to the final name. A partial file
  // never sits under the archive's own name.
  EXPECT_TRUE(commands.contains(QStringLiteral("TYPE I")));
  EXPECT_TRUE(commands.contains(QStringLiteral("STOR Docs.zip.part")));
  EXPECT_TRUE(commands.contains(QStringLiteral("RNTO Docs.zip")));
  ExpectNoPasswordInTheLog();
}

// The suffixes name the two cases Passive and Active.
INSTANTIATE_TEST_SUITE_P(Modes, FtpModeRunTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Passive" : "Active"; });

// The third file makes the second archive larger. zipfile reading exactly three entries shows the
// remote file was replaced by a fresh archive, not appended to.
TEST_F(FtpRunTest, SecondUploadReplacesTheRemoteFile) {
  AddFtpTask();
  RunNow(QStringLiteral("Docs"));
  const QByteArray first = Contents(RemoteArchive());
  ASSERT_FALSE(first.isEmpty());
  MakeFile(QStringLiteral("src/docs/c.doc"), "a third file for the second run");
  RunNow(QStringLiteral("Docs"));
  const QByteArray second = Contents(RemoteArchive());
  EXPECT_GT(second.size(), first.size());
  EXPECT_EQ(PythonRead(RemoteArchive().toStdString()).size(), 3u) << "replaced, not appended";
}

// A name suffix for the test, the change that blanks or spoils one setting, and the single line
// the run must log after the build.
struct TMissingSetting {
  const char* Name;
  std::function<void(TAppSettings&)> Change;
  const char* Line;
};

class FtpMissingSettingTest : public FtpRunTest, public ::testing::WithParamInterface<TMissingSetting> {};

// Nothing reaches the server: it records no command, the temporary archive stays, and there are
// two balloons, the start one and the failure one.
TEST_P(FtpMissingSettingTest, LogsItsLineAndStopsBeforeConnecting) {
  UseServer(true, GetParam().Change);
  AddFtpTask();
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(UploadMessages(), QStringList{QString::fromUtf8(GetParam().Line)});
  EXPECT_TRUE(QFile::exists(TempArchive())) << "the temporary archive stays";
  EXPECT_FALSE(Done());
  EXPECT_FALSE(Controller->Busy);
  ASSERT_EQ(View.Balloons.size(), 2);
  EXPECT_TRUE(View.Balloons.last().startsWith(QStringLiteral("Задание \"Docs\" не выполнено: ")))
      << "no end notice, a failure notice";
  EXPECT_TRUE(Server->Commands().isEmpty());
}

// Host is checked before port, so with both empty only the host line appears. "21a" is a port that
// is present but not a number.
INSTANTIATE_TEST_SUITE_P(
    Settings, FtpMissingSettingTest,
    ::testing::Values(
        TMissingSetting{"Host", [](TAppSettings& s) { s.FtpHost.clear(); }, " Ошибка: Не указан хост!"},
        TMissingSetting{"HostAndPort", [](TAppSettings& s) { s.FtpHost.clear(); s.FtpPort.clear(); },
                        " Ошибка: Не указан хост!"},
        TMissingSetting{"Port", [](TAppSettings& s) { s.FtpPort.clear(); }, " Ошибка: Не указан порт!"},
        TMissingSetting{"User", [](TAppSettings& s) { s.FtpUser.clear(); }, " Ошибка: Не указан Пользователь!"},
        TMissingSetting{"Password", [](TAppSettings& s) { s.FtpPassword.clear(); }, " Ошибка: Не указан пароль!"},
        TMissingSetting{"Path", [](TAppSettings& s) { s.FtpPath.clear(); },
                        " Ошибка: Не указан путь для сохранения файла на сервере!"},
        TMissingSetting{"PortNotANumber", [](TAppSettings& s) { s.FtpPort = QStringLiteral("21a"); },
                        " Ошибка: Порт указан неверно!"}),
    [](const ::testing::TestParamInfo<TMissingSetting>& info) { return info.param.Name; });

// The log's line for the refusal is the app's own wording, and the wrong password appears in no
// line.
TEST_F(FtpRunTest, WrongPasswordIsLoggedWithoutThePasswordAndNothingIsMarked) {
  UseServer(true, [](TAppSettings& s) { s.FtpPassword = QStringLiteral("not-the-password"); });
  AddFtpTask();
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(UploadMessages(),
            QStringList{QStringLiteral(" -> Сервер отклонил вход: неверное имя пользователя или пароль")});
  EXPECT_TRUE(QFile::exists(TempArchive()));
  EXPECT_FALSE(Done());
  EXPECT_FALSE(Controller->Busy);
  for (const QString& line : Controller->Log.Lines()) EXPECT_FALSE(line.contains(QStringLiteral("not-the-password")));
}

// The test expects nothing to answer on port 1 of the loopback address, so the run stops at the
// connection step.
TEST_F(FtpRunTest, NoServerIsNoConnection) {
  UseServer(true, [](TAppSettings& s) { s.FtpPort = QStringLiteral("1"); });
  AddFtpTask();
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(UploadMessages(), QStringList{QStringLiteral(" -> Не могу соединиться с сервером")});
  EXPECT_TRUE(QFile::exists(TempArchive()));
  EXPECT_FALSE(Done());
}

// The connection line comes first, then the change-directory failure. The bar was shown only once,
// for the build, because no upload began.
TEST_F(FtpRunTest, MissingServerFolderStopsAfterTheConnectionLineAndTheNextUploadConnects) {
  UseServer(true, [](TAppSettings& s) { s.FtpPath = QStringLiteral("missing"); });
  AddFtpTask();
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(UploadMessages(),
            (QStringList{QStringLiteral(" -> Соединение с сервером установлено"),
                         QStringLiteral(" -> Не могу перейти в папку \"missing\" на сервере: папка не существует или недоступна")}));
  EXPECT_FALSE(Done());
  EXPECT_FALSE(Controller->Busy);
  EXPECT_TRUE(QFile::exists(TempArchive()));
  EXPECT_EQ(View.ProgressShown, 1) << "the build's, and no upload";

  // Pointing back at the existing folder, the next run uploads and is marked done.
  UseServer(true);
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(UploadMessages().last(), QStringLiteral(" -> Загрузка файла завершена"));
  EXPECT_TRUE(Done());
  EXPECT_TRUE(QFile::exists(RemoteArchive()));
}

// 3 MiB of noise, with the server cutting every data connection after 256 KiB. After the build
// come connected, folder, upload start, three retry lines at indices 3 to 5, then the failure at
// 6: seven lines in all.
TEST_F(FtpRunTest, DroppedDataConnectionIsNotMarkedDoneButCleansUp) {
  MakeFile(QStringLiteral("src/docs/big.bin"), Noise(3 * 1024 * 1024));
  StartServer(256 * 1024);
  AddFtpTask();
  RunNow(QStringLiteral("Docs"));
  const QStringList messages = UploadMessages();
  ASSERT_EQ(messages.size(), 7) << messages.join(QLatin1Char('\n')).toStdString();
  // Three retries, a line each, then the failure.
  for (int retry = 1; retry <= 3; ++retry) {
    EXPECT_TRUE(messages[2 + retry].startsWith(QStringLiteral(" -> Соединение с сервером прервано (передано ")))
        << messages[2 + retry].toStdString();
    EXPECT_TRUE(messages[2 + retry].endsWith(QStringLiteral("Повторная попытка %1 из 3 через 1 с").arg(retry)))
        << messages[2 + retry].toStdString();
  }
  EXPECT_TRUE(messages[6].startsWith(QStringLiteral(" -> Загрузка файла \"Docs.zip\" прервана: ")))
      << messages[6].toStdString();
  // The transfer library's English stays out of the log; the server's own
  // reply may be quoted.
  QString outsideQuotes = messages[6];
  // Quoted parts are removed first. After that, any run of three or more Latin letters fails the
  // check.
  outsideQuotes.remove(QRegularExpression(QStringLiteral("\"[^\"]*\"")));
  EXPECT_FALSE(outsideQuotes.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}")))) << messages[6].toStdString();
  EXPECT_FALSE(QFile::exists(RemoteArchive())) << "no half archive under the archive's name";
  EXPECT_FALSE(QFile::exists(RemoteArchive() + QStringLiteral(".part")));
  EXPECT_FALSE(messages.contains(QStringLiteral(" -> Загрузка файла завершена")));
  EXPECT_FALSE(Done());
  // Unlike the failures before connecting, a failed transfer still removes the temporary archive.
  EXPECT_FALSE(QFile::exists(TempArchive())) << "deleted although the transfer failed";
  EXPECT_EQ(View.ProgressShown, 2) << "the build's, then the upload's";
  EXPECT_FALSE(View.ProgressVisible);
  EXPECT_FALSE(Controller->Busy);
  ASSERT_EQ(View.Balloons.size(), 2);
  EXPECT_TRUE(View.Balloons.last().startsWith(QStringLiteral("Задание \"Docs\" не выполнено: ")))
      << "no end notice, a failure notice";
  ExpectNoPasswordInTheLog();
}

// Only the first upload is cut. The retry appends to the .part file with APPE, giving five lines:
// three setup lines, one retry line and completion.
TEST_F(FtpRunTest, ADroppedUploadIsRetriedWithALineAndCompletes) {
  MakeFile(QStringLiteral("src/docs/big.bin"), Noise(1024 * 1024));
  StartServer(256 * 1024, 1);
  AddFtpTask();
  RunNow(QStringLiteral("Docs"));
  const QStringList messages = UploadMessages();
  ASSERT_EQ(messages.size(), 5) << messages.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(messages[3].endsWith(QStringLiteral("Повторная попытка 1 из 3 через 1 с"))) << messages[3].toStdString();
  EXPECT_EQ(messages[4], QStringLiteral(" -> Загрузка файла завершена"));
  EXPECT_TRUE(Done());
  ExpectReadersAccept(RemoteArchive().toStdString());
  EXPECT_TRUE(Server->Commands().contains(QStringLiteral("APPE Docs.zip.part")));
}

TEST_F(FtpRunTest, KeepRemoteKeepsThePreviousArchiveUnderItsTime) {
  // With FtpKeepRemote set, the previous remote archive is kept under a name built from its
  // modification time as year-month-day hour-minute-second.
  UseServer(true, [](TAppSettings& s) { s.FtpKeepRemote = 1; });
  AddFtpTask();
  RunNow(QStringLiteral("Docs"));
  const QByteArray first = Contents(RemoteArchive());
  ASSERT_FALSE(first.isEmpty());
  const QDateTime modified(QDate(2026, 12, 13), QTime(21, 5, 9));
  {
    QFile file(RemoteArchive());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The time is set on the server's copy so that the kept name is known in advance.
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
  }
  MakeFile(QStringLiteral("src/docs/c.doc"), "a third file for the second run");
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(UploadMessages().last(), QStringLiteral(" -> Загрузка файла завершена"));
  EXPECT_EQ(Contents(Path(QStringLiteral("ftp/backups/Docs 2026-12-13 21-05-09.zip"))), first);
  EXPECT_EQ(PythonRead(RemoteArchive().toStdString()).size(), 3u);
}

// A zero-delay timer is queued on the first upload frame. It must fire before the bar reaches its
// maximum, which shows that queued events run during the transfer.
TEST_F(FtpRunTest, EventsAreHandedOnDuringTheTransfer) {
  MakeFile(QStringLiteral("src/docs/big.bin"), Noise(1024 * 1024));
  AddFtpTask();
  qint64 handledAt = -1;
  int calls = 0;
  View.OnProgress = [&](qint64) {
    // Frames up to the second showing of the bar belong to the build.
    if (View.ProgressShown < 2) return;  // the build's progress
    if (++calls == 1) QTimer::singleShot(0, [&] { handledAt = View.ProgressPositions.last(); });
    // Slow blocks, so the transfer outlasts the interval between hand-ons.
    if (calls <= 20) QThread::msleep(1);
  };
  RunNow(QStringLiteral("Docs"));
  ASSERT_TRUE(Done());
  EXPECT_GE(handledAt, 0) << "the timer never ran during the upload";
  EXPECT_LT(handledAt, View.ProgressMaximum);
}

// On the first upload frame, the user selects Other and runs it. Other must wait, log that it is
// waiting, and start only after the upload has finished.
TEST_F(FtpRunTest, RunNowDuringAnUploadWaitsForItThenRuns) {
  MakeFile(QStringLiteral("src/docs/big.bin"), Noise(512 * 1024));
  AddFtpTask();
  AddTask(Task(QStringLiteral("Other"), 0, {Path(QStringLiteral("src/docs/a.doc"))}, {QStringLiteral("-")},
               Path(QStringLiteral("out"))));
  // Other is a folder task, and its output folder has to exist.
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("out"))));
  bool clicked = false;
  View.OnProgress = [&](qint64) {
    if (clicked || View.ProgressShown < 2) return;  // not yet uploading
    clicked = true;
    // The user picks another task and runs it while the upload goes on.
    Controller->SelectRow(RowOf(QStringLiteral("Other")));
    Controller->RunSelectedNow();
  };
  RunNow(QStringLiteral("Docs"));

  EXPECT_TRUE(Done(QStringLiteral("Docs")));
  EXPECT_TRUE(Done(QStringLiteral("Other")));
  const QStringList log = LogMessages();
  const qsizetype waiting = log.indexOf(QStringLiteral(" -> Задание \"Other\" ожидает завершения текущего задания"));
  const qsizetype uploaded = log.indexOf(QStringLiteral(" -> Загрузка файла завершена"));
  const qsizetype otherStart = log.indexOf(QStringLiteral(" -> Выполняю задание \"Other\""));
  ASSERT_GE(waiting, 0) << log.join(QLatin1Char('\n')).toStdString();
  EXPECT_LT(waiting, uploaded);
  EXPECT_LT(uploaded, otherStart);
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("out/Other.zip"))));
  EXPECT_FALSE(Controller->Busy);
}

// Without a burner (no recorders) a disc task fails with its reason; the
// whole disc delivery is tested in disc_run_test.cpp.
TEST_F(FtpRunTest, DiscTaskWithoutBurnerFailsWithItsReasonWithoutBeingMarked) {
  // Destination 1 is the disc. PrivodName 0 picks the first drive, and there is none on this
  // machine.
  TBackupTask task = Task(QStringLiteral("Disc"), 1, {Path(QStringLiteral("src/docs"))}, {QStringLiteral("*.*")});
  task.PrivodName = 0;
  AddTask(task);
  RunNow(QStringLiteral("Disc"));
  const QStringList messages = RunMessages();
  ASSERT_GE(messages.size(), 2);
  // The second-to-last line starts the recording and the last line is its failure. No temporary
  // archive is left behind.
  EXPECT_EQ(messages[messages.size() - 2], QStringLiteral(" -> Инициализация записи CD/DVD"));
  EXPECT_EQ(messages.last(),
            QStringLiteral(" -> Запись задания \"Disc\" на CD/DVD не выполнена: привод не найден"));
  EXPECT_FALSE(Done(QStringLiteral("Disc")));
  EXPECT_FALSE(Controller->Busy);
  EXPECT_FALSE(QFile::exists(TempArchive(QStringLiteral("Disc"))));
}

}  // namespace
