/*
 * Runs the remote client against a local FTP test server, uploading, listing and downloading
 * archives in passive and active mode. Event sinks record the order of the log-in, folder and
 * progress callbacks, and the server's command log shows which FTP commands actually reached it.
 * The second fixture adds keeping replaced archives under time-stamped names, resuming a dropped
 * upload with APPE, retry waits, and the download of a missing archive. StartServer must have run
 * before Settings reads the server's port.
 */
#include "remote/remote_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "ftp_test_server.h"

namespace {

using namespace arkwell::remote;

// Records the events in the order they came.
class TRecordingEvents final : public ITransferEvents {
 public:
  void LoggedIn() override { Steps.append(QStringLiteral("logged-in")); }
  void FolderEntered() override { Steps.append(QStringLiteral("folder")); }
  void WorkBegin(std::int64_t total) override {
    Steps.append(QStringLiteral("begin"));
    Total = total;
  }
  // Each call appends the running total of bytes sent, so the list can be compared directly with
  // the expected block ends.
  void Work(std::int64_t sent) override { Sent.append(sent); }

  QStringList Steps;
  // -1 marks that WorkBegin never ran.
  qint64 Total = -1;
  QVector<std::int64_t> Sent;
};

TTransferResult UploadWith(const TServer& server, const QString& local, const QString& folder, const QString& name,
                           ITransferEvents& events) {
  TUploadOptions noRetries;
  // An empty wait list allows no retries, so a failure comes back from the first attempt.
  noRetries.RetryWaits.clear();
  return TRemoteClient(server, noRetries).Upload(local.toStdString(), folder.toStdString(), name.toStdString(), events);
}

QByteArray RandomBytes(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  // A fixed seed gives the same bytes on every call, so calls of different sizes share their
  // common prefix.
  QRandomGenerator generator(1234);
  for (char& b : bytes) b = static_cast<char>(generator.bounded(256));
  return bytes;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A loopback port with nothing listening on it.
int UnusedPort() {
  // Binding to port 0 lets the kernel pick a free loopback port, and getsockname reads it back;
  // closing without listen leaves nothing answering there.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool HasCommand(const QStringList& commands, const QString& word) {
  return std::any_of(commands.begin(), commands.end(), [&](const QString& c) {
    // A command matches either the word alone or the word followed by a space, so "STOR" matches
    // "STOR x.part" but not a longer verb.
    return c == word || c.startsWith(word + QLatin1Char(' '));
  });
}

class FtpClientTest : public ::testing::Test {
 protected:
  // Characters that would break a URL if the password were put into one.
  static constexpr const char* Password = "p@ss:w/rd%20";

  // Every test starts with a running server and a backups folder under its root; tests that need a
  // different drop point call StartServer again.
  void SetUp() override {
    ASSERT_TRUE(Work.isValid());
    ASSERT_TRUE(QDir(ServerRoot()).mkpath(QStringLiteral("backups")));
    StartServer(0);
  }

  void StartServer(long long dropAfter) {
    // The old server is destroyed and its command log removed first, so Commands shows only what
    // the new server received.
    Server.reset();
    QFile::remove(CommandLog());
    Server = std::make_unique<TFtpTestServer>(TFtpTestServer::TOptions{
        ServerRoot(), QStringLiteral("backup"), QString::fromLatin1(Password), dropAfter, CommandLog()});
    // A port of 0 means the server failed to start, and StartError says why.
    ASSERT_NE(Server->Port(), 0) << Server->StartError().toStdString();
  }

  QString ServerRoot() const { return Work.path() + QStringLiteral("/server"); }
  QString CommandLog() const { return Work.path() + QStringLiteral("/commands.log"); }
  QString LocalFile() const { return Work.path() + QStringLiteral("/local.zip"); }

  TServer Settings(bool passive) const {
    TServer server;
    server.Host = "127.0.0.1";
    server.Port = Server->Port();
    server.User = "backup";
    server.Password = Password;
    server.Passive = passive;
    return server;
  }

  QTemporaryDir Work;
  std::unique_ptr<TFtpTestServer> Server;
};

TEST_F(FtpClientTest, UploadsEveryByteAndReportsEach4096ByteBlockInBothModes) {
  const QByteArray content = RandomBytes(300 * 1024 + 17);
  ASSERT_TRUE(WriteFile(LocalFile(), content));
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    // A fresh server for each mode keeps each mode's command log separate.
    StartServer(0);
    TRecordingEvents events;
    const TTransferResult result = UploadWith(Settings(passive), LocalFile(), QStringLiteral("backups"),
                                                QStringLiteral("Документы.zip"), events);
    ASSERT_EQ(result.Outcome, TTransferOutcome::Completed) << result.Detail;
    EXPECT_EQ(ReadFile(ServerRoot() + QStringLiteral("/backups/Документы.zip")), content);
    EXPECT_EQ(result.Sent, content.size());
    EXPECT_TRUE(result.TransferStarted);

    EXPECT_EQ(events.Steps, (QStringList{"logged-in", "folder", "begin"}));
    EXPECT_EQ(events.Total, content.size());
    // One event per 4096-byte block, in order, the short last block included,
    // however many blocks go to the connection at once.
    QVector<std::int64_t> blockEnds;
    // With 4096-byte blocks, the 307217-byte file gives 75 whole blocks ending at 4096, 8192, ...,
    // 307200, then one last event at 307217 for the 17-byte tail.
    for (std::int64_t end = TransferBlockSize; end < content.size();
         end += TransferBlockSize)
      blockEnds.append(end);
    blockEnds.append(content.size());
    EXPECT_EQ(events.Sent, blockEnds);

    const QStringList commands = Server->Commands();
    EXPECT_TRUE(HasCommand(commands, "CWD backups"));
    EXPECT_TRUE(HasCommand(commands, "TYPE I"));
    // Up under a temporary name, then renamed into place.
    EXPECT_TRUE(HasCommand(commands, "STOR Документы.zip.part"));
    EXPECT_TRUE(HasCommand(commands, "RNFR Документы.zip.part"));
    EXPECT_TRUE(HasCommand(commands, "RNTO Документы.zip"));
    // An upload that succeeds on its first attempt never appends.
    EXPECT_FALSE(HasCommand(commands, "APPE"));
    EXPECT_FALSE(QFile::exists(ServerRoot() + QStringLiteral("/backups/Документы.zip.part")));
    // Either the extended or the classic command counts for each mode.
    const bool usedPassive = HasCommand(commands, "EPSV") || HasCommand(commands, "PASV");
    const bool usedActive = HasCommand(commands, "EPRT") || HasCommand(commands, "PORT");
    EXPECT_EQ(usedPassive, passive);
    EXPECT_EQ(usedActive, !passive);
    // The server received a QUIT: the connection was closed by the client.
    EXPECT_TRUE(HasCommand(commands, "QUIT"));
  }
}

TEST_F(FtpClientTest, ReplacesAFileOfTheSameNameAndSendsTheFolderAsTyped) {
  ASSERT_TRUE(QDir(ServerRoot()).mkpath(QStringLiteral("Архив/2026")));
  const QString remote = ServerRoot() + QStringLiteral("/Архив/2026/task.zip");
  ASSERT_TRUE(WriteFile(remote, RandomBytes(100000)));
  const QByteArray content = RandomBytes(5000);
  ASSERT_TRUE(WriteFile(LocalFile(), content));

  TRecordingEvents events;
  const TTransferResult result = UploadWith(Settings(true), LocalFile(), QStringLiteral("/Архив/2026"),
                                              QStringLiteral("task.zip"), events);
  ASSERT_EQ(result.Outcome, TTransferOutcome::Completed) << result.Detail;
  // The 100000-byte file on the server must be replaced by the 5000-byte upload, not appended to
  // or left longer.
  EXPECT_EQ(ReadFile(remote), content);
  // The folder goes to CWD exactly as given, leading slash and non-ASCII letters included.
  EXPECT_TRUE(HasCommand(Server->Commands(), "CWD /Архив/2026"));
}

TEST_F(FtpClientTest, WrongPasswordIsARefusedLogInThatNeverNamesThePassword) {
  ASSERT_TRUE(WriteFile(LocalFile(), RandomBytes(1000)));
  TServer settings = Settings(true);
  settings.Password = "wrong-secret-42";
  TRecordingEvents events;
  const TTransferResult result =
      UploadWith(settings, LocalFile(), QStringLiteral("backups"), QStringLiteral("t.zip"), events);
  EXPECT_EQ(result.Outcome, TTransferOutcome::LoginRefused);
  // No event fires, since log-in is the first step reported.
  EXPECT_TRUE(events.Steps.isEmpty());
  EXPECT_FALSE(result.TransferStarted);
  EXPECT_FALSE(result.Detail.find("wrong-secret-42") != std::string::npos);
  EXPECT_FALSE(QFile::exists(ServerRoot() + QStringLiteral("/backups/t.zip")));
}

TEST_F(FtpClientTest, MissingServerFolderStopsAfterLogInAndTheNextUploadWorks) {
  const QByteArray content = RandomBytes(2000);
  ASSERT_TRUE(WriteFile(LocalFile(), content));
  TRecordingEvents refused;
  const TTransferResult first = UploadWith(Settings(true), LocalFile(), QStringLiteral("no-such-folder"), QStringLiteral("t.zip"), refused);
  EXPECT_EQ(first.Outcome, TTransferOutcome::FolderRefused);
  // Only the log-in event fires before CWD is refused, and no STOR follows it.
  EXPECT_EQ(refused.Steps, QStringList{"logged-in"});
  EXPECT_FALSE(HasCommand(Server->Commands(), "STOR"));

  // The same server serves a second client, so a refused folder must leave it usable.
  TRecordingEvents accepted;
  const TTransferResult second =
      UploadWith(Settings(true), LocalFile(), QStringLiteral("backups"), QStringLiteral("t.zip"), accepted);
  EXPECT_EQ(second.Outcome, TTransferOutcome::Completed) << second.Detail;
  EXPECT_EQ(ReadFile(ServerRoot() + QStringLiteral("/backups/t.zip")), content);
}

TEST_F(FtpClientTest, DataConnectionDroppedMidTransferIsCutShortInBothModes) {
  const QByteArray content = RandomBytes(4 * 1024 * 1024);
  ASSERT_TRUE(WriteFile(LocalFile(), content));
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    // The server drops the data connection after 256 KiB of the 4 MiB file.
    StartServer(256 * 1024);
    TRecordingEvents events;
    const TTransferResult result =
        UploadWith(Settings(passive), LocalFile(), QStringLiteral("backups"), QStringLiteral("cut.zip"), events);
    // With no retries allowed, the first drop is final.
    EXPECT_EQ(result.Outcome, TTransferOutcome::TransferCutShort);
    EXPECT_TRUE(result.TransferStarted);
    EXPECT_FALSE(result.Detail.empty());
    // Neither a half archive under the archive's name nor its part is left.
    EXPECT_FALSE(QFile::exists(ServerRoot() + QStringLiteral("/backups/cut.zip")));
    EXPECT_FALSE(QFile::exists(ServerRoot() + QStringLiteral("/backups/cut.zip.part")));
  }
}

TEST_F(FtpClientTest, NothingListeningIsNoConnection) {
  ASSERT_TRUE(WriteFile(LocalFile(), RandomBytes(10)));
  TServer settings = Settings(true);
  // Nothing listens on this port, so the connection is refused.
  settings.Port = UnusedPort();
  TRecordingEvents events;
  const TTransferResult result =
      UploadWith(settings, LocalFile(), QStringLiteral("backups"), QStringLiteral("t.zip"), events);
  EXPECT_EQ(result.Outcome, TTransferOutcome::CannotConnect);
  EXPECT_TRUE(events.Steps.isEmpty());
}

TEST_F(FtpClientTest, HostTextCannotSmuggleAPathOrAUser) {
  ASSERT_TRUE(WriteFile(LocalFile(), RandomBytes(10)));
  // A slash, an at-sign, a space or an empty host must each be rejected before connecting, so the
  // server's log stays empty.
  for (const char* host : {"127.0.0.1/evil", "user@127.0.0.1", "127.0.0.1 x", ""}) {
    SCOPED_TRACE(host);
    TServer settings = Settings(true);
    settings.Host = host;
    TRecordingEvents events;
    const TTransferResult result =
        UploadWith(settings, LocalFile(), QStringLiteral("backups"), QStringLiteral("t.zip"), events);
    EXPECT_EQ(result.Outcome, TTransferOutcome::CannotConnect);
  }
  EXPECT_TRUE(Server->Commands().isEmpty());
}

TEST_F(FtpClientTest, ControlCharactersInTheFolderNeverReachTheServer) {
  ASSERT_TRUE(WriteFile(LocalFile(), RandomBytes(10)));
  TRecordingEvents events;
  // CR LF in the folder would start a second command on the control connection, so the client must
  // refuse the path before connecting.
  const TTransferResult result = UploadWith(Settings(true), LocalFile(), QStringLiteral("backups\r\nDELE x"), QStringLiteral("t.zip"), events);
  EXPECT_EQ(result.Outcome, TTransferOutcome::BadRemotePath);
  EXPECT_TRUE(Server->Commands().isEmpty());
}

TEST_F(FtpClientTest, MissingLocalFileConnectsNothing) {
  TRecordingEvents events;
  const TTransferResult result = UploadWith(Settings(true), Work.path() + QStringLiteral("/absent.zip"), QStringLiteral("backups"),
                                              QStringLiteral("t.zip"), events);
  // The local file is checked before connecting, so the server sees no command.
  EXPECT_EQ(result.Outcome, TTransferOutcome::LocalFileError);
  EXPECT_TRUE(Server->Commands().isEmpty());
}

}  // namespace

namespace {

// The modification time `path` gets, and the kept name it must then have.
void SetModified(const QString& path, const QDateTime& time) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // QFile needs the file open to set its times, and read-write mode keeps its contents.
  ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

class FtpKeepAndResumeTest : public FtpClientTest {
 protected:
  QString Remote(const QString& name) const { return ServerRoot() + QStringLiteral("/backups/") + name; }
  TTransferResult Upload(TUploadOptions options, ITransferEvents& events) {
    return TRemoteClient(Settings(true), std::move(options))
        .Upload(LocalFile().toStdString(), "backups", "Docs.zip", events);
  }
};

TEST_F(FtpKeepAndResumeTest, TheReplacedArchiveIsKeptUnderItsTimeAndOnlyTheNewestKeptStay) {
  // Two kept archives of this task, one of another task, and the current one.
  const QByteArray previous = RandomBytes(3000);
  ASSERT_TRUE(WriteFile(Remote(QStringLiteral("Docs.zip")), previous));
  const QDateTime modified(QDate(2026, 12, 13), QTime(9, 30, 15));
  // The current archive's modification time decides the kept name it gets when replaced, following
  // the same pattern as the other kept files.
  SetModified(Remote(QStringLiteral("Docs.zip")), modified);
  ASSERT_TRUE(WriteFile(Remote(QStringLiteral("Docs 2026-12-11 09-00-00.zip")), "oldest"));
  ASSERT_TRUE(WriteFile(Remote(QStringLiteral("Docs 2026-12-12 09-00-00.zip")), "older"));
  ASSERT_TRUE(WriteFile(Remote(QStringLiteral("Docs old 2020-01-01 00-00-00.zip")), "another task's"));
  const QByteArray content = RandomBytes(20000);
  ASSERT_TRUE(WriteFile(LocalFile(), content));

  TUploadOptions options;
  // With two earlier copies kept, the renamed current archive and the newer of the two existing
  // ones stay, and the oldest is removed.
  options.KeepEarlier = 2;
  TRecordingEvents events;
  const TTransferResult result = Upload(options, events);
  ASSERT_EQ(result.Outcome, TTransferOutcome::Completed) << result.Detail;
  EXPECT_EQ(ReadFile(Remote(QStringLiteral("Docs.zip"))), content);
  EXPECT_EQ(ReadFile(Remote(QStringLiteral("Docs 2026-12-13 09-30-15.zip"))), previous);
  EXPECT_TRUE(QFile::exists(Remote(QStringLiteral("Docs 2026-12-12 09-00-00.zip"))));
  EXPECT_FALSE(QFile::exists(Remote(QStringLiteral("Docs 2026-12-11 09-00-00.zip")))) << "beyond the two kept";
  // This name has an extra word before the time, so it does not fit this task's kept-name pattern
  // and must stay.
  EXPECT_TRUE(QFile::exists(Remote(QStringLiteral("Docs old 2020-01-01 00-00-00.zip"))));
  // NotRemoved is empty when every removal that was due succeeded.
  EXPECT_TRUE(result.NotRemoved.empty());

  // The restore side sees the current archive and the kept ones, newest first.
  std::vector<TRemoteArchive> archives;
  TRecordingEvents listing;
  ASSERT_EQ(TRemoteClient(Settings(true)).ListArchives("backups", "Docs.zip", archives, listing).Outcome,
            TTransferOutcome::Completed);
  // Three archives are expected: the current one first, then the kept ones, newest first.
  ASSERT_EQ(archives.size(), 3u);
  EXPECT_TRUE(archives[0].Current);
  EXPECT_EQ(archives[0].Size, content.size());
  EXPECT_EQ(archives[1].Name, "Docs 2026-12-13 09-30-15.zip");
  // The kept archive's time is the replaced file's modification time, in seconds since the epoch.
  EXPECT_EQ(archives[1].Time, modified.toSecsSinceEpoch());
  EXPECT_EQ(archives[2].Name, "Docs 2026-12-12 09-00-00.zip");

  // And downloads the chosen one.
  const QString restored = Work.path() + QStringLiteral("/restored.zip");
  TRecordingEvents download;
  // This download runs over an active data connection, unlike the passive listing.
  const TTransferResult fetched =
      TRemoteClient(Settings(false)).Download("backups", archives[1].Name, restored.toStdString(), download);
  ASSERT_EQ(fetched.Outcome, TTransferOutcome::Completed) << fetched.Detail;
  EXPECT_EQ(ReadFile(restored), previous);

  // Keeping none lets every kept archive of the task go.
  ASSERT_EQ(Upload(TUploadOptions{}, events).Outcome, TTransferOutcome::Completed);
  // QDir sorts by name, and a space sorts before a dot, so the other task's file comes before
  // Docs.zip.
  const QStringList left = QDir(ServerRoot() + QStringLiteral("/backups")).entryList(QDir::Files);
  EXPECT_EQ(left, (QStringList{QStringLiteral("Docs old 2020-01-01 00-00-00.zip"), QStringLiteral("Docs.zip")}));
}

// Counts the retries and shortens their waits.
class TRetryEvents final : public ITransferEvents {
 public:
  void LoggedIn() override { ++Logins; }
  void FolderEntered() override {}
  void WorkBegin(std::int64_t) override { ++Begins; }
  void Work(std::int64_t sent) override { Last = sent; }
  void Retrying(int attempt, int attempts, std::chrono::milliseconds wait, const TTransferResult&) override {
    Attempts.push_back(attempt);
    Of = attempts;
    Waits.push_back(wait);
  }
  // Returning true at once skips the real wait, while Retrying still records the wait that was
  // asked for.
  bool WaitBeforeRetry(std::chrono::milliseconds) override { return true; }

  int Logins = 0;
  int Begins = 0;
  std::int64_t Last = 0;
  int Of = 0;
  std::vector<int> Attempts;
  std::vector<std::chrono::milliseconds> Waits;
};

TEST_F(FtpKeepAndResumeTest, ADroppedUploadResumesWhereTheServersCopyEndsWithAppe) {
  const QByteArray content = RandomBytes(2 * 1024 * 1024 + 5);
  ASSERT_TRUE(WriteFile(LocalFile(), content));
  // The server is rebuilt by hand here to pass one more option than StartServer passes.
  Server.reset();
  QFile::remove(CommandLog());
  Server = std::make_unique<TFtpTestServer>(TFtpTestServer::TOptions{
      ServerRoot(), QStringLiteral("backup"), QString::fromLatin1(Password), 512 * 1024, CommandLog(), 2});
  ASSERT_NE(Server->Port(), 0) << Server->StartError().toStdString();

  TRetryEvents events;
  // Default options give three attempts, with waits of 5 and then 15 seconds, which the events
  // below record without actually waiting.
  const TTransferResult result = Upload(TUploadOptions{}, events);
  ASSERT_EQ(result.Outcome, TTransferOutcome::Completed) << result.Detail;
  EXPECT_EQ(ReadFile(Remote(QStringLiteral("Docs.zip"))), content);
  EXPECT_EQ(result.Retries, 2);
  EXPECT_EQ(events.Attempts, (std::vector<int>{1, 2}));
  EXPECT_EQ(events.Of, 3);
  EXPECT_EQ(events.Waits, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(5), std::chrono::seconds(15)}));
  EXPECT_EQ(events.Logins, 1) << "a retry's log-in is not announced again";
  EXPECT_EQ(events.Begins, 1);
  // The last progress value equals the file size, so the appended parts completed the count.
  EXPECT_EQ(events.Last, content.size());
  const QStringList commands = Server->Commands();
  EXPECT_EQ(commands.count(QStringLiteral("STOR Docs.zip.part")), 1);
  // One STOR starts the part file, and each of the two retries continues it with APPE from where
  // the server's copy ends.
  EXPECT_EQ(commands.count(QStringLiteral("APPE Docs.zip.part")), 2) << "not sent again from the start";
}

TEST_F(FtpKeepAndResumeTest, WhenEveryRetryFailsTheOldArchiveStaysAndThePartGoes) {
  const QByteArray previous = RandomBytes(7000);
  ASSERT_TRUE(WriteFile(Remote(QStringLiteral("Docs.zip")), previous));
  ASSERT_TRUE(WriteFile(LocalFile(), RandomBytes(3 * 1024 * 1024)));
  StartServer(256 * 1024);

  TUploadOptions options;
  options.KeepEarlier = 3;
  // Two 1 ms waits allow two retries, three attempts in all.
  options.RetryWaits = {std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
  TRetryEvents events;
  const TTransferResult result = Upload(options, events);
  EXPECT_EQ(result.Outcome, TTransferOutcome::TransferCutShort);
  EXPECT_EQ(result.Retries, 2);
  // The server's own word on the failure, when it got to say one.
  EXPECT_TRUE(result.ServerReply.empty() || result.ServerReply == "426 Connection closed; transfer aborted.")
      << result.ServerReply;
  // The old archive is neither renamed nor replaced when no attempt completes, even with
  // KeepEarlier set.
  EXPECT_EQ(ReadFile(Remote(QStringLiteral("Docs.zip"))), previous);
  EXPECT_FALSE(QFile::exists(Remote(QStringLiteral("Docs.zip.part"))));
  // Only Docs.zip remains: no kept copy was made, and the part was deleted.
  EXPECT_EQ(QDir(ServerRoot() + QStringLiteral("/backups")).entryList(QDir::Files), QStringList{QStringLiteral("Docs.zip")});
}

TEST_F(FtpKeepAndResumeTest, DownloadOfAMissingArchiveIsNotFoundAndLeavesNoFile) {
  const QString restored = Work.path() + QStringLiteral("/restored.zip");
  TRecordingEvents events;
  const TTransferResult result =
      TRemoteClient(Settings(true)).Download("backups", "Absent.zip", restored.toStdString(), events);
  EXPECT_EQ(result.Outcome, TTransferOutcome::NotFound);
  // The failed download may leave neither the target nor a .part file beside it.
  EXPECT_FALSE(QFile::exists(restored));
  EXPECT_FALSE(QFile::exists(restored + QStringLiteral(".part")));
}

}  // namespace
