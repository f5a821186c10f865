/*
 * Tests the FTP upload client against a local test server that writes a command log, checking both
 * passive and active data connections. Each test writes a local file, builds a client from the
 * fixture's server settings and calls Upload with a folder, a remote name and an event recorder.
 * It then checks the returned outcome, the bytes the server stored, the order of the events and
 * the commands the server logged. StartServer replaces the server and clears its log, so a test
 * that loops over both modes starts each pass with an empty command list.
 */
#include "run/ftp_upload_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "ftp_test_server.h"

namespace {

// Records the events in the order they came.
class TRecordingEvents final : public IFtpUploadEvents {
 public:
  void FtpLoggedIn() override { Steps.append(QStringLiteral("logged-in")); }
  void FtpFolderEntered() override { Steps.append(QStringLiteral("folder")); }
  void FtpWorkBegin(qint64 total) override {
    Steps.append(QStringLiteral("begin"));
    // Total starts at -1, so a test can tell that FtpWorkBegin was never called from a call with
    // zero bytes.
    Total = total;
  }
  // Each value is the running count of bytes sent, not the size of one block, so Work must rise
  // steadily to the file size.
  void FtpWork(qint64 sent) override { Work.append(sent); }

  QStringList Steps;
  qint64 Total = -1;
  QVector<qint64> Work;
};

QByteArray RandomBytes(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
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
  // Binding to port zero lets the system pick a free loopback port, and getsockname reads back
  // which port it chose. Closing the socket leaves that port with nothing listening on it.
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
    // Matches the whole word or the word followed by a space, so "STOR" finds "STOR t.zip" but not
    // a longer command that only starts with those letters.
    return c == word || c.startsWith(word + QLatin1Char(' '));
  });
}

class FtpUploadClientTest : public ::testing::Test {
 protected:
  // Characters that would break a URL if the password were put into one.
  static constexpr const char* Password = "p@ss:w/rd%20";

  void SetUp() override {
    // The server root, the command log and the local file all live in this temporary directory, so
    // nothing can go on without it.
    ASSERT_TRUE(Work.isValid());
    ASSERT_TRUE(QDir(ServerRoot()).mkpath(QStringLiteral("backups")));
    StartServer(0);
  }

  void StartServer(long long dropAfter) {
    // The old server is destroyed first, so it is gone before its log is removed and a new server
    // starts writing to the same path.
    Server.reset();
    QFile::remove(CommandLog());
    Server = std::make_unique<TFtpTestServer>(TFtpTestServer::TOptions{
        ServerRoot(), QStringLiteral("backup"), QString::fromLatin1(Password), dropAfter, CommandLog()});
    // Port 0 means the server did not start, and its StartError text is shown in the failure
    // message.
    ASSERT_NE(Server->Port(), 0) << Server->StartError().toStdString();
  }

  QString ServerRoot() const { return Work.path() + QStringLiteral("/server"); }
  QString CommandLog() const { return Work.path() + QStringLiteral("/commands.log"); }
  QString LocalFile() const { return Work.path() + QStringLiteral("/local.zip"); }

  TFtpServer Settings(bool passive) const {
    return TFtpServer{QStringLiteral("127.0.0.1"), Server->Port(), QStringLiteral("backup"),
                      QString::fromLatin1(Password), passive};
  }

  QTemporaryDir Work;
  std::unique_ptr<TFtpTestServer> Server;
};

TEST_F(FtpUploadClientTest, UploadsEveryByteAndReportsEach4096ByteBlockInBothModes) {
  // 300 KiB plus 17 bytes is 307217 bytes: 75 full 4096-byte blocks (307200 bytes) and a short
  // block of 17 bytes.
  const QByteArray content = RandomBytes(300 * 1024 + 17);
  ASSERT_TRUE(WriteFile(LocalFile(), content));
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    StartServer(0);
    TRecordingEvents events;
    const TFtpUploadResult result = TFtpUploadClient(Settings(passive))
                                        .Upload(LocalFile(), QStringLiteral("backups"),
                                                QStringLiteral("Документы.zip"), events);
    ASSERT_EQ(result.Outcome, TFtpUploadOutcome::Completed) << result.Detail.toStdString();
    EXPECT_EQ(ReadFile(ServerRoot() + QStringLiteral("/backups/Документы.zip")), content);
    EXPECT_EQ(result.Sent, content.size());
    EXPECT_TRUE(result.TransferStarted);

    EXPECT_EQ(events.Steps, (QStringList{"logged-in", "folder", "begin"}));
    EXPECT_EQ(events.Total, content.size());
    // One event per 4096-byte block, in order, the short last block included,
    // however many blocks go to the connection at once.
    QVector<qint64> blockEnds;
    // For 307217 bytes this loop adds 4096, 8192, … up to 307200. The line after it adds the final
    // 307217, giving 76 expected events.
    for (qint64 end = TFtpUploadClient::SendBlockSize; end < content.size();
         end += TFtpUploadClient::SendBlockSize)
      blockEnds.append(end);
    blockEnds.append(content.size());
    EXPECT_EQ(events.Work, blockEnds);

    const QStringList commands = Server->Commands();
    EXPECT_TRUE(HasCommand(commands, "CWD backups"));
    EXPECT_TRUE(HasCommand(commands, "TYPE I"));
    EXPECT_TRUE(HasCommand(commands, "STOR Документы.zip"));
    EXPECT_FALSE(HasCommand(commands, "APPE"));
    // The server may log either the extended or the older command for each mode, so both spellings
    // are accepted.
    const bool usedPassive = HasCommand(commands, "EPSV") || HasCommand(commands, "PASV");
    const bool usedActive = HasCommand(commands, "EPRT") || HasCommand(commands, "PORT");
    EXPECT_EQ(usedPassive, passive);
    EXPECT_EQ(usedActive, !passive);
    // The server received a QUIT: the connection was closed by the client.
    EXPECT_TRUE(HasCommand(commands, "QUIT"));
  }
}

TEST_F(FtpUploadClientTest, ReplacesAFileOfTheSameNameAndSendsTheFolderAsTyped) {
  ASSERT_TRUE(QDir(ServerRoot()).mkpath(QStringLiteral("Архив/2026")));
  const QString remote = ServerRoot() + QStringLiteral("/Архив/2026/task.zip");
  // The 100000-byte file already on the server is larger than the 5000-byte upload. The file read
  // back can only equal the new content if the old file was replaced, not appended to.
  ASSERT_TRUE(WriteFile(remote, RandomBytes(100000)));
  const QByteArray content = RandomBytes(5000);
  ASSERT_TRUE(WriteFile(LocalFile(), content));

  TRecordingEvents events;
  const TFtpUploadResult result = TFtpUploadClient(Settings(true))
                                      .Upload(LocalFile(), QStringLiteral("/Архив/2026"),
                                              QStringLiteral("task.zip"), events);
  ASSERT_EQ(result.Outcome, TFtpUploadOutcome::Completed) << result.Detail.toStdString();
  EXPECT_EQ(ReadFile(remote), content);
  // The folder must reach the server as typed, with its leading slash and non-Latin characters
  // unchanged.
  EXPECT_TRUE(HasCommand(Server->Commands(), "CWD /Архив/2026"));
}

TEST_F(FtpUploadClientTest, WrongPasswordIsARefusedLogInThatNeverNamesThePassword) {
  ASSERT_TRUE(WriteFile(LocalFile(), RandomBytes(1000)));
  TFtpServer settings = Settings(true);
  settings.Password = QStringLiteral("wrong-secret-42");
  TRecordingEvents events;
  const TFtpUploadResult result =
      TFtpUploadClient(settings).Upload(LocalFile(), QStringLiteral("backups"), QStringLiteral("t.zip"), events);
  EXPECT_EQ(result.Outcome, TFtpUploadOutcome::LoginRefused);
  // No event fired at all, not even the logged-in one, so the client stops before reporting any
  // progress when the login fails.
  EXPECT_TRUE(events.Steps.isEmpty());
  EXPECT_FALSE(result.TransferStarted);
  EXPECT_FALSE(result.Detail.contains(QStringLiteral("wrong-secret-42")));
  EXPECT_FALSE(QFile::exists(ServerRoot() + QStringLiteral("/backups/t.zip")));
}

TEST_F(FtpUploadClientTest, MissingServerFolderStopsAfterLogInAndTheNextUploadWorks) {
  const QByteArray content = RandomBytes(2000);
  ASSERT_TRUE(WriteFile(LocalFile(), content));
  TRecordingEvents refused;
  const TFtpUploadResult first = TFtpUploadClient(Settings(true))
                                     .Upload(LocalFile(), QStringLiteral("no-such-folder"), QStringLiteral("t.zip"), refused);
  EXPECT_EQ(first.Outcome, TFtpUploadOutcome::FolderRefused);
  // Only the login event fired. The folder event and the transfer are never reached once CWD is
  // refused.
  EXPECT_EQ(refused.Steps, QStringList{"logged-in"});
  EXPECT_FALSE(HasCommand(Server->Commands(), "STOR"));

  TRecordingEvents accepted;
  // A new client against the same server shows that the refused folder left the server able to
  // take the next upload.
  const TFtpUploadResult second =
      TFtpUploadClient(Settings(true)).Upload(LocalFile(), QStringLiteral("backups"), QStringLiteral("t.zip"), accepted);
  EXPECT_EQ(second.Outcome, TFtpUploadOutcome::Completed) << second.Detail.toStdString();
  EXPECT_EQ(ReadFile(ServerRoot() + QStringLiteral("/backups/t.zip")), content);
}

TEST_F(FtpUploadClientTest, DataConnectionDroppedMidTransferIsCutShortInBothModes) {
  const QByteArray content = RandomBytes(4 * 1024 * 1024);
  ASSERT_TRUE(WriteFile(LocalFile(), content));
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    // The server is told to drop the data connection after 256 KiB of the 4 MiB file, so the
    // upload has started but cannot finish.
    StartServer(256 * 1024);
    TRecordingEvents events;
    const TFtpUploadResult result =
        TFtpUploadClient(Settings(passive)).Upload(LocalFile(), QStringLiteral("backups"), QStringLiteral("cut.zip"), events);
    EXPECT_EQ(result.Outcome, TFtpUploadOutcome::TransferCutShort);
    EXPECT_TRUE(result.TransferStarted);
    EXPECT_FALSE(result.Detail.isEmpty());
    EXPECT_LT(ReadFile(ServerRoot() + QStringLiteral("/backups/cut.zip")).size(), content.size());
  }
}

TEST_F(FtpUploadClientTest, NothingListeningIsNoConnection) {
  ASSERT_TRUE(WriteFile(LocalFile(), RandomBytes(10)));
  TFtpServer settings = Settings(true);
  settings.Port = UnusedPort();
  TRecordingEvents events;
  const TFtpUploadResult result =
      TFtpUploadClient(settings).Upload(LocalFile(), QStringLiteral("backups"), QStringLiteral("t.zip"), events);
  EXPECT_EQ(result.Outcome, TFtpUploadOutcome::CannotConnect);
  EXPECT_TRUE(events.Steps.isEmpty());
}

TEST_F(FtpUploadClientTest, HostTextCannotSmuggleAPathOrAUser) {
  ASSERT_TRUE(WriteFile(LocalFile(), RandomBytes(10)));
  // An empty host is covered as well. Every form must be refused before any connection is made.
  for (const char* host : {"127.0.0.1/evil", "user@127.0.0.1", "127.0.0.1 x", ""}) {
    SCOPED_TRACE(host);
    TFtpServer settings = Settings(true);
    settings.Host = QString::fromLatin1(host);
    TRecordingEvents events;
    const TFtpUploadResult result =
        TFtpUploadClient(settings).Upload(LocalFile(), QStringLiteral("backups"), QStringLiteral("t.zip"), events);
    EXPECT_EQ(result.Outcome, TFtpUploadOutcome::CannotConnect);
  }
  // After all four attempts the command log is still empty, so none of the host texts reached the
  // server.
  EXPECT_TRUE(Server->Commands().isEmpty());
}

TEST_F(FtpUploadClientTest, ControlCharactersInTheFolderNeverReachTheServer) {
  ASSERT_TRUE(WriteFile(LocalFile(), RandomBytes(10)));
  TRecordingEvents events;
  const TFtpUploadResult result = TFtpUploadClient(Settings(true))
                                      .Upload(LocalFile(), QStringLiteral("backups\r\nDELE x"), QStringLiteral("t.zip"), events);
  EXPECT_EQ(result.Outcome, TFtpUploadOutcome::BadRemotePath);
  // No command at all reached the server, so the CR LF in the folder is rejected before the client
  // connects.
  EXPECT_TRUE(Server->Commands().isEmpty());
}

TEST_F(FtpUploadClientTest, MissingLocalFileConnectsNothing) {
  TRecordingEvents events;
  const TFtpUploadResult result = TFtpUploadClient(Settings(true))
                                      .Upload(Work.path() + QStringLiteral("/absent.zip"), QStringLiteral("backups"),
                                              QStringLiteral("t.zip"), events);
  EXPECT_EQ(result.Outcome, TFtpUploadOutcome::LocalFileError);
  // The missing local file is detected before connecting, so the server sees no command.
  EXPECT_TRUE(Server->Commands().isEmpty());
}

}  // namespace
