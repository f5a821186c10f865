// What a run reports is what it did: an aborted run fails, every file left
// out is named with its reason in Russian, a scheduled run never waits on a
// box, and the kind of an entry is what the file system says it is. Whole runs through the controller, the real writer and
// the readers of tests/archive; the notice against the real SMTP peer.

#include <sys/mount.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <set>
#include <string>

#include "run_fixture.h"
#include "smtp_peer.h"
#include "store/task_store.h"
#include "zip_test_support.h"

namespace {

std::set<std::string> Names(const QString& archive) {
  std::set<std::string> names;
  for (const PyEntry& e : PythonRead(archive.toStdString())) names.insert(e.Name);
  return names;
}

// The stored name of a file under the test folder: its full path without the leading "/".
std::string Stored(const QString& path) { return path.mid(1).toStdString(); }

// English words outside the quoted names and paths of a log line.
bool AnyEnglishWord(QString line) {
  line.remove(QRegularExpression(QStringLiteral("\"[^\"]*\"")));
  return line.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}")));
}

class RunResultTest : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("out"))));
    MakeFile(QStringLiteral("src/docs/a.doc"), "alpha");
    MakeFile(QStringLiteral("src/docs/b.doc"), "bravo");
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("nowhere/target.doc")), Broken()));
  }

  QString Docs() const { return Path(QStringLiteral("src/docs")); }
  QString Broken() const { return Path(QStringLiteral("src/docs/broken.doc")); }
  QString Archive() const { return Path(QStringLiteral("out/Docs.zip")); }
  // Masks "*.doc", or all files (no masks: VanishWhenTheBuildStarts).
  void AddDocsTask(int type = 0, const QString& masks = QStringLiteral("*.doc")) {
    TBackupTask task = Task(QStringLiteral("Docs"), 0, {Docs()}, {masks}, Path(QStringLiteral("out")));
    task.Type = type;
    task.EveryDay = QStringLiteral("10:00:00");
    AddTask(task);
  }
  // The scheduler's tick at the task's time (a once task of Task(), or a
  // daily task on that day).
  void RunScheduled(int day = 1) {
    Clock.Set(QDateTime(QDate(2030, 1, day), QTime(10, 0, 0)));
    Controller->ReloadTaskList();
    Controller->Tick();
  }
  QString SkippedLine(const QString& path, const QString& reason) const {
    return QStringLiteral(" -> Файл \"") + path + QStringLiteral("\" пропущен: ") + reason;
  }
};

TEST_F(RunResultTest, AbortEndsTheRunAsFailedAndTheOnceTaskStaysDue) {
  AddDocsTask(0, QStringLiteral("*.*"));
  const QString b = Path(QStringLiteral("src/docs/b.doc"));
  VanishWhenTheBuildStarts({b});
  View.FailureAnswer = IMainView::TFailureAnswer::Abort;
  RunNow(QStringLiteral("Docs"));

  // One box, in Russian, naming the file and the reason.
  ASSERT_EQ(View.FailurePrompts.size(), 1);
  EXPECT_TRUE(View.FailurePrompts[0].contains(QStringLiteral("\"") + b + QStringLiteral("\"")))
      << View.FailurePrompts[0].toStdString();
  EXPECT_TRUE(View.FailurePrompts[0].contains(QStringLiteral("файл не найден")));
  EXPECT_FALSE(AnyEnglishWord(View.FailurePrompts[0])) << View.FailurePrompts[0].toStdString();
  EXPECT_EQ(View.FailureTitles[0], QStringLiteral("Arkwell"));
  using TAnswer = IMainView::TFailureAnswer;
  EXPECT_EQ(View.FailureOffers[0],
            (QVector<TAnswer>{TAnswer::Ignore, TAnswer::IgnoreAll, TAnswer::Retry, TAnswer::Abort}));
  const QStringList messages = RunMessages();
  ASSERT_GE(messages.size(), 2);
  EXPECT_EQ(messages[messages.size() - 2],
            QStringLiteral(" -> Файл \"") + b + QStringLiteral("\" не добавлен: файл не найден"));
  EXPECT_EQ(messages.last(), QStringLiteral(" -> Задание \"Docs\" прервано пользователем"));
  for (const QString& line : messages)
    EXPECT_FALSE(line.contains(QStringLiteral("успешно"))) << line.toStdString();
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, NotDoneWord);
  EXPECT_EQ(View.Balloons.last(), QStringLiteral("Задание \"Docs\" не выполнено: прервано пользователем"))
      << "no end notice, a failure notice";
  EXPECT_FALSE(Controller->Busy);
  // The aborted transaction took nothing of the folder into the archive.
  EXPECT_TRUE(Names(Archive()).empty());

  // Still not done, so the scheduler runs it at its time.
  RunScheduled();
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, DoneWord);
}

TEST_F(RunResultTest, LeftOutFilesAreNamedAndCountedAndAReplacedOneKeepsItsOldCopy) {
  MakeFile(QStringLiteral("src/docs/c.doc"), "charlie, first edition");
  AddDocsTask(1);
  View.FailureAnswer = IMainView::TFailureAnswer::Ignore;
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(RunMessages().mid(3),
            (QStringList{SkippedLine(Broken(), QStringLiteral("ссылка никуда не ведёт")),
                         QStringLiteral(" -> Архив \"Docs\" создан, пропущено файлов: 1")}));
  EXPECT_TRUE(View.FailurePrompts.isEmpty()) << "a link that leads nowhere is no failure to ask about";
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, DoneWord);
  EXPECT_EQ(View.Balloons.last(),
            QStringLiteral("Задание \"Docs\" выполнено, пропущено файлов: 1"));

  // c.doc was saved; now it becomes a link that leads nowhere.
  const QString c = Path(QStringLiteral("src/docs/c.doc"));
  ASSERT_TRUE(QFile::remove(c));
  ASSERT_TRUE(QFile::link(Path(QStringLiteral("nowhere/c.doc")), c));
  RunNow(QStringLiteral("Docs"));
  const QStringList messages = RunMessages();
  EXPECT_TRUE(messages.contains(
      SkippedLine(c, QStringLiteral("ссылка никуда не ведёт (в архиве осталась прежняя копия)"))))
      << messages.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(messages.last(), QStringLiteral(" -> Архив \"Docs\" создан, пропущено файлов: 2"));
  const auto entries = ByName(PythonRead(Archive().toStdString()));
  EXPECT_EQ(entries.at(Stored(c)).DataCrc, CrcOf("charlie, first edition"));
  ExpectReadersAccept(Archive().toStdString());

  // Nothing left out: the line of every run that saved everything.
  ASSERT_TRUE(QFile::remove(c));
  ASSERT_TRUE(QFile::remove(Broken()));
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(RunMessages().last(), QStringLiteral(" -> Архив \"Docs\" успешно создан!"));
  EXPECT_EQ(View.Balloons.last(), QStringLiteral("Задание \"Docs\" успешно выполнено!"));
}

// Nobody need be at the screen for a scheduled run: what fails is left out
// with its line, and no box waits for an answer. A FIFO among the files
// never holds the run.
TEST_F(RunResultTest, AScheduledRunAsksNothingAndLeavesFailingFilesOut) {
  AddDocsTask(1, QStringLiteral("*.*"));
  const QString pipe = Path(QStringLiteral("src/docs/pipe.doc"));
  ASSERT_EQ(::mkfifo(pipe.toUtf8().constData(), 0600), 0);
  const QString b = Path(QStringLiteral("src/docs/b.doc"));
  VanishWhenTheBuildStarts({b});
  View.FailureAnswer = IMainView::TFailureAnswer::Abort;  // would stop the run, were it asked
  RunScheduled();

  EXPECT_TRUE(View.FailurePrompts.isEmpty());
  EXPECT_EQ(RunMessages().mid(3),
            (QStringList{SkippedLine(b, QStringLiteral("файл не найден")),
                         SkippedLine(Broken(), QStringLiteral("ссылка никуда не ведёт")),
                         SkippedLine(pipe, QStringLiteral("это именованный канал, а не обычный файл")),
                         QStringLiteral(" -> Архив \"Docs\" создан, пропущено файлов: 3")}));
  EXPECT_EQ(Names(Archive()), (std::set<std::string>{Stored(Path(QStringLiteral("src/docs/a.doc")))}));
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, DoneWord);
}

// In a run-now the user is asked once per failing file, unless "Пропустить
// все" lets every later failing file of that run go without a box.
TEST_F(RunResultTest, SkipAllLeavesOutEveryLaterFailingFileWithoutAsking) {
  MakeFile(QStringLiteral("src/docs/c.doc"), "charlie");
  MakeFile(QStringLiteral("src/docs/d.doc"), "delta");
  AddDocsTask(0, QStringLiteral("*.*"));
  const QStringList gone = {Path(QStringLiteral("src/docs/b.doc")), Path(QStringLiteral("src/docs/c.doc")),
                            Path(QStringLiteral("src/docs/d.doc"))};
  VanishWhenTheBuildStarts(gone);
  View.FailureAnswer = IMainView::TFailureAnswer::IgnoreAll;
  RunNow(QStringLiteral("Docs"));

  ASSERT_EQ(View.FailurePrompts.size(), 1);
  EXPECT_TRUE(View.FailurePrompts[0].contains(gone[0]));
  EXPECT_EQ(RunMessages().mid(3),
            (QStringList{SkippedLine(gone[0], QStringLiteral("файл не найден")),
                         SkippedLine(Broken(), QStringLiteral("ссылка никуда не ведёт")),
                         SkippedLine(gone[1], QStringLiteral("файл не найден")),
                         SkippedLine(gone[2], QStringLiteral("файл не найден")),
                         QStringLiteral(" -> Архив \"Docs\" создан, пропущено файлов: 4")}));
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, DoneWord);

  // The next run asks again.
  MakeFile(QStringLiteral("src/docs/b.doc"), "bravo");
  VanishWhenTheBuildStarts({gone[0]});
  View.FailureAnswer = IMainView::TFailureAnswer::Ignore;
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(View.FailurePrompts.size(), 2);
}

TEST_F(RunResultTest, EntryKindFollowsTheFileSystem) {
  MakeFile(QStringLiteral("home/.config/app/settings.conf"), "a dot-folder's file");
  MakeFile(QStringLiteral("home/Projects.v2/main.cpp"), "a folder with a dot in its name");
  MakeFile(QStringLiteral("home/Makefile"), "a file without an extension");
  MakeFile(QStringLiteral("home/Old/kept.txt"), "a folder stored with the file mask");
  const QString config = Path(QStringLiteral("home/.config"));
  const QString projects = Path(QStringLiteral("home/Projects.v2"));
  const QString makefile = Path(QStringLiteral("home/Makefile"));
  const QString old = Path(QStringLiteral("home/Old"));
  const QString absentFile = Path(QStringLiteral("home/absent.txt"));
  const QString absentFolder = Path(QStringLiteral("home/absent"));
  AddTask(Task(QStringLiteral("Home"), 0,
               {config, projects, makefile, old, absentFile, absentFolder},
               {QStringLiteral("*.*"), QString(), QStringLiteral("-"), QStringLiteral("-"),
                QStringLiteral("-"), QStringLiteral("*.*")},
               Path(QStringLiteral("out"))));
  RunNow(QStringLiteral("Home"));

  const QString archive = Path(QStringLiteral("out/Home.zip"));
  EXPECT_EQ(Names(archive),
            (std::set<std::string>{Stored(config) + "/app/", Stored(config) + "/app/settings.conf",
                                   Stored(projects) + "/main.cpp", "Makefile",
                                   Stored(old) + "/kept.txt"}));
  ExpectReadersAccept(archive.toStdString());
  EXPECT_TRUE(RunMessages().contains(QStringLiteral(" -> Не найден: \"") + absentFile + QStringLiteral("\"")));
  EXPECT_EQ(RunMessages().last(), QStringLiteral(" -> Архив \"Home\" создан, пропущено файлов: 2"));
  // The lists show each entry by the same rule; missing paths keep the dot rule.
  std::vector<bool> folders;
  for (const TFileRow& row : Controller->FileRows) folders.push_back(row.IsFolder);
  EXPECT_EQ(folders, (std::vector<bool>{true, true, false, true, false, true}));
}

// A path the task names that is not there (a disk not mounted, a folder
// renamed) is said and counted; when nothing the task names is there, the
// run fails and makes no archive.
TEST_F(RunResultTest, AMissingSourceCountsAndARunOfOnlyMissingOnesFails) {
  const QString gone = Path(QStringLiteral("unmounted/disk"));
  const QString goneFile = Path(QStringLiteral("unmounted/list.txt"));
  AddTask(Task(QStringLiteral("Partly"), 0, {gone, Docs()}, {QStringLiteral("*.*"), QStringLiteral("*.doc")},
               Path(QStringLiteral("out"))));
  AddTask(Task(QStringLiteral("Nothing"), 0, {gone, goneFile}, {QStringLiteral("*.*"), QStringLiteral("-")},
               Path(QStringLiteral("out"))));

  RunNow(QStringLiteral("Partly"));
  QStringList messages = RunMessages();
  EXPECT_EQ(messages.mid(2, 2), (QStringList{QStringLiteral(" -> Добавляю \"") + gone + QStringLiteral("\""),
                                             QStringLiteral(" -> Не найден: \"") + gone + QStringLiteral("\"")}));
  EXPECT_EQ(messages.last(), QStringLiteral(" -> Архив \"Partly\" создан, пропущено файлов: 2"))
      << "the missing folder and the link that leads nowhere";
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Partly")).Done, DoneWord);

  RunNow(QStringLiteral("Nothing"));
  messages = RunMessages();
  EXPECT_EQ(messages.last(), QStringLiteral(
                                 " -> Задание \"Nothing\" не выполнено: не найден ни один исходный файл или папка"));
  EXPECT_TRUE(messages.contains(QStringLiteral(" -> Не найден: \"") + goneFile + QStringLiteral("\"")));
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Nothing")).Done, NotDoneWord);
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("out/Nothing.zip"))));
  EXPECT_EQ(View.Balloons.last(),
            QStringLiteral("Задание \"Nothing\" не выполнено: не найден ни один исходный файл или папка"))
      << "no end notice, a failure notice";
}

TEST_F(RunResultTest, FailedBuildSaysWhyInRussianWithThePath) {
  const QString missing = Path(QStringLiteral("no/such/folder"));
  AddTask(Task(QStringLiteral("Missing"), 0, {Docs()}, {QStringLiteral("*.*")}, missing));
  AddTask(Task(QStringLiteral("NoFolder"), 0, {Docs()}, {QStringLiteral("*.*")}, QString()));
  MakeFile(QStringLiteral("plain-file"), "not a folder");
  AddTask(Task(QStringLiteral("NotDir"), 0, {Docs()}, {QStringLiteral("*.*")},
               Path(QStringLiteral("plain-file"))));

  const struct {
    QString Task;
    QString Line;
  } cases[] = {
      {QStringLiteral("Missing"),
       QStringLiteral("папка не найдена: \"") + missing + QStringLiteral("\"")},
      {QStringLiteral("NoFolder"), QStringLiteral("не указана папка для сохранения архива")},
      {QStringLiteral("NotDir"), QStringLiteral("путь к файлу проходит не через папку: \"") +
                                     Path(QStringLiteral("plain-file/NotDir.zip")) +
                                     QStringLiteral("\"")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Task.toStdString());
    RunNow(c.Task);
    const QStringList messages = RunMessages();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last(),
              QStringLiteral(" -> Архив \"") + c.Task + QStringLiteral("\" не создан: ") + c.Line);
    EXPECT_FALSE(AnyEnglishWord(messages.last())) << messages.last().toStdString();
    EXPECT_EQ(Controller->Store().ReadTask(c.Task).Done, NotDoneWord);
  }
}

// A full disk is real: a small tmpfs holds the archive (needs the right to mount).
TEST_F(RunResultTest, FullDiskFailsTheScheduledRunWithItsReason) {
  const QString small = Path(QStringLiteral("small"));
  ASSERT_TRUE(QDir().mkpath(small));
  if (::mount("tmpfs", small.toUtf8().constData(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct TUnmount {
    QByteArray Path;
    ~TUnmount() { ::umount2(Path.constData(), MNT_DETACH); }
  } unmount{small.toUtf8()};

  QByteArray noise(256 * 1024, '\0');
  uint32_t x = 12345;
  for (char& b : noise) b = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  MakeFile(QStringLiteral("big/noise.bin"), noise);
  MakeFile(QStringLiteral("first.txt"), "saved before the disk filled up");
  TBackupTask task = Task(QStringLiteral("Big"), 0,
                          {Path(QStringLiteral("first.txt")), Path(QStringLiteral("big"))},
                          {QStringLiteral("-"), QStringLiteral("*.*")}, small);
  AddTask(task);
  View.FailureAnswer = IMainView::TFailureAnswer::Retry;  // would try for ever, were it asked
  RunScheduled();

  const QStringList messages = RunMessages();
  ASSERT_GE(messages.size(), 2);
  EXPECT_TRUE(View.FailurePrompts.isEmpty());
  EXPECT_EQ(messages.last(), QStringLiteral(" -> Задание \"Big\" прервано: нет места на диске"));
  EXPECT_EQ(messages[messages.size() - 2], QStringLiteral(" -> Файл \"") + Path(QStringLiteral("big/noise.bin")) +
                                               QStringLiteral("\" не добавлен: нет места на диске"));
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Big")).Done, NotDoneWord);

  // Run now, the user may free room and try again, or stop; the file is
  // never just left out.
  View.FailureAnswer = IMainView::TFailureAnswer::Abort;
  RunNow(QStringLiteral("Big"));
  using TAnswer = IMainView::TFailureAnswer;
  ASSERT_EQ(View.FailureOffers.size(), 1);
  EXPECT_EQ(View.FailureOffers[0], (QVector<TAnswer>{TAnswer::Retry, TAnswer::Abort}));
  EXPECT_TRUE(View.FailurePrompts[0].contains(QStringLiteral("нет места на диске")));
  EXPECT_EQ(RunMessages().last(), QStringLiteral(" -> Задание \"Big\" прервано пользователем"));
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Big")).Done, NotDoneWord);
  // What the first entry added stays, readable.
  const std::string archive = (small + QStringLiteral("/Big.zip")).toStdString();
  EXPECT_EQ(Names(QString::fromStdString(archive)), (std::set<std::string>{"first.txt"}));
  ExpectReadersAccept(archive);
}

// A disc or FTP task builds its archive in a temporary folder: created by
// this user alone with mode 0600, never through what someone planted there.
TEST_F(RunResultTest, TemporaryArchiveIsPrivateAndAPlantedLinkIsNotFollowed) {
  const QString shared = Path(QStringLiteral("shared/"));
  ASSERT_TRUE(QDir().mkpath(shared));
  // The fixture's settings.ini already names a temporary folder.
  ASSERT_TRUE(QFile::remove(DataFolder() + QStringLiteral("settings.ini")));
  WriteSettings([&](TAppSettings& s) { s.TempDir = shared; });
  MakeFile(QStringLiteral("victim.txt"), "the user's own file");
  ASSERT_TRUE(QFile::link(Path(QStringLiteral("victim.txt")), shared + QStringLiteral("Upload.zip")));
  ASSERT_TRUE(QFile::remove(Broken()));
  AddTask(Task(QStringLiteral("Upload"), 2, {Docs()}, {QStringLiteral("*.doc")}));
  RunNow(QStringLiteral("Upload"));
  EXPECT_TRUE(
      RunMessages().contains(QStringLiteral(" -> Архив \"Upload\" не создан: в папке временных "
                                            "файлов на месте архива находится чужой файл: \"") +
                             shared + QStringLiteral("Upload.zip\"")))
      << RunMessages().join(QLatin1Char('\n')).toStdString();
  QFile victim(Path(QStringLiteral("victim.txt")));
  ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
  EXPECT_EQ(victim.readAll(), QByteArray("the user's own file"));

  ASSERT_TRUE(QFile::remove(shared + QStringLiteral("Upload.zip")));
  RunNow(QStringLiteral("Upload"));
  const QString archive = shared + QStringLiteral("Upload.zip");
  EXPECT_TRUE(RunMessages().contains(QStringLiteral(" -> Архив \"Upload\" успешно создан!")));
  EXPECT_EQ(QFileInfo(archive).permissions() &
                ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
            QFileDevice::Permissions());
  EXPECT_EQ(Names(archive).size(), 2u);
  ExpectReadersAccept(archive.toStdString());
}

// A failed run is told: a balloon with its reason, a mail with the run's
// lines, and its row until the task runs again; Base.dat keeps its words.
TEST_F(RunResultTest, AFailedScheduledRunIsToldByBalloonMailAndItsRow) {
  TSmtpPeer peer;
  QString error;
  ASSERT_TRUE(peer.Start(TSmtpPeer::TMode::Plain, {QStringLiteral("notice:secret")}, &error))
      << error.toStdString();
  WriteSettings([&](TAppSettings& s) {
    s.EmailOn = true;
    s.SmtpHost = QStringLiteral("127.0.0.1");
    s.SmtpPort = QString::number(peer.Port());
    s.SmtpUser = QStringLiteral("notice");
    s.SmtpPassword = QStringLiteral("secret");
    s.MailTo = QStringLiteral("anna@arkwell.test");
  });
  const QString missing = Path(QStringLiteral("unplugged/backup"));
  AddTask(Task(QStringLiteral("Docs"), 0, {Docs()}, {QStringLiteral("*.doc")}, missing));
  RunScheduled();

  const QString reason =
      QStringLiteral("Архив \"Docs\" не создан: папка не найдена: \"") + missing + QStringLiteral("\"");
  const QString headline = QStringLiteral("Задание \"Docs\" не выполнено");
  EXPECT_EQ(View.Balloons.last(), headline + QStringLiteral(": ") + reason);
  EXPECT_EQ(RunMessages().last(), QStringLiteral(" -> Уведомление на Email отправлено!"));
  const QVector<QJsonObject> messages = peer.Messages();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0][QStringLiteral("subject")].toString(), headline);
  const QStringList body = messages[0][QStringLiteral("body")].toString().split(
      QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
  ASSERT_GE(body.size(), 3) << messages[0][QStringLiteral("body")].toString().toStdString();
  EXPECT_TRUE(body[0].endsWith(QStringLiteral(" -> ") + headline + QStringLiteral(": ") + reason));
  EXPECT_TRUE(body[1].endsWith(QStringLiteral(" -> Выполняю задание \"Docs\""))) << body[1].toStdString();
  EXPECT_TRUE(body.last().endsWith(QStringLiteral(" -> ") + reason)) << body.last().toStdString();

  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, NotDoneWord);
  EXPECT_FALSE(BaseDatText().contains(ErrorWord));
  // Ticks and a new day's rebuild keep it; the next run clears it.
  Clock.Set(QDateTime(QDate(2030, 1, 1), QTime(10, 0, 5)));
  Controller->Tick();
  Controller->ReloadTaskList();
  EXPECT_EQ(Controller->TaskRows[RowOf(QStringLiteral("Docs"))].Status(), ErrorWord);
  ASSERT_TRUE(QDir().mkpath(missing));
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(Controller->TaskRows[RowOf(QStringLiteral("Docs"))].Status(), DoneWord);
  EXPECT_EQ(peer.Messages().size(), 2);
}

// The e-mail notice of a run that left files out says so in its second line.
TEST_F(RunResultTest, MailNoticeCountsTheFilesLeftOut) {
  TSmtpPeer peer;
  QString error;
  ASSERT_TRUE(peer.Start(TSmtpPeer::TMode::Plain, {QStringLiteral("notice:secret")}, &error))
      << error.toStdString();
  WriteSettings([&](TAppSettings& s) {
    s.EmailOn = true;
    s.SmtpHost = QStringLiteral("127.0.0.1");
    s.SmtpPort = QString::number(peer.Port());
    s.SmtpUser = QStringLiteral("notice");
    s.SmtpPassword = QStringLiteral("secret");
    s.MailTo = QStringLiteral("anna@arkwell.test");
  });
  AddDocsTask();
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(RunMessages().last(), QStringLiteral(" -> Уведомление на Email отправлено!"));
  const QVector<QJsonObject> messages = peer.Messages();
  ASSERT_EQ(messages.size(), 1);
  const QStringList body = messages[0][QStringLiteral("body")].toString().split(
      QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
  ASSERT_EQ(body.size(), 2) << messages[0][QStringLiteral("body")].toString().toStdString();
  EXPECT_TRUE(body[0].endsWith(QStringLiteral(" -> Выполнено задание \"Docs\"")));
  EXPECT_EQ(body[1], QStringLiteral("Архив создан, пропущено файлов: 1"));
}

}  // namespace
