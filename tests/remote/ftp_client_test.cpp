#include "remote/ftp_client.h"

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
  void Work(std::int64_t sent) override { Sent.append(sent); }

  QStringList Steps;
  qint64 Total = -1;
  QVector<std::int64_t> Sent;
};

TTransferResult UploadWith(const TServer& server, const QString& local, const QString& folder, const QString& name,
                           ITransferEvents& events) {
  return TFtpClient(server).Upload(local.toStdString(), folder.toStdString(), name.toStdString(), events);
}

QByteArray RandomBytes(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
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
    return c == word || c.startsWith(word + QLatin1Char(' '));
  });
}

class FtpClientTest : public ::testing::Test {
 protected:
  // Characters that would break a URL if the password were put into one.
  static constexpr const char* Password = "p@ss:w/rd%20";

  void SetUp() override {
    ASSERT_TRUE(Work.isValid());
    ASSERT_TRUE(QDir(ServerRoot()).mkpath(QStringLiteral("backups")));
    StartServer(0);
  }

  void StartServer(long long dropAfter) {
    Server.reset();
    QFile::remove(CommandLog());
    Server = std::make_unique<TFtpTestServer>(TFtpTestServer::TOptions{
        ServerRoot(), QStringLiteral("backup"), QString::fromLatin1(Password), dropAfter, CommandLog()});
    ASSERT_NE(Server->Port(), 0) << Server->StartError().toStdString();
  }

  QString ServerRoot() const { return Work.path() + QStringLiteral("/server"); }
  QString CommandLog() const { return Work.path() + QStringLiteral("/commands.log"); }
  QString LocalFile() const { return Work.path() + QStringLiteral("/local.zip"); }

  TServer Settings(bool passive) const {
    return TServer{"127.0.0.1", Server->Port(), "backup", Password, passive};
  }

  QTemporaryDir Work;
  std::unique_ptr<TFtpTestServer> Server;
};

TEST_F(FtpClientTest, UploadsEveryByteAndReportsEach4096ByteBlockInBothModes) {
  const QByteArray content = RandomBytes(300 * 1024 + 17);
  ASSERT_TRUE(WriteFile(LocalFile(), content));
  for (const bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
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
    for (std::int64_t end = TransferBlockSize; end < content.size();
         end += TransferBlockSize)
      blockEnds.append(end);
    blockEnds.append(content.size());
    EXPECT_EQ(events.Sent, blockEnds);

    const QStringList commands = Server->Commands();
    EXPECT_TRUE(HasCommand(commands, "CWD backups"));
    EXPECT_TRUE(HasCommand(commands, "TYPE I"));
    EXPECT_TRUE(HasCommand(commands, "STOR Документы.zip"));
    EXPECT_FALSE(HasCommand(commands, "APPE"));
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
  EXPECT_EQ(ReadFile(remote), content);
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
  EXPECT_EQ(refused.Steps, QStringList{"logged-in"});
  EXPECT_FALSE(HasCommand(Server->Commands(), "STOR"));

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
    StartServer(256 * 1024);
    TRecordingEvents events;
    const TTransferResult result =
        UploadWith(Settings(passive), LocalFile(), QStringLiteral("backups"), QStringLiteral("cut.zip"), events);
    EXPECT_EQ(result.Outcome, TTransferOutcome::TransferCutShort);
    EXPECT_TRUE(result.TransferStarted);
    EXPECT_FALSE(result.Detail.empty());
    EXPECT_LT(ReadFile(ServerRoot() + QStringLiteral("/backups/cut.zip")).size(), content.size());
  }
}

TEST_F(FtpClientTest, NothingListeningIsNoConnection) {
  ASSERT_TRUE(WriteFile(LocalFile(), RandomBytes(10)));
  TServer settings = Settings(true);
  settings.Port = UnusedPort();
  TRecordingEvents events;
  const TTransferResult result =
      UploadWith(settings, LocalFile(), QStringLiteral("backups"), QStringLiteral("t.zip"), events);
  EXPECT_EQ(result.Outcome, TTransferOutcome::CannotConnect);
  EXPECT_TRUE(events.Steps.isEmpty());
}

TEST_F(FtpClientTest, HostTextCannotSmuggleAPathOrAUser) {
  ASSERT_TRUE(WriteFile(LocalFile(), RandomBytes(10)));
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
  const TTransferResult result = UploadWith(Settings(true), LocalFile(), QStringLiteral("backups\r\nDELE x"), QStringLiteral("t.zip"), events);
  EXPECT_EQ(result.Outcome, TTransferOutcome::BadRemotePath);
  EXPECT_TRUE(Server->Commands().isEmpty());
}

TEST_F(FtpClientTest, MissingLocalFileConnectsNothing) {
  TRecordingEvents events;
  const TTransferResult result = UploadWith(Settings(true), Work.path() + QStringLiteral("/absent.zip"), QStringLiteral("backups"),
                                              QStringLiteral("t.zip"), events);
  EXPECT_EQ(result.Outcome, TTransferOutcome::LocalFileError);
  EXPECT_TRUE(Server->Commands().isEmpty());
}

}  // namespace
