// SFTP trusts no server key silently: an unknown or changed key ends the
// connection before the log-in, with its fingerprint to compare, and
// trusting it (the settings' "Доверять этому ключу") lets the next upload in.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "remote/host_keys.h"
#include "remote/remote_client.h"
#include "sshd_peer.h"

namespace {

using namespace arkwell::remote;

// Counts log-ins so a test can show that a refused key ends the connection before the user logs
// in.
class TQuietEvents final : public ITransferEvents {
 public:
  void LoggedIn() override { ++Logins; }
  void FolderEntered() override {}
  void WorkBegin(std::int64_t) override { Began = true; }
  void Work(std::int64_t) override {}
  int Logins = 0;
  bool Began = false;
};

class SftpHostKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A port of 0 stops the test at once, with the peer's own start error as the message.
    ASSERT_NE(Sshd.Port(), 0) << Sshd.StartError().toStdString();
    QFile local(Work.path() + QStringLiteral("/a.zip"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("archive bytes");
  }

  TServer Server() const {
    TServer server;
    server.Protocol = TProtocol::Sftp;
    server.Host = "127.0.0.1";
    server.Port = Sshd.Port();
    server.User = TSshdPeer::UserName().toStdString();
    server.KeyFile = Sshd.UserKey().toStdString();
    // Both known-hosts files sit in the fresh temporary folder, so each test starts with neither
    // file, and a key is known only through TrustHostKey or a line written by the test.
    server.UserKnownHosts = (Work.path() + QStringLiteral("/user_known_hosts")).toStdString();
    server.OwnKnownHosts = (Work.path() + QStringLiteral("/known_hosts")).toStdString();
    return server;
  }

  TTransferResult Upload(const TServer& server, TQuietEvents& events) {
    TUploadOptions options;
    options.RetryWaits.clear();
    // The remote folder is Work itself, so a completed upload shows up as Work/b.zip next to the
    // local a.zip.
    return TRemoteClient(server, options)
        .Upload((Work.path() + QStringLiteral("/a.zip")).toStdString(), Work.path().toStdString(), "b.zip", events);
  }

  // Work is declared before Sshd, so it is built first and its path exists when the peer is set up
  // under Work/sshd; in reverse order the peer would be handed a path from an unbuilt directory,
  // and on teardown the peer goes before the folder it lives in.
  QTemporaryDir Work;
  TSshdPeer Sshd{Work.path() + QStringLiteral("/sshd")};
};

TEST_F(SftpHostKeyTest, AnUnknownKeyIsRefusedWithItsFingerprintUntilItIsTrusted) {
  TQuietEvents refused;
  const TTransferResult first = Upload(Server(), refused);
  EXPECT_EQ(first.Outcome, TTransferOutcome::HostKeyUnknown);
  EXPECT_EQ(QString::fromStdString(first.Fingerprint), Sshd.HostFingerprint()) << "as ssh-keygen -l shows it";
  EXPECT_EQ(refused.Logins, 0);
  EXPECT_FALSE(QFile::exists(Work.path() + QStringLiteral("/b.zip")));

  // The key is fetched without an upload; it must match the refused fingerprint and still be
  // unknown before trusting it.
  const THostKey key = FetchHostKey(Server());
  EXPECT_EQ(QString::fromStdString(key.Fingerprint()), Sshd.HostFingerprint());
  EXPECT_FALSE(IsKnownHostKey(Server(), key));
  int error = 0;
  // On failure, error carries the reason code into the message.
  ASSERT_TRUE(TrustHostKey(Server(), key, error)) << error;
  EXPECT_TRUE(IsKnownHostKey(Server(), key));

  TQuietEvents trusted;
  const TTransferResult second = Upload(Server(), trusted);
  EXPECT_EQ(second.Outcome, TTransferOutcome::Completed) << second.Detail;
  EXPECT_TRUE(QFile::exists(Work.path() + QStringLiteral("/b.zip")));
}

TEST_F(SftpHostKeyTest, TheUsersOwnKnownHostsIsReadAndAChangedKeyIsRefused) {
  // The user's ~/.ssh/known_hosts names the server: it is trusted.
  QFile user(QString::fromStdString(Server().UserKnownHosts));
  ASSERT_TRUE(user.open(QIODevice::WriteOnly));
  user.write((Sshd.KnownHostsLine() + QLatin1Char('\n')).toUtf8());
  user.close();
  TQuietEvents known;
  EXPECT_EQ(Upload(Server(), known).Outcome, TTransferOutcome::Completed);

  // Another key on record for the server: refused as changed.
  QFile other(Sshd.StrangerKey() + QStringLiteral(".pub"));
  ASSERT_TRUE(other.open(QIODevice::ReadOnly));
  // A .pub file reads "type key comment", so parts 0 and 1 are the key type and its body.
  const QStringList parts = QString::fromUtf8(other.readAll()).split(QLatin1Char(' '));
  ASSERT_TRUE(user.open(QIODevice::WriteOnly | QIODevice::Truncate));
  user.write(QStringLiteral("[127.0.0.1]:%1 %2 %3\n").arg(Sshd.Port()).arg(parts.value(0), parts.value(1)).toUtf8());
  user.close();
  TQuietEvents changed;
  const TTransferResult result = Upload(Server(), changed);
  EXPECT_EQ(result.Outcome, TTransferOutcome::HostKeyChanged);
  // The reported fingerprint is that of the key the server presents, not the one on record.
  EXPECT_EQ(QString::fromStdString(result.Fingerprint), Sshd.HostFingerprint());
  EXPECT_EQ(changed.Logins, 0);
}

}  // namespace
