// An SFTP task end to end against OpenSSH's sshd on 127.0.0.1: the unknown
// host key refused with its fingerprint in the log, then, once trusted,
// the upload with the same lines as FTP.

#include <QDir>
#include <QFile>
#include <memory>

#include "remote/host_keys.h"
#include "run/remote_settings.h"
#include "run_fixture.h"
#include "sshd_peer.h"
#include "zip_test_support.h"

namespace {

// Fixture for one SFTP task against an sshd peer, with HOME moved into the test folder for each
// test's length.
class SftpRunTest : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    // The user's own ~/.ssh/known_hosts is the test's (and empty).
    SavedHome = qgetenv("HOME");
    qputenv("HOME", Path(QStringLiteral("home")).toUtf8());
    Sshd = std::make_unique<TSshdPeer>(Path(QStringLiteral("sshd")));
    ASSERT_NE(Sshd->Port(), 0) << Sshd->StartError().toStdString();
    // FtpPath names this local folder, which the peer on the same machine writes into, so it must
    // exist before any run.
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("remote"))));
    MakeFile(QStringLiteral("src/docs/a.doc"), "alpha document");
    WriteSettings([&](TAppSettings& s) {
      s.FtpProtocol = QStringLiteral("sftp");
      s.FtpHost = QStringLiteral("127.0.0.1");
      s.FtpPort = QString::number(Sshd->Port());
      s.FtpUser = TSshdPeer::UserName();
      // Login uses the peer's user key file; no password is set.
      s.FtpKeyFile = Sshd->UserKey();
      s.FtpPath = Path(QStringLiteral("remote"));
    });
    AddTask(Task(QStringLiteral("Docs"), 2, {Path(QStringLiteral("src/docs"))}, {QStringLiteral("*.*")}));
  }
  void TearDown() override {
    Sshd.reset();
    qputenv("HOME", SavedHome);
    RunFixture::TearDown();
  }

  // The same slicing as the S3 test: the lines after the archive-built line, or a single marker
  // when that line is missing.
  QStringList UploadMessages() const {
    const QStringList run = RunMessages();
    const qsizetype built = run.indexOf(QStringLiteral(" -> Архив \"Docs\" успешно создан!"));
    return built < 0 ? QStringList{QStringLiteral("<no build line>")} : run.mid(built + 1);
  }

  QByteArray SavedHome;
  std::unique_ptr<TSshdPeer> Sshd;
};

TEST_F(SftpRunTest, AnUnknownHostKeyIsRefusedWithItsFingerprintThenTrustedItUploads) {
  RunNow(QStringLiteral("Docs"));
  // An ASSERT rather than an EXPECT, so the [0] below never runs on a list of another size; on
  // failure every line is printed.
  ASSERT_EQ(UploadMessages().size(), 1) << UploadMessages().join(QLatin1Char('\n')).toStdString();
  // The fingerprint is read from the peer, so the expected text follows whatever host key the peer
  // has.
  EXPECT_EQ(UploadMessages()[0],
            QStringLiteral(" -> Ключ сервера неизвестен, соединение отклонено. Отпечаток ключа: ") +
                Sshd->HostFingerprint() +
                QStringLiteral(". Если это ключ вашего сервера, нажмите \"Доверять этому ключу\" в настройках"));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("remote/Docs.zip"))));
  // The refused run leaves the task not done.
  EXPECT_NE(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, DoneWord);

  // What the settings' button does once the user said yes.
  Controller->LoadSettings();
  // Controller->Settings was reloaded just before, so the server description is built from what
  // SetUp wrote; the port is passed in as the peer's.
  const arkwell::remote::TServer server =
      RemoteServerFromSettings(Controller->Settings, Controller->AppPaths(), Sshd->Port());
  int error = 0;
  // The key fetched from the server goes straight to TrustHostKey, which reports through error.
  ASSERT_TRUE(arkwell::remote::TrustHostKey(server, arkwell::remote::FetchHostKey(server), error));
  EXPECT_TRUE(QFile::exists(DataFolder() + QStringLiteral("known_hosts")));

  RunNow(QStringLiteral("Docs"));
  // FtpPath is an absolute local path here, so the access line quotes it in full.
  EXPECT_EQ(UploadMessages(), (QStringList{
                                  QStringLiteral(" -> Соединение с сервером установлено"),
                                  QStringLiteral(" -> Получаю доступ к \"") + Path(QStringLiteral("remote")) + QLatin1Char('"'),
                                  QStringLiteral(" -> Загружаю файл \"Docs.zip\" Пожалуйста подождите..."),
                                  QStringLiteral(" -> Загрузка файла завершена"),
                              }));
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, DoneWord);
  ExpectReadersAccept(Path(QStringLiteral("remote/Docs.zip")).toStdString());
}

}  // namespace
