/*
 * Tests the update check at two levels. JudgeUpdateResponse and DownloadAddress are called
 * directly on hand-made inputs. The fixture starts one Python HTTP peer for the whole suite, which
 * answers each upgrade path with a fixed status and body. Each test points ARKWELL_UPDATE_URL at
 * one of those paths, opens the settings dialog and clicks its check button. The scripted dialog
 * world records the message boxes it would have shown and the addresses it would have opened, and
 * the tests read those records.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTcpServer>
#include <QWidget>
#include <gtest/gtest.h>

#include "dialog_test_support.h"
#include "peer_process.h"
#include "ui/dialog_host.h"
#include "ui/settings_dialog.h"
#include "ui/update_check.h"
#include "widget_lookup.h"

namespace {

const QString Latest = QStringLiteral("У вас установлена последняя версия программы");
const QString Offer = QStringLiteral("На сервере обновлений доступна новая версия.Скачать?");
const QString NoServer = QStringLiteral("Не могу подключиться к серверу обновлений!");

// The installed version is 3. "10" is Newer although it sorts before "3" as text, and "003" equals
// 3. Surrounding whitespace is ignored, and a 30-digit number is still Newer. An empty or blank
// body is NoAnswer. A decimal, a sign, an inner space or a non-ASCII digit is Failed, and so is
// any body when Ok is false.
TEST(UpdateVerdict, ComparesNumbersNotTexts) {
  struct Case {
    bool Ok;
    QString Body;
    TUpdateVerdict Verdict;
  };
  const Case cases[] = {
      {true, "3", TUpdateVerdict::Latest},        {true, "2", TUpdateVerdict::Latest},
      {true, "0", TUpdateVerdict::Latest},        {true, "003", TUpdateVerdict::Latest},
      {true, " 3\r\n", TUpdateVerdict::Latest},   {true, "4", TUpdateVerdict::Newer},
      {true, "10", TUpdateVerdict::Newer},        {true, "\t4\n", TUpdateVerdict::Newer},
      {true, "0004", TUpdateVerdict::Newer},
      {true, "123456789012345678901234567890", TUpdateVerdict::Newer},
      {true, "", TUpdateVerdict::NoAnswer},       {true, " \n", TUpdateVerdict::NoAnswer},
      {true, "<html>Not here</html>", TUpdateVerdict::Failed},
      {true, "3.1", TUpdateVerdict::Failed},      {true, "-4", TUpdateVerdict::Failed},
      {true, "4 5", TUpdateVerdict::Failed},      {true, "٤", TUpdateVerdict::Failed},
      {false, "4", TUpdateVerdict::Failed},       {false, "", TUpdateVerdict::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Body.toStdString());
    THttpResult result;
    result.Ok = c.Ok;
    result.Body = c.Body;
    EXPECT_EQ(JudgeUpdateResponse(result, 3), c.Verdict);
  }
}

// The path and query are dropped, whatever prefix precedes /upgrade/. Scheme, host and port are
// kept and /arkwell.exe is appended.
TEST(UpdateAddress, DownloadPageIsOnTheSameServer) {
  EXPECT_EQ(DownloadAddress("https://update.example:8443/upgrade/arkwell.upgrade?x=1").toString(),
            QStringLiteral("https://update.example:8443/arkwell.exe"));
  EXPECT_EQ(DownloadAddress("http://127.0.0.1:5000/v4/upgrade/arkwell.upgrade").toString(),
            QStringLiteral("http://127.0.0.1:5000/arkwell.exe"));
}

// The settings dialog's button against a real HTTP server on 127.0.0.1.
class UpdateCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Server = new TPeerProcess;
    // Each path maps to [status, body]. "broken" returns a 500 status with a body that would
    // otherwise mean Newer, so the status must be checked.
    const QJsonObject routes{
        {"/v3/upgrade/arkwell.upgrade", QJsonArray{200, "3"}},
        {"/v4/upgrade/arkwell.upgrade", QJsonArray{200, "4\n"}},
        {"/v2/upgrade/arkwell.upgrade", QJsonArray{200, "2"}},
        {"/v10/upgrade/arkwell.upgrade", QJsonArray{200, " 10 "}},
        {"/empty/upgrade/arkwell.upgrade", QJsonArray{200, ""}},
        {"/page/upgrade/arkwell.upgrade",
         QJsonArray{200, "<html><body>Сайт на обслуживании</body></html>"}},
        {"/broken/upgrade/arkwell.upgrade", QJsonArray{500, "4"}},
    };
    QString error;
    const QString json = QString::fromUtf8(QJsonDocument(routes).toJson(QJsonDocument::Compact));
    // The routes reach the peer as one compact JSON argument. A failed start fails the suite with
    // the peer's error text.
    if (!Server->StartPythonPeer("http_server.py", {"--routes", json}, &error))
      FAIL() << error.toStdString();
  }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }

  // The dialog host takes its prompts from the script, so the boxes a check raises land in
  // World.Script.Boxes and are never shown.
  UpdateCheckTest() : Host(*World.Controller, &MainWindow) {
    Host.SetPrompts(World.Script.Prompts());
  }
  // Unsetting the variable stops one test's address from reaching the next, above all the
  // default-address test.
  ~UpdateCheckTest() override { qunsetenv("ARKWELL_UPDATE_URL"); }

  QString Address(const QString& prefix) const {
    return QStringLiteral("http://127.0.0.1:%1/%2/upgrade/arkwell.upgrade")
        .arg(Server->Port())
        .arg(prefix);
  }
  // The address is set in the environment before the dialog opens and the button is clicked. Child
  // throws if the form or button is missing.
  void Check(const QString& address) {
    qputenv("ARKWELL_UPDATE_URL", address.toUtf8());
    Host.OpenSettingsDialog(3);
    auto* button = Child<QPushButton>(MainWindow.findChild<TForm5*>(), "CheckUpdateButton");
    EXPECT_EQ(button->text(), QStringLiteral("Проверить наличие новой версии"));
    button->click();
    // The check must have finished and re-enabled the button by the time click() returns.
    EXPECT_TRUE(button->isEnabled());
  }
  // Each box becomes "kind: text", and each must carry the "Arkwell" title.
  QStringList BoxTexts() const {
    QStringList texts;
    for (const auto& box : World.Script.Boxes) {
      EXPECT_EQ(box.Title, QStringLiteral("Arkwell"));
      texts << box.Kind + ": " + box.Text;
    }
    return texts;
  }

  static TPeerProcess* Server;
  TDialogWorld World;
  QWidget MainWindow;
  TDialogHost Host;
};

TPeerProcess* UpdateCheckTest::Server = nullptr;

TEST_F(UpdateCheckTest, SameVersionIsTheLatest) {
  Check(Address("v3"));
  EXPECT_EQ(BoxTexts(), QStringList{"information: " + Latest});
  EXPECT_TRUE(World.Script.Opened.isEmpty());
}

TEST_F(UpdateCheckTest, OlderVersionIsNoUpdate) {
  Check(Address("v2"));
  EXPECT_EQ(BoxTexts(), QStringList{"information: " + Latest});
}

TEST_F(UpdateCheckTest, NewerVersionOffersTheDownloadPage) {
  // QuestionAnswer is the scripted reply to the offer. A yes must open exactly one address, the
  // download page on the test server.
  World.Script.QuestionAnswer = true;
  Check(Address("v4"));
  EXPECT_EQ(BoxTexts(), QStringList{"question: " + Offer});
  ASSERT_EQ(World.Script.Opened.size(), 1);
  EXPECT_EQ(World.Script.Opened[0].toString(),
            QStringLiteral("http://127.0.0.1:%1/arkwell.exe").arg(Server->Port()));
}

TEST_F(UpdateCheckTest, DecliningTheOfferOpensNothing) {
  World.Script.QuestionAnswer = false;
  // The v10 route answers " 10 ", so this test also covers the numeric comparison and the
  // whitespace trimming together.
  Check(Address("v10"));
  EXPECT_EQ(BoxTexts(), QStringList{"question: " + Offer}) << "10 is newer than 3";
  EXPECT_TRUE(World.Script.Opened.isEmpty());
}

TEST_F(UpdateCheckTest, EmptyAnswerShowsNoBox) {
  // An empty body is NoAnswer, which shows no box at all.
  Check(Address("empty"));
  EXPECT_TRUE(World.Script.Boxes.isEmpty());
}

TEST_F(UpdateCheckTest, ErrorPagesCountAsFailedRequests) {
  // "missing" has no route in the table. An HTML page, a 500 status and an unknown path must all
  // give the same connection error.
  for (const char* prefix : {"page", "broken", "missing"}) {
    SCOPED_TRACE(prefix);
    // The fixture lives across the loop, so boxes from the previous prefix are cleared first.
    World.Script.Boxes.clear();
    Check(Address(prefix));
    EXPECT_EQ(BoxTexts(), QStringList{"error: " + NoServer});
    EXPECT_TRUE(World.Script.Opened.isEmpty());
  }
}

TEST_F(UpdateCheckTest, NoServerShowsTheConnectionError) {
  // A port that was free a moment ago and has nobody listening now.
  QTcpServer probe;
  // Port 0 lets the system pick a free port. Closing the listener leaves that port with nobody
  // listening.
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  Check(QStringLiteral("http://127.0.0.1:%1/upgrade/arkwell.upgrade").arg(port));
  EXPECT_EQ(BoxTexts(), QStringList{"error: " + NoServer});
}

TEST_F(UpdateCheckTest, RequestsTheUpgradePathOfTheBuildAddressByDefault) {
  // Without the variable, the built-in address is used. It must be https and end in the upgrade
  // path.
  qunsetenv("ARKWELL_UPDATE_URL");
  EXPECT_TRUE(UpdateCheckAddress().startsWith(QStringLiteral("https://")));
  EXPECT_TRUE(UpdateCheckAddress().endsWith(QStringLiteral("/upgrade/arkwell.upgrade")));
}

}  // namespace
