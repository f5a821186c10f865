// Every protocol's client against its real server on 127.0.0.1: the upload,
// the atomic replace when the connection is killed half-way, the earlier
// archives kept, the resume after a drop, refused credentials and the
// restore download. Each server is started once for the whole suite.

#include "remote/remote_client.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>

#include "remote_peer.h"
#include "remote_peers.h"

namespace {

using namespace arkwell::remote;

// Deterministic bytes: the same seed gives the same content each run, and each array gets its own
// seed so an old archive and its replacement differ.
QByteArray Noise(qsizetype size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(seed);
  for (char& b : bytes) b = static_cast<char>(generator.bounded(256));
  return bytes;
}

// Records what a client reports, can kill the server's connections once at
// a given byte, and shortens the retry waits to nothing.
class TPeerEvents final : public ITransferEvents {
 public:
  // With no peer the events only record. Otherwise the first Work report at or past `at` bytes
  // kills the peer's connections.
  explicit TPeerEvents(IRemotePeer* dropAt = nullptr, std::int64_t at = 0) : Peer(dropAt), DropAt(at) {}
  void LoggedIn() override { ++Logins; }
  void FolderEntered() override { ++Folders; }
  void WorkBegin(std::int64_t total) override { Total = total; }
  void Work(std::int64_t sent) override {
    // The first progress reported after a retry was announced. The resume test wants it above
    // zero, meaning the retry did not count again from the first byte.
    if (ResumedAt < 0 && RetryCount > 0) ResumedAt = sent;
    Last = sent;
    // Dropped latches, so the drop happens once and a retry that passes DropAt again is left to
    // finish. With DropAt 1 MiB, the first report of 1048576 or more drops and no later report
    // does.
    if (Peer != nullptr && !Dropped && sent >= DropAt) {
      Dropped = true;
      EXPECT_TRUE(Peer->Drop());
    }
  }
  void Retrying(int, int, std::chrono::milliseconds, const TTransferResult&) override { ++RetryCount; }
  // Returns without sleeping, which is how the retry waits shrink to nothing.
  bool WaitBeforeRetry(std::chrono::milliseconds) override { return true; }
  // Latches: the first call with StopAt set and Last at or past it stores Last in StoppedAt, and
  // every later call answers true. StopAt 1 MiB with Last at 1.2 MiB gives StoppedAt 1.2 MiB; with
  // StopAt -1 there is never a stop.
  bool StopRequested() override {
    if (StopAt >= 0 && Last >= StopAt && StoppedAt < 0) StoppedAt = Last;
    return StoppedAt >= 0;
  }

  IRemotePeer* Peer;
  std::int64_t DropAt;
  bool Dropped = false;
  int Logins = 0;
  int Folders = 0;
  int RetryCount = 0;
  // Stays -1 until WorkBegin runs; the refused-credentials test checks it is still -1, meaning no
  // transfer began.
  std::int64_t Total = -1;
  std::int64_t Last = 0;
  std::int64_t ResumedAt = -1;
  std::int64_t StopAt = -1;     // the program closes once this much has gone
  std::int64_t StoppedAt = -1;  // what had gone when the stop was first seen
};

class RemoteClientTest : public ::testing::TestWithParam<TPeerKind> {
 protected:
  // The peers are destroyed before the temporary folder holding their files is removed. Both are
  // function-local statics shared by every protocol's tests.
  static void TearDownTestSuite() {
    Peers().clear();
    Folder().reset();
  }

  // Each kind's peer is made on its first test and kept in Peers() under its Name, so each server
  // starts once. A failed start stays in the map, and every later test of that kind fails on the
  // same StartError.
  void SetUp() override {
    if (!Folder()) Folder() = std::make_unique<QTemporaryDir>();
    auto& peer = Peers()[GetParam().Name];
    if (!peer) peer = GetParam().Make(Folder()->path() + QLatin1Char('/') + QLatin1String(GetParam().Name));
    ASSERT_TRUE(peer->StartError().isEmpty()) << peer->StartError().toStdString();
    Peer = peer.get();
    // Each test its own archive name, so tests leave each other nothing.
    Name = QStringLiteral("%1-%2").arg(QString::fromLatin1(GetParam().Name),
                                       QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .replace(QLatin1Char('/'), QLatin1Char('-'));
    // Name is the kind, a dash and the test's name with its '/' turned into '-', for instance
    // Sftp-UploadsTheArchiveUnderItsNameAndLeavesNoPart-Sftp, so the local file lies directly in
    // the shared folder.
    Local = Folder()->path() + QLatin1Char('/') + Name + QStringLiteral(".local");
  }

  // The archive's name on the server in the std::string form the client takes; RemoteName gives it
  // as a QString for the peer's lookups.
  std::string Remote() const { return (Name + QStringLiteral(".zip")).toStdString(); }
  QString RemoteName() const { return Name + QStringLiteral(".zip"); }

  void MakeLocal(const QByteArray& content) {
    QFile file(Local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
  }

  // Makes a fresh client for each call, using the peer's own server settings unless a test passes
  // others, such as refused credentials.
  TTransferResult Upload(TUploadOptions options, ITransferEvents& events, const TServer* server = nullptr) {
    return TRemoteClient(server != nullptr ? *server : Peer->Server(), std::move(options))
        .Upload(Local.toStdString(), Peer->Folder(), Remote(), events);
  }

  // Empty retry waits; the tests using these expect the first failure to end the upload.
  static TUploadOptions NoRetries() {
    TUploadOptions options;
    options.RetryWaits.clear();
    return options;
  }

  static std::map<std::string, std::unique_ptr<IRemotePeer>>& Peers() {
    static std::map<std::string, std::unique_ptr<IRemotePeer>> peers;
    return peers;
  }
  static std::unique_ptr<QTemporaryDir>& Folder() {
    static std::unique_ptr<QTemporaryDir> folder;
    return folder;
  }

  IRemotePeer* Peer = nullptr;
  QString Name;
  QString Local;
};

TEST_P(RemoteClientTest, UploadsTheArchiveUnderItsNameAndLeavesNoPart) {
  const QByteArray content = Noise(300 * 1024 + 5, 1);
  MakeLocal(content);
  TPeerEvents events;
  const TTransferResult result = Upload(NoRetries(), events);
  ASSERT_EQ(result.Outcome, TTransferOutcome::Completed) << result.Detail << " / " << result.ServerReply;
  EXPECT_EQ(Peer->Stored(RemoteName()), content);
  // Once the upload is complete, no '.part' file of the archive's name may be left behind.
  EXPECT_FALSE(Peer->Exists(RemoteName() + QStringLiteral(".part")));
  EXPECT_EQ(events.Logins, 1);
  EXPECT_EQ(events.Folders, 1);
  EXPECT_EQ(events.Total, content.size());
  EXPECT_EQ(events.Last, content.size());
}

TEST_P(RemoteClientTest, AConnectionKilledHalfWayLeavesTheOldArchiveIntact) {
  const QByteArray previous = Noise(50000, 2);
  ASSERT_TRUE(Peer->Place(RemoteName(), previous, QDateTime::currentDateTime().addDays(-1)));
  const QByteArray content = Noise(8 * 1024 * 1024, 3);
  MakeLocal(content);
  // On S3 the drop at 1 MiB falls inside the first 5 MiB part, before any part is put together.
  // With no retries the upload fails, and the previous archive must stay under its own name even
  // though KeepEarlier is 2.
  TPeerEvents events(Peer, 1024 * 1024);
  TUploadOptions options = NoRetries();
  options.KeepEarlier = 2;
  // S3 in parts: the object appears only when they are put together. (A
  // single PUT is atomic on the storage itself, but s3rver writes it in
  // place.)
  options.MultipartThreshold = 5 * 1024 * 1024;
  options.PartSize = 5 * 1024 * 1024;
  const TTransferResult result = Upload(options, events);
  EXPECT_NE(result.Outcome, TTransferOutcome::Completed);
  EXPECT_TRUE(events.Dropped);
  EXPECT_EQ(Peer->Stored(RemoteName()), previous);
  EXPECT_FALSE(Peer->Exists(RemoteName() + QStringLiteral(".part"))) << "the part is removed";
}

// The replaced archive is kept under its modification time, written as YYYY-MM-DD hh-mm-ss. With
// KeepEarlier 2, three earlier copies exist after the replace, so the oldest placed one is
// removed.
TEST_P(RemoteClientTest, EarlierArchivesAreKeptUnderTheirTimeAndTheOldestGo) {
  const QByteArray previous = Noise(40000, 4);
  const QDateTime modified(QDate(2026, 12, 13), QTime(9, 30, 15));
  ASSERT_TRUE(Peer->Place(RemoteName(), previous, modified));
  ASSERT_TRUE(Peer->Place(Name + QStringLiteral(" 2026-12-11 09-00-00.zip"), "oldest", modified.addDays(-2)));
  ASSERT_TRUE(Peer->Place(Name + QStringLiteral(" 2026-12-12 09-00-00.zip"), "older", modified.addDays(-1)));
  const QByteArray content = Noise(70000, 5);
  MakeLocal(content);
  TPeerEvents events;
  TUploadOptions options = NoRetries();
  options.KeepEarlier = 2;
  const TTransferResult result = Upload(options, events);
  ASSERT_EQ(result.Outcome, TTransferOutcome::Completed) << result.Detail << " / " << result.ServerReply;
  EXPECT_EQ(Peer->Stored(RemoteName()), content);
  EXPECT_EQ(Peer->Stored(Name + QStringLiteral(" 2026-12-13 09-30-15.zip")), previous);
  EXPECT_TRUE(Peer->Exists(Name + QStringLiteral(" 2026-12-12 09-00-00.zip")));
  EXPECT_FALSE(Peer->Exists(Name + QStringLiteral(" 2026-12-11 09-00-00.zip")));

  // The restore side lists them as points in time and downloads one.
  std::vector<TRemoteArchive> archives;
  TPeerEvents listing;
  // The listing puts the current archive first and the newest earlier one next, so archives[1] is
  // the copy of previous and carries its placed time.
  ASSERT_EQ(TRemoteClient(Peer->Server()).ListArchives(Peer->Folder(), Remote(), archives, listing).Outcome,
            TTransferOutcome::Completed);
  ASSERT_EQ(archives.size(), 3u);
  EXPECT_TRUE(archives[0].Current);
  EXPECT_EQ(archives[0].Size, content.size());
  EXPECT_EQ(archives[1].Time, modified.toSecsSinceEpoch());
  const QString restored = Local + QStringLiteral(".restored");
  TPeerEvents download;
  const TTransferResult fetched =
      TRemoteClient(Peer->Server()).Download(Peer->Folder(), archives[1].Name, restored.toStdString(), download);
  ASSERT_EQ(fetched.Outcome, TTransferOutcome::Completed) << fetched.Detail;
  EXPECT_EQ(download.Total, previous.size()) << "the download's progress has its size";
  EXPECT_EQ(download.Last, previous.size());
  QFile file(restored);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), previous);
}

TEST_P(RemoteClientTest, ADroppedUploadIsRetriedAndGoesOnWhereTheServersCopyEnds) {
  // Dropped in the second of three parts where the upload goes in parts.
  const QByteArray content = Noise(12 * 1024 * 1024, 6);
  MakeLocal(content);
  // 12 MiB in 5 MiB parts gives parts of 5, 5 and 2 MiB, and the drop at 7 MiB falls 2 MiB into
  // the second part.
  TPeerEvents events(Peer, 7 * 1024 * 1024);
  TUploadOptions options;
  // Three waits allow up to three retries; WaitBeforeRetry skips each 200 ms wait.
  options.RetryWaits = {std::chrono::milliseconds(200), std::chrono::milliseconds(200), std::chrono::milliseconds(200)};
  options.MultipartThreshold = 5 * 1024 * 1024;
  options.PartSize = 5 * 1024 * 1024;
  const TTransferResult result = Upload(options, events);
  ASSERT_EQ(result.Outcome, TTransferOutcome::Completed) << result.Detail << " / " << result.ServerReply;
  EXPECT_TRUE(events.Dropped);
  EXPECT_GE(result.Retries, 1);
  EXPECT_EQ(Peer->Stored(RemoteName()), content);
  // Only peers that resume are held to a resumed offset; WebDAV starts again from zero.
  if (Peer->Resumes()) {
    EXPECT_GT(events.ResumedAt, 0) << "the retry started again from the first byte";
  }
}

// The program closing mid-upload: the upload ends soon after, without a
// retry, and the server keeps its earlier archive and no part. However much
// a protocol hands libcurl at a time, the stop is seen within that much.
TEST_P(RemoteClientTest, AStopEndsTheUploadSoonWithoutRetryAndTheOldArchiveStays) {
  const QByteArray previous = Noise(30000, 8);
  ASSERT_TRUE(Peer->Place(RemoteName(), previous, QDateTime::currentDateTime().addDays(-1)));
  const QByteArray content = Noise(12 * 1024 * 1024, 9);
  MakeLocal(content);
  TPeerEvents events;
  events.StopAt = 1024 * 1024;
  TUploadOptions options;
  // One retry would be allowed here, so the zero counts below show the stop is not treated as a
  // failure to retry.
  options.RetryWaits = {std::chrono::milliseconds(0)};
  options.MultipartThreshold = 5 * 1024 * 1024;
  options.PartSize = 5 * 1024 * 1024;
  const TTransferResult result = Upload(options, events);
  EXPECT_EQ(result.Outcome, TTransferOutcome::TransferCutShort) << result.Detail;
  EXPECT_EQ(result.Retries, 0);
  EXPECT_EQ(events.RetryCount, 0);
  ASSERT_GE(events.StoppedAt, 0);
  // Progress must end within 2 MiB of where the stop was seen: with StoppedAt near 1 MiB, it may
  // not pass about 3 MiB.
  EXPECT_LE(events.Last, events.StoppedAt + 2 * 1024 * 1024) << "the upload went on after the stop";
  EXPECT_LT(result.Sent, content.size());
  EXPECT_EQ(Peer->Stored(RemoteName()), previous);
  EXPECT_FALSE(Peer->Exists(RemoteName() + QStringLiteral(".part")));
}

TEST_P(RemoteClientTest, RefusedCredentialsAreALoginRefusalAndSendNothing) {
  if (!Peer->ChecksCredentials()) GTEST_SKIP() << "this server takes any log-in";
  MakeLocal(Noise(1000, 7));
  TPeerEvents events;
  const TServer wrong = Peer->WrongCredentials();
  const TTransferResult result = Upload(NoRetries(), events, &wrong);
  EXPECT_EQ(result.Outcome, TTransferOutcome::LoginRefused) << result.Detail;
  EXPECT_EQ(events.Total, -1);
  EXPECT_FALSE(Peer->Exists(RemoteName()));
  // The refused password must not appear in the reported detail.
  EXPECT_EQ(result.Detail.find(wrong.Password.empty() ? "\x01" : wrong.Password), std::string::npos);
}

// Each test is named after its kind, and the same Name keys the peer in Peers().
INSTANTIATE_TEST_SUITE_P(Peers, RemoteClientTest, ::testing::ValuesIn(RemotePeerKinds()),
                         [](const ::testing::TestParamInfo<TPeerKind>& info) { return std::string(info.param.Name); });

}  // namespace
