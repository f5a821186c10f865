/*
 * Drives TNotifier through a TMainController built with a fixed clock, a view that records
 * balloons and a sound player that records paths. Each test then reads back the log lines, balloon
 * events and played paths. The mail tests add an SMTP peer on the loopback address that records
 * each received message as a JSON object. One suite shares a plain-mode peer; the STARTTLS tests
 * start their own peer per test. Every log line begins with Stamp, so expected lines are built by
 * prefixing it.
 */
#include "notify/notifier.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "fixed_clock.h"
#include "core/main_controller.h"
#include "notify_test_doubles.h"
#include "qt_test_printers.h"
#include "smtp_peer.h"

namespace {

// Must match the time given to Clock below, in the form the log writes it. Changing one without
// the other breaks every log comparison.
const QString Stamp = QStringLiteral("14.12.2026 09:05:03");

class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Home.isValid());
    // The notifier takes ownership of the player, so Sounds is a borrowed pointer that stays valid
    // only while Notifier lives. Notifier is declared after Controller, so it is destroyed before
    // it.
    auto player = std::make_unique<TRecordingSoundPlayer>();
    Sounds = player.get();
    Notifier = std::make_unique<TNotifier>(Controller, std::move(player));
  }

  TAppSettings& Settings() { return Controller.Settings; }
  QStringList Log() const { return Controller.Log.Lines(); }
  QString LastLine() const { return Log().isEmpty() ? QString() : Log().last(); }

  QTemporaryDir Home;
  TFixedClock Clock{QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3))};
  TBalloonView View;
  // View, Clock and Home are declared above Controller, so they are already constructed when
  // Controller is built from them.
  TMainController Controller{View, Clock, TAppPaths{Home.path() + QStringLiteral("/")}};
  TRecordingSoundPlayer* Sounds = nullptr;
  std::unique_ptr<TNotifier> Notifier;
  // The run the notices tell of.
  TRunNotice Run;
};

TEST_F(NotifierTest, StartPlaysTheStartSoundThenShowsTheBalloonForFiveSecondsWithoutWaiting) {
  Settings().SoundOn = true;
  Settings().TrayOn = true;
  Settings().TaskStart = QStringLiteral("/sounds/start.wav");
  Settings().TaskStop = QStringLiteral("/sounds/stop.wav");

  Notifier->NotifyStart(QStringLiteral("Документы"));

  EXPECT_EQ(Sounds->Played, QStringList{QStringLiteral("/sounds/start.wav")});
  // Shown once and left to the desktop to take down: nobody hides it, so
  // nothing had to wait for it.
  EXPECT_EQ(View.Events,
            QStringList{QStringLiteral("show|Arkwell|Выполняю задание \"Документы\" ...|5")});
  EXPECT_TRUE(Log().isEmpty()) << "the start announcement writes no line of its own";
}

TEST_F(NotifierTest, EndPlaysTheEndSoundAndNamesTheCurrentTaskInTheBalloon) {
  Settings().SoundOn = true;
  Settings().TrayOn = true;
  Settings().TaskStop = QStringLiteral("/sounds/stop.mp3");
  Run.TaskName = QStringLiteral("Фото");

  Notifier->NotifyEnd(Run);

  EXPECT_EQ(Sounds->Played, QStringList{QStringLiteral("/sounds/stop.mp3")});
  EXPECT_EQ(View.Events,
            QStringList{QStringLiteral("show|Arkwell|Задание \"Фото\" успешно выполнено!|5")});
}

TEST_F(NotifierTest, EachWayIsSwitchedOnSeparately) {
  struct Case {
    bool SoundOn, TrayOn;
    QString Start, Stop;
    QStringList Played;
    int Balloons;
  };
  const QString start = QStringLiteral("/s/start.wav");
  const QString stop = QStringLiteral("/s/stop.wav");
  // Each row runs NotifyStart and then NotifyEnd once. Take the row with sound on, tray off and an
  // empty start sound: only the stop path reaches the player and no balloon appears. Tray off
  // suppresses both balloons, and an empty path is skipped rather than played.
  const Case cases[] = {
      {false, false, start, stop, {}, 0},
      {true, false, start, stop, {start, stop}, 0},
      // An empty start sound with a set end sound plays only the end sound.
      {true, false, QString(), stop, {stop}, 0},
      {true, true, start, QString(), {start}, 2},
      {false, true, start, stop, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("sound %1 tray %2 start '%3' stop '%4'")
                     .arg(c.SoundOn)
                     .arg(c.TrayOn)
                     .arg(c.Start, c.Stop)
                     .toStdString());
    // The fixture lives across rows, so recorded sounds and events are cleared before each row,
    // counting only that row's calls.
    Sounds->Played.clear();
    View.Events.clear();
    Settings().SoundOn = c.SoundOn;
    Settings().TrayOn = c.TrayOn;
    Settings().TaskStart = c.Start;
    Settings().TaskStop = c.Stop;
    Notifier->NotifyStart(QStringLiteral("A"));
    Notifier->NotifyEnd(Run);
    EXPECT_EQ(Sounds->Played, c.Played);
    // Only show events are counted, so any other view event leaves the balloon count alone.
    EXPECT_EQ(View.Events.filter(QStringLiteral("show|")).size(), c.Balloons);
  }
}

TEST_F(NotifierTest, ASoundThatCannotBePlayedIsLoggedAndTheRestGoesOn) {
  Settings().SoundOn = true;
  Settings().TrayOn = true;
  Settings().EmailOn = true;  // with no server set: its check line shows the notice was reached
  Settings().TaskStart = QStringLiteral("/missing/start.wav");
  Settings().TaskStop = QStringLiteral("/missing/stop.wav");
  // Both paths make the recording player return false, and that is what makes the notifier write
  // the two sound lines.
  Sounds->Unplayable = QStringList{Settings().TaskStart, Settings().TaskStop};
  Run.TaskName = QStringLiteral("A");

  Notifier->NotifyStart(QStringLiteral("A"));
  Notifier->NotifyEnd(Run);

  // The order of lines shows the sequence: start sound failure, end sound failure, then the mail
  // settings check, which stops at the missing host. Both balloons are still shown.
  EXPECT_EQ(Log(),
            (QStringList{
                Stamp + QStringLiteral(" -> Не удалось воспроизвести звук \"/missing/start.wav\""),
                Stamp + QStringLiteral(" -> Не удалось воспроизвести звук \"/missing/stop.wav\""),
                Stamp + QStringLiteral(" -> Не указан хост!")}));
  EXPECT_EQ(View.Events.filter(QStringLiteral("show|")).size(), 2);
}

TEST_F(NotifierTest, ASoundThatFailsWhilePlayingIsLoggedWhenThePlayerSaysSo) {
  Settings().SoundOn = true;
  Settings().TaskStart = QStringLiteral("/sounds/broken.wav");
  Notifier->NotifyStart(QStringLiteral("A"));
  EXPECT_TRUE(Log().isEmpty());
  // Simulates a decoder failure arriving after Play returned true. The line appears only because
  // the notifier set OnFailure on the player.
  Sounds->FailLater(QStringLiteral("/sounds/broken.wav"));
  EXPECT_EQ(LastLine(),
            Stamp + QStringLiteral(" -> Не удалось воспроизвести звук \"/sounds/broken.wav\""));
}

TEST_F(NotifierTest, BalloonTextIsCutToWhatTheTrayShows) {
  Settings().TrayOn = true;
  // 300 characters of task name plus the start prefix exceed the limit, so the text is cut to 255
  // characters. section picks the text field, which holds no separator.
  Notifier->NotifyStart(QString(300, QLatin1Char('x')));
  ASSERT_EQ(View.Events.size(), 1);
  const QString shown = View.Events[0].section(QLatin1Char('|'), 2, 2);
  EXPECT_EQ(shown.size(), 255);
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Выполняю задание \"xxx")));
}

TEST_F(NotifierTest, NoticeBodyHasOneLineForAFolderAndTwoForDiscAndFtp) {
  Run.TaskName = QStringLiteral("Документы");
  Settings().FtpPath = QStringLiteral("/backups/office");
  const QString first = Stamp + QStringLiteral(" -> Выполнено задание \"Документы\"");

  Run.Destination = TDestinationKind::Folder;
  // A folder destination adds no second line. The server line quotes Settings().FtpPath, not
  // anything held in Run.
  EXPECT_EQ(Notifier->NoticeBody(Run), QStringList{first});
  Run.Destination = TDestinationKind::Disc;
  EXPECT_EQ(Notifier->NoticeBody(Run),
            (QStringList{first, QStringLiteral("Архив успешно записан на диск")}));
  Run.Destination = TDestinationKind::Server;
  EXPECT_EQ(Notifier->NoticeBody(Run),
            (QStringList{first, QStringLiteral("Архив успешно загружен в \"/backups/office\"")}));
}

// The notice against a real SMTP server on 127.0.0.1.
class MailNoticeTest : public NotifierTest {
 protected:
  // Started once for the whole suite. A start failure is kept in StartError instead of aborting
  // here, so each test reports it from SetUp. Accounts are given as user:password pairs.
  static void SetUpTestSuite() {
    Peer = new TSmtpPeer;
    QString error;
    if (!Peer->Start(
            TSmtpPeer::TMode::Plain,
            {QStringLiteral("notice:пароль-1"), QStringLiteral("robot@arkwell.test:secret")},
            &error)) {
      StartError = error;
    }
  }
  static void TearDownTestSuite() {
    delete Peer;
    Peer = nullptr;
  }
  void SetUp() override {
    NotifierTest::SetUp();
    ASSERT_TRUE(StartError.isEmpty()) << StartError.toStdString();
    // The peer keeps messages from earlier tests in the suite, so this count marks where this
    // test's messages begin for NewMessages.
    SentBefore = Peer->Messages().size();
    Settings().EmailOn = true;
    Settings().SmtpHost = QStringLiteral("127.0.0.1");
    Settings().SmtpPort = QString::number(Peer->Port());
    Settings().SmtpUser = QStringLiteral("notice");
    Settings().SmtpPassword = QStringLiteral("пароль-1");
    Settings().MailTo = QStringLiteral("anna@arkwell.test, boris@arkwell.test");
    Run.TaskName = QStringLiteral("Документы");
  }
  QVector<QJsonObject> NewMessages() const { return Peer->Messages().mid(SentBefore); }

  static TSmtpPeer* Peer;
  static QString StartError;
  qsizetype SentBefore = 0;
};
TSmtpPeer* MailNoticeTest::Peer = nullptr;
QString MailNoticeTest::StartError;

// A non-array value gives an empty list, and any non-string item becomes an empty string.
QStringList JsonStrings(const QJsonValue& value) {
  QStringList list;
  for (const QJsonValue& item : value.toArray()) list.append(item.toString());
  return list;
}

TEST_F(MailNoticeTest, ServerReceivesTheNoticeWithSubjectSenderRecipientsAndBody) {
  Run.Destination = TDestinationKind::Server;
  Settings().FtpPath = QStringLiteral("/архив");

  Notifier->NotifyEnd(Run);

  EXPECT_EQ(LastLine(), Stamp + QStringLiteral(" -> Уведомление на Email отправлено!"));
  const QVector<QJsonObject> messages = NewMessages();
  ASSERT_EQ(messages.size(), 1);
  const QJsonObject& m = messages[0];
  // The peer records the login and mechanism it saw, showing the client authenticated with LOGIN
  // as the configured user.
  EXPECT_EQ(m["login"].toString(), QStringLiteral("notice"));
  EXPECT_EQ(m["mechanism"].toString(), QStringLiteral("LOGIN"));
  // The sender is the user at the part of the server name after its first
  // full stop.
  EXPECT_EQ(m["mail_from"].toString(), QStringLiteral("notice@0.0.1"));
  EXPECT_TRUE(m["from"].toString().contains(QStringLiteral("<notice@0.0.1>")))
      << m["from"].toString().toStdString();
  EXPECT_EQ(JsonStrings(m["rcpt_tos"]), (QStringList{QStringLiteral("anna@arkwell.test"),
                                                     QStringLiteral("boris@arkwell.test")}));
  EXPECT_EQ(m["to"].toString(), QStringLiteral("anna@arkwell.test, boris@arkwell.test"));
  EXPECT_EQ(m["subject"].toString(), QStringLiteral("Arkwell-Notification"));
  EXPECT_EQ(m["mime_version"].toString(), QStringLiteral("1.0"));
  EXPECT_EQ(m["content_type"].toString(), QStringLiteral("text/plain"));
  EXPECT_EQ(m["charset"].toString(), QStringLiteral("utf-8"));
  // Line ends may be CRLF or LF and empty lines are dropped, so only the body's text lines are
  // compared.
  const QStringList body =
      m["body"].toString().split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
  EXPECT_EQ(body, (QStringList{Stamp + QStringLiteral(" -> Выполнено задание \"Документы\""),
                               QStringLiteral("Архив успешно загружен в \"/архив\"")}));
  EXPECT_FALSE(m["raw"].toString().contains(QStringLiteral("пароль-1")));
}

TEST_F(MailNoticeTest, AUserThatIsAnAddressIsTheSenderAsItStands) {
  Settings().SmtpUser = QStringLiteral("robot@arkwell.test");
  Settings().SmtpPassword = QStringLiteral("secret");
  Run.Destination = TDestinationKind::Disc;

  Notifier->SendMailNotice(Run);

  EXPECT_EQ(LastLine(), Stamp + QStringLiteral(" -> Уведомление на Email отправлено!"));
  const QVector<QJsonObject> messages = NewMessages();
  ASSERT_EQ(messages.size(), 1);
  // For a user containing @, the sender and the login are both the user text unchanged, as
  // NoticeSenderAddress gives.
  EXPECT_EQ(messages[0]["mail_from"].toString(), QStringLiteral("robot@arkwell.test"));
  EXPECT_EQ(messages[0]["login"].toString(), QStringLiteral("robot@arkwell.test"));
  EXPECT_TRUE(
      messages[0]["body"].toString().contains(QStringLiteral("Архив успешно записан на диск")));
}

TEST_F(MailNoticeTest, EachMissingSettingLogsItsLineAndSendsNothing) {
  struct Case {
    // A pointer to a QString member of TAppSettings, so one loop can blank any single setting.
    QString TAppSettings::*Field;
    QString Line;
  };
  const Case cases[] = {
      {&TAppSettings::SmtpHost, QStringLiteral(" -> Не указан хост!")},
      {&TAppSettings::SmtpUser, QStringLiteral(" -> Не указано имя!")},
      {&TAppSettings::SmtpPassword, QStringLiteral(" -> Не указан пароль!")},
      {&TAppSettings::SmtpPort, QStringLiteral(" -> Не указан порт!")},
  };
  const TAppSettings complete = Settings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line.toStdString());
    // Restores the full settings before blanking the next field. Each row therefore has exactly
    // one missing setting, and its own line is the last one logged.
    Settings() = complete;
    Settings().*c.Field = QString();
    Notifier->SendMailNotice(Run);
    EXPECT_EQ(LastLine(), Stamp + c.Line);
  }
  // Checked in order: with everything missing only the first line comes.
  Settings() = TAppSettings();
  const qsizetype before = Log().size();
  Notifier->SendMailNotice(Run);
  EXPECT_EQ(Log().mid(before), QStringList{Stamp + QStringLiteral(" -> Не указан хост!")});
  // No case, including the run with everything missing, delivered a message to the server.
  EXPECT_TRUE(NewMessages().isEmpty());
}

TEST_F(MailNoticeTest, APortThatIsNotANumberIsAnUnexpectedError) {
  for (const QString& port :
       {QStringLiteral("25a"), QStringLiteral("smtp"), QStringLiteral("70000")}) {
    SCOPED_TRACE(port.toStdString());
    Settings().SmtpPort = port;
    Notifier->SendMailNotice(Run);
    EXPECT_EQ(LastLine(),
              Stamp + QStringLiteral(" -> При отправке произошла непредвиденная ошибка!"));
  }
  EXPECT_TRUE(NewMessages().isEmpty());
}

TEST_F(MailNoticeTest, ARefusedLogInIsReportedWithoutThePassword) {
  Settings().SmtpPassword = QStringLiteral("неверный-пароль");
  Notifier->SendMailNotice(Run);
  const QString prefix = Stamp + QStringLiteral(" -> Произошла ошибка: ");
  EXPECT_TRUE(LastLine().startsWith(prefix)) << LastLine().toStdString();
  EXPECT_GT(LastLine().size(), prefix.size()) << "the client's message follows the prefix";
  // The whole log is joined and searched, so the refused password must be absent from every line,
  // not only the last.
  EXPECT_FALSE(Log().join(QLatin1Char('\n')).contains(QStringLiteral("неверный-пароль")));
  EXPECT_TRUE(NewMessages().isEmpty());
}

// A port nobody listens on: bound, then released again.
int ClosedPort() {
  // The value-initialised address leaves the port at zero, so bind lets the system pick a free
  // port and getsockname reads which one it chose. Closing the socket leaves nothing listening
  // there. Returns 0 if creating, binding or reading the socket fails.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

TEST_F(NotifierTest, ARefusedConnectionLogsTheClientsMessageAsTheLastLine) {
  const int port = ClosedPort();
  ASSERT_GT(port, 0);
  Settings().EmailOn = true;
  Settings().SmtpHost = QStringLiteral("127.0.0.1");
  Settings().SmtpPort = QString::number(port);
  Settings().SmtpUser = QStringLiteral("notice");
  Settings().SmtpPassword = QStringLiteral("secret");
  Settings().MailTo = QStringLiteral("anna@arkwell.test");

  Notifier->NotifyEnd(Run);

  // Exactly one line means the failed send logs only its error, with nothing before or after it.
  ASSERT_EQ(Log().size(), 1);
  const QString prefix = Stamp + QStringLiteral(" -> Произошла ошибка: ");
  EXPECT_TRUE(LastLine().startsWith(prefix)) << LastLine().toStdString();
  // The port number can come only from the client's own error text, since the prefix holds none.
  EXPECT_TRUE(LastLine().contains(QString::number(port)))
      << "the client's own message: " << LastLine().toStdString();
}

TEST_F(NotifierTest, ThePasswordNeverAppearsInAnErrorText) {
  // A password that the client's message would otherwise quote.
  Settings().SmtpHost = QStringLiteral("127.0.0.1");
  Settings().SmtpPort = QString::number(ClosedPort());
  Settings().SmtpUser = QStringLiteral("notice");
  // With the password equal to the host, an error naming the host would contain the password. So
  // the host text must not appear anywhere in the line.
  Settings().SmtpPassword = QStringLiteral("127.0.0.1");
  Settings().MailTo = QStringLiteral("anna@arkwell.test");
  Notifier->SendMailNotice(Run);
  EXPECT_TRUE(LastLine().startsWith(Stamp + QStringLiteral(" -> Произошла ошибка: ")));
  EXPECT_FALSE(LastLine().contains(QStringLiteral("127.0.0.1"))) << LastLine().toStdString();
}

// STARTTLS: the server offers it and accepts the log-in only once the
// session is encrypted.
class EncryptedMailTest : public NotifierTest {
 protected:
  void SetUp() override {
    NotifierTest::SetUp();
    QString error;
    // Unlike MailNoticeTest, each test here starts its own peer, in STARTTLS mode with one
    // account.
    ASSERT_TRUE(Peer.Start(TSmtpPeer::TMode::StartTls, {QStringLiteral("notice:secret")}, &error))
        << error.toStdString();
    Settings().SmtpHost = QStringLiteral("127.0.0.1");
    Settings().SmtpPort = QString::number(Peer.Port());
    Settings().SmtpUser = QStringLiteral("notice");
    Settings().SmtpPassword = QStringLiteral("secret");
    Settings().MailTo = QStringLiteral("anna@arkwell.test");
    Run.TaskName = QStringLiteral("Почта");
  }
  TSmtpPeer Peer;
};

TEST_F(EncryptedMailTest, TheSessionIsSwitchedToTlsBeforeTheLogIn) {
  // Trusting the peer's own certificate file lets the TLS handshake succeed. Without it the send
  // fails, as the next test shows.
  Notifier->SetMailCaFile(Peer.CertificateFile());
  Notifier->SendMailNotice(Run);
  EXPECT_EQ(LastLine(), Stamp + QStringLiteral(" -> Уведомление на Email отправлено!"));
  const QVector<QJsonObject> messages = Peer.Messages();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0]["tls"].toBool());
  EXPECT_EQ(messages[0]["login"].toString(), QStringLiteral("notice"));
  EXPECT_TRUE(messages[0]["body"].toString().contains(QStringLiteral("\"Почта\"")));
}

TEST_F(EncryptedMailTest, AServerWhoseCertificateIsNotTrustedGetsNoPassword) {
  Notifier->SendMailNotice(Run);
  EXPECT_TRUE(LastLine().startsWith(Stamp + QStringLiteral(" -> Произошла ошибка: ")))
      << LastLine().toStdString();
  // The peer recorded no message, so nothing was accepted over the untrusted session.
  EXPECT_TRUE(Peer.Messages().isEmpty());
}

}  // namespace
