// An S3 task end to end against s3rver on 127.0.0.1: the upload into
// "bucket/prefix" with the lines every server task writes, then an unknown
// access key refused in Russian with the earlier archive left as it was.

#include <QDir>
#include <QFile>
#include <memory>

#include "run_fixture.h"
#include "s3rver_peer.h"
#include "zip_test_support.h"

namespace {

// Fixture for one S3 task: an s3rver peer beside the run fixture, with settings that aim uploads
// at the peer's port without TLS.
class S3RunTest : public RunFixture {
 protected:
  // The peer starts first because UseAccessKey reads its port. A port of 0 means it failed, and
  // the assert stops the test and shows StartError.
  void SetUp() override {
    RunFixture::SetUp();
    S3rver = std::make_unique<TS3rverPeer>(Path(QStringLiteral("s3rver")));
    ASSERT_NE(S3rver->Port(), 0) << S3rver->StartError().toStdString();
    MakeFile(QStringLiteral("src/docs/a.doc"), "alpha document");
    UseAccessKey(TS3rverPeer::AccessKey());
    AddTask(Task(QStringLiteral("Docs"), 2, {Path(QStringLiteral("src/docs"))}, {QStringLiteral("*.*")}));
  }
  void TearDown() override {
    // The peer goes down before RunFixture's own teardown, the reverse of the order SetUp brought
    // them up.
    S3rver.reset();
    RunFixture::TearDown();
  }

  // Every remote setting is rewritten, but only FtpUser varies between calls and the secret stays
  // the peer's, so a later call changes the access key alone. The first segment of FtpPath serves
  // as the bucket and the rest as the prefix, as Stored's object path "office/daily/Docs.zip"
  // shows.
  void UseAccessKey(const QString& key) {
    WriteSettings([&](TAppSettings& s) {
      s.FtpProtocol = QStringLiteral("s3");
      s.FtpHost = QStringLiteral("127.0.0.1");
      s.FtpPort = QString::number(S3rver->Port());
      s.FtpUser = key;
      s.FtpPassword = TS3rverPeer::SecretKey();
      s.FtpPath = QStringLiteral("backups/office/daily");
      s.FtpTls = false;
    });
  }

  // Keeps only the lines after the archive-built line, so each check covers the upload part of
  // that run alone. Without that line it returns a single marker entry, which fails the comparison
  // with a readable value.
  QStringList UploadMessages() const {
    const QStringList run = RunMessages();
    const qsizetype built = run.indexOf(QStringLiteral(" -> Архив \"Docs\" успешно создан!"));
    return built < 0 ? QStringList{QStringLiteral("<no build line>")} : run.mid(built + 1);
  }

  QString Stored() const { return S3rver->ObjectPath(QStringLiteral("office/daily/Docs.zip")); }

  std::unique_ptr<TS3rverPeer> S3rver;
};

TEST_F(S3RunTest, UploadsIntoTheBucketsPrefixThenAnUnknownKeyIsRefusedInRussian) {
  RunNow(QStringLiteral("Docs"));
  EXPECT_EQ(UploadMessages(), (QStringList{
                                  QStringLiteral(" -> Соединение с сервером установлено"),
                                  QStringLiteral(" -> Получаю доступ к \"backups/office/daily\""),
                                  QStringLiteral(" -> Загружаю файл \"Docs.zip\" Пожалуйста подождите..."),
                                  QStringLiteral(" -> Загрузка файла завершена"),
                              }));
  EXPECT_EQ(Controller->Store().ReadTask(QStringLiteral("Docs")).Done, DoneWord);
  ExpectReadersAccept(Stored().toStdString());
  QFile first(Stored());
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  // The first upload's bytes, kept for comparison after the refused run.
  const QByteArray uploaded = first.readAll();

  UseAccessKey(QStringLiteral("NOT-A-KEY"));
  // The new file changes the archive the second run builds, so unchanged bytes on the server show
  // that the refused run stored nothing.
  MakeFile(QStringLiteral("src/docs/b.doc"), "beta document");
  RunNow(QStringLiteral("Docs"));
  // With an unknown key the refusal is the only line after the build; no connection or transfer
  // line follows it.
  EXPECT_EQ(UploadMessages(),
            (QStringList{QStringLiteral(" -> Сервер отклонил вход: неверное имя пользователя или пароль")}));
  QFile again(Stored());
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), uploaded);
}

}  // namespace
