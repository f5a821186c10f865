// An FTPS task end to end against vsftpd with a throwaway certificate on
// 127.0.0.1: the self-signed certificate refused with its fingerprint in the
// log and nothing sent, then, once pinned the way the settings' button does
// it, the upload; a wrong password refused in Russian.

#include <QDir>
#include <QFile>
#include <memory>

#include "run/server_trust.h"
#include "run_fixture.h"
#include "vsftpd_peer.h"
#include "zip_test_support.h"

namespace {

// Runs an FTPS backup task against a vsftpd peer started in the fixture's folder. Setup also
// creates one document and a task that archives it.
class FtpsRunTest : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    Vsftpd = std::make_unique<TVsftpdPeer>(Path(QStringLiteral("vsftpd")));
    // Port 0 means the peer did not start, and its StartError text explains why.
    ASSERT_NE(Vsftpd->Port(), 0) << Vsftpd->StartError().toStdString();
    MakeFile(QStringLiteral("src/docs/a.doc"), "alpha document");
    UsePassword(TVsftpdPeer::Password());
    AddTask(Task(QStringLiteral("Docs"), 2, {Path(QStringLiteral("src/docs"))}, {QStringLiteral("*.*")}));
  }
  void TearDown() override {
    // The peer is stopped before the fixture's own teardown runs.
    Vsftpd.reset();
    RunFixture::TearDown();
  }

  void UsePassword(const QString& password) {
    WriteSettings([&](TAppSettings& s) {
      s.FtpProtocol = QStringLiteral("ftps");
      s.FtpHost = QStringLiteral("127.0.0.1");
      s.FtpPort = QString::number(Vsftpd->Port());
      s.FtpUser = TVsftpdPeer::User();
      s.FtpPassword = password;
      // The upload goes to the "files" folder, and Stored looks for the archive in the peer's
      // files folder.
      s.FtpPath = QStringLiteral("files");
      // Active mode asked for: FTPS goes passive all the same.
      s.FtpPassive = false;
    });
  }

  // What "Доверять этому ключу" does once the user said yes.
  void TrustTheCertificate() {
    // Reloads the settings so that Controller->Settings holds what UsePassword just wrote before
    // the key is fetched.
    Controller->LoadSettings();
    TServerTrust trust(Controller->AppPaths());
    const TServerKey key = trust.FetchServerKey(Controller->Settings);
    // The key seen from the server must be the peer's own certificate and not yet known. Pinning
    // it must then turn Known to true on the next fetch.
    ASSERT_EQ(key.Fingerprint, Vsftpd->Fingerprint());
    ASSERT_FALSE(key.Known);
    QString problem;
    ASSERT_TRUE(trust.TrustServerKey(Controller->Settings, key.Fingerprint, &problem)) << problem.toStdString();
    EXPECT_TRUE(trust.FetchServerKey(Controller->Settings).Known);
  }

  QStringList UploadMessages() const {
    const QStringList run = RunMessages();
    const qsizetype built = run.indexOf(QStringLiteral(" -> Архив \"Docs\" успешно создан!"));
    // Keeps only the lines after the archive-built line. If that line is missing, a one-line
    // placeholder is returned so the comparison fails with a readable list.
    return built < 0 ? QStringList{QStringLiteral("<no build line>")} : run.mid(built + 1);
  }

  QString Stored() const { return Vsftpd->Files() + QStringLiteral("/Docs.zip"); }

  std::unique_ptr<TVsftpdPeer> Vsftpd;
};

TEST_F(FtpsRunTest, AnUntrustedCertificateIsRefusedWithItsFingerprintThenPinnedItUploads) {
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(UploadMessages(),
            (QStringList{QStringLiteral(" -> Сертификат сервера не заслуживает доверия, соединение отклонено. Отпечаток ключа: ") +
                         Vsftpd->Fingerprint() +
                         QStringLiteral(". Если это сертификат вашего сервера, нажмите \"Доверять этому ключу\" в настройках")}));
  EXPECT_FALSE(QFile::exists(Stored()));
  // The refused run must not mark the task done.
  EXPECT_NE(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, DoneWord);

  TrustTheCertificate();
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(UploadMessages(), (QStringList{
                                  QStringLiteral(" -> Соединение с сервером установлено"),
                                  QStringLiteral(" -> Получаю доступ к \"files\""),
                                  QStringLiteral(" -> Загружаю файл \"Docs.zip\" Пожалуйста подождите..."),
                                  QStringLiteral(" -> Загрузка файла завершена"),
                              }));
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, DoneWord);
  // No ".part" file is left next to the stored archive after a completed upload.
  EXPECT_FALSE(QFile::exists(Stored() + QStringLiteral(".part")));
  ExpectReadersAccept(Stored().toStdString());
}

TEST_F(FtpsRunTest, AWrongPasswordIsRefusedInRussianAndNothingIsSent) {
  // The certificate is trusted first, so the only reason left for refusal is the wrong password.
  TrustTheCertificate();
  UsePassword(QStringLiteral("not-the-password"));
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(UploadMessages(),
            (QStringList{QStringLiteral(" -> Сервер отклонил вход: неверное имя пользователя или пароль")}));
  EXPECT_FALSE(QFile::exists(Stored()));
  EXPECT_NE(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, DoneWord);
}

}  // namespace
