/*
 * Tests the settings dialog through a dialog host that is bound to a test world's controller and
 * scripted prompts. The host opens a single dialog as a child of a plain main window. Each test
 * drives the dialog's widgets by object name, closes it, and reads the settings file back to see
 * what was saved. Choosers and message boxes are answered from the world's script, which also
 * records the titles, filters, start paths and boxes it was shown. Each test has its own autostart
 * folder, set through an environment variable. The server page tests also plug a scripted trust
 * object into the controller, so key fetching and trusting are recorded instead of contacting a
 * server.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "dialog_test_support.h"
#include "platform/autostart.h"
#include "platform/credential_protection.h"
#include "platform/data_folder.h"
#include "store/app_settings.h"
#include "ui/dialog_host.h"
#include "ui/settings_dialog.h"
#include "widget_lookup.h"

namespace {

// The four pages' object names in tab order: PageNames[i] is the page of tab i.
const char* const PageNames[] = {"GeneralPage", "FtpPage", "NoticePage", "UpdatePage"};

class SettingsDialogTest : public ::testing::Test {
 protected:
  // Host is built from World and MainWindow, so both must be declared before it, as they are. The
  // scripted prompts are set before any dialog opens, so no real box ever appears.
  SettingsDialogTest() : Host(*World.Controller, &MainWindow) {
    Host.SetPrompts(World.Script.Prompts());
    // The autostart folder of this test alone.
    qputenv("ARKWELL_AUTOSTART_DIR", QFile::encodeName(Autostart.path()));
  }

  // Finds the dialog among the main window's children. The result is null until the first opening.
  TForm5* Dialog() { return MainWindow.findChild<TForm5*>(); }
  template <typename T>
  T* Get(const char* name) {
    // Looks a widget up by object name inside the dialog, so the dialog must have been opened
    // first.
    return Child<T>(Dialog(), QString::fromLatin1(name));
  }
  // Reads the settings file from disk rather than the controller's copy in memory, so it shows
  // exactly what a close wrote.
  TAppSettings SavedSettings() const {
    TAppSettings s;
    TSettingsStore(World.Folder() + "settings.ini").LoadSettings(s);
    return s;
  }
  // Returns the visible pages in PageNames order. The list is only meaningful while the dialog is
  // shown.
  QStringList VisiblePages() {
    QStringList visible;
    for (const char* page : PageNames)
      if (Get<QWidget>(page)->isVisible()) visible << page;
    return visible;
  }

  TDialogWorld World;
  QTemporaryDir Autostart;
  QWidget MainWindow;
  TDialogHost Host;
};

TEST_F(SettingsDialogTest, OpensOnTheAskedTabWithOnlyItsPanel) {
  MainWindow.show();
  // Tabs are asked for out of order, so each opening must switch both the tab and the panel,
  // rather than keeping the state left by the last opening.
  for (int tab : {3, 1, 2, 0}) {
    SCOPED_TRACE(tab);
    Host.OpenSettingsDialog(tab);
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_FALSE(Dialog()->isModal());
    EXPECT_EQ(Get<QTabBar>("SettingsTabs")->currentIndex(), tab);
    EXPECT_EQ(VisiblePages(), QStringList{PageNames[tab]});
  }
  // Four openings, yet only one TForm5 exists: the host reuses its dialog.
  EXPECT_EQ(MainWindow.findChildren<TForm5*>().size(), 1) << "one dialog for the whole run";
  EXPECT_EQ(Dialog()->windowTitle(), QStringLiteral("Arkwell - Настройки"));
  auto* tabs = Get<QTabBar>("SettingsTabs");
  ASSERT_EQ(tabs->count(), 4);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("Общие"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("Сервер"));
  EXPECT_EQ(tabs->tabText(2), QStringLiteral("Уведомления"));
  EXPECT_EQ(tabs->tabText(3), QStringLiteral("Обновления"));
  tabs->setCurrentIndex(2);
  EXPECT_EQ(VisiblePages(), QStringList{"NoticePage"}) << "pressing a tab shows its panel";
}

TEST_F(SettingsDialogTest, EveryPageCarriesItsExplanation) {
  Host.OpenSettingsDialog(0);
  const QString lines[] = {
      QStringLiteral("Здесь вы можете настроить основные параметры программы"),
      QStringLiteral("Здесь Вы можете установить параметры FTP"),
      QStringLiteral("Здесь Вы можете настроить параметры уведомлений"),
      QStringLiteral("Здесь Вы можете проверить наличие новой версии программы на сайте")};
  // Each page's explanation is found by the same object name within that page, so the lookup is
  // scoped to the page.
  for (int page = 0; page < 4; ++page)
    EXPECT_EQ(Child<QLabel>(Get<QWidget>(PageNames[page]), "PageExplanation")->text(), lines[page]);
}

TEST_F(SettingsDialogTest, ClosingSavesEveryFieldAlsoOfTabsNeverShown) {
  Host.OpenSettingsDialog(0);
  const std::pair<const char*, QString> texts[] = {
      {"FtpHostField", "ftp.example.net"}, {"FtpPortField", "2121"},
      {"FtpUserField", "оператор"},        {"FtpPasswordField", "ftp-секрет"},
      {"FtpPathField", "/upload/arkwell"}, {"SmtpHostField", "smtp.example.net"},
      {"SmtpPortField", "587"},            {"SmtpUserField", "notifier"},
      {"SmtpPasswordField", "smtp-секрет"}, {"MailToField", "admin@example.net"},
  };
  // Fields are filled on pages never shown, such as FTP, to show that saving reads every page and
  // not just the visible one.
  for (const auto& [name, text] : texts) Get<QLineEdit>(name)->setText(text);
  for (const char* check :
       {"LogSaveCheck", "HideCheck", "RunMissedCheck", "FtpPassiveCheck", "EmailOnCheck",
        "TrayOnCheck", "SoundOnCheck"})
    Get<QCheckBox>(check)->setChecked(true);
  // The two file answers are used in order: the first by the start-sound button, the second by the
  // stop-sound button.
  World.Script.FileAnswers << "/snd/start.wav" << "/snd/stop.mp3";
  Get<QPushButton>("TaskStartButton")->click();
  Get<QPushButton>("TaskStopButton")->click();
  // This folder answer has no trailing slash. The check further down expects one to be added.
  World.Script.FolderAnswers << World.Folder() + "temp";
  Get<QPushButton>("TempDirButton")->click();
  EXPECT_EQ(Get<QWidget>("FtpPage")->isVisible(), false) << "the FTP tab was never shown";

  // Closing the dialog is what saves; no OK button is pressed.
  Dialog()->close();
  EXPECT_FALSE(Dialog()->isVisible());

  const TAppSettings s = SavedSettings();
  EXPECT_EQ(s.FtpHost, QStringLiteral("ftp.example.net"));
  EXPECT_EQ(s.FtpPort, QStringLiteral("2121"));
  EXPECT_EQ(s.FtpUser, QStringLiteral("оператор"));
  EXPECT_EQ(s.FtpPassword, QStringLiteral("ftp-секрет"));
  EXPECT_EQ(s.FtpPath, QStringLiteral("/upload/arkwell"));
  EXPECT_TRUE(s.FtpPassive);
  EXPECT_TRUE(s.LogSave);
  EXPECT_TRUE(s.Hide);
  EXPECT_TRUE(s.RunMissed);
  EXPECT_EQ(Get<QCheckBox>("RunMissedCheck")->text(),
            QStringLiteral("Выполнять пропущенные задания при запуске"));
  // The missed-tasks box must sit directly on the General page, not inside another container.
  EXPECT_EQ(Get<QCheckBox>("RunMissedCheck")->parentWidget(), Get<QWidget>("GeneralPage"));
  EXPECT_TRUE(s.EmailOn);
  EXPECT_TRUE(s.TrayOn);
  EXPECT_TRUE(s.SoundOn);
  EXPECT_EQ(s.SmtpHost, QStringLiteral("smtp.example.net"));
  EXPECT_EQ(s.SmtpPort, QStringLiteral("587"));
  EXPECT_EQ(s.SmtpUser, QStringLiteral("notifier"));
  EXPECT_EQ(s.SmtpPassword, QStringLiteral("smtp-секрет"));
  EXPECT_EQ(s.MailTo, QStringLiteral("admin@example.net"));
  EXPECT_EQ(s.TaskStart, QStringLiteral("/snd/start.wav"));
  EXPECT_EQ(s.TaskStop, QStringLiteral("/snd/stop.mp3"));
  EXPECT_TRUE(s.ShowToolbar && s.ShowLog) << "values the dialog does not show stay as they were";
  EXPECT_EQ(World.Controller->Settings.TempDir, World.Folder() + "temp/")
      << "the temporary folder lives in memory only";
  // The temporary folder is held with its added separator in the controller's memory but is
  // written to the file empty.
  EXPECT_TRUE(s.TempDir.isEmpty());

  // Closing with the fields cleared saves the cleared values too.
  Host.OpenSettingsDialog(2);
  // Reopening on another tab refills every field from the file, so the FTP host shows the value
  // saved by the last close.
  EXPECT_EQ(Get<QLineEdit>("FtpHostField")->text(), QStringLiteral("ftp.example.net"));
  Get<QLineEdit>("FtpHostField")->clear();
  Get<QCheckBox>("SoundOnCheck")->setChecked(false);
  // reject, which Escape would trigger, saves just as close does, including cleared fields and
  // unchecked boxes.
  Dialog()->reject();  // Escape
  EXPECT_TRUE(SavedSettings().FtpHost.isEmpty());
  EXPECT_FALSE(SavedSettings().SoundOn);
}

TEST_F(SettingsDialogTest, EveryOpeningRefillsTheControlsFromTheSettingsFile) {
  Host.OpenSettingsDialog(1);
  Get<QLineEdit>("FtpHostField")->setText(QStringLiteral("first.example"));
  Dialog()->close();
  TAppSettings edited = SavedSettings();
  edited.FtpHost = QStringLiteral("edited-by-hand.example");
  edited.MailTo = QStringLiteral("other@example.net");
  // The file is changed behind the dialog's back between two openings.
  ASSERT_TRUE(TSettingsStore(World.Folder() + "settings.ini").SaveSettings(edited));
  Host.OpenSettingsDialog(1);
  // The second opening shows the hand-edited file values, not what was typed at the first opening.
  EXPECT_EQ(Get<QLineEdit>("FtpHostField")->text(), QStringLiteral("edited-by-hand.example"));
  EXPECT_EQ(Get<QLineEdit>("MailToField")->text(), QStringLiteral("other@example.net"));
}

TEST_F(SettingsDialogTest, TemporaryFolderAlwaysEndsWithASeparator) {
  World.Controller->Settings.TempDir = QStringLiteral("/var/tmp/");
  Host.OpenSettingsDialog(0);
  auto* field = Get<QLineEdit>("TempDirField");
  EXPECT_TRUE(field->isReadOnly());
  EXPECT_EQ(field->text(), QStringLiteral("/var/tmp/"));
  // One answer per click: "/srv/scratch" gets a "/" appended; an empty answer stands for a
  // cancelled chooser and leaves the text alone; "/" already ends with a separator and stays as it
  // is.
  World.Script.FolderAnswers << QStringLiteral("/srv/scratch") << QString() << QStringLiteral("/");
  Get<QPushButton>("TempDirButton")->click();
  EXPECT_EQ(World.Script.ChooserTitles.value(0), QStringLiteral("Выберите папку..."));
  EXPECT_EQ(field->text(), QStringLiteral("/srv/scratch/"));
  Get<QPushButton>("TempDirButton")->click();
  EXPECT_EQ(field->text(), QStringLiteral("/srv/scratch/")) << "a cancelled chooser keeps the text";
  Get<QPushButton>("TempDirButton")->click();
  EXPECT_EQ(field->text(), QStringLiteral("/"));
}

TEST_F(SettingsDialogTest, SoundChoosersUseTheMediaFilterAndCancelChangesNothing) {
  Host.OpenSettingsDialog(2);
  auto* start = Get<QLineEdit>("TaskStartField");
  auto* stop = Get<QLineEdit>("TaskStopField");
  EXPECT_TRUE(start->isReadOnly());
  EXPECT_EQ(start->placeholderText(), QStringLiteral("Путь к звуковому файлу"));
  // The second answer is empty, standing for a cancelled chooser.
  World.Script.FileAnswers << "/snd/a.wma" << QString();
  Get<QPushButton>("TaskStopButton")->click();
  EXPECT_EQ(stop->text(), QStringLiteral("/snd/a.wma"));
  EXPECT_TRUE(start->text().isEmpty()) << "only the field beside the button changes";
  Get<QPushButton>("TaskStopButton")->click();
  EXPECT_EQ(stop->text(), QStringLiteral("/snd/a.wma"));
  // Both chooser calls came from the stop button. The first one's title and filter are the ones
  // checked.
  ASSERT_EQ(World.Script.ChooserTitles.size(), 2);
  EXPECT_EQ(World.Script.ChooserTitles[0], QStringLiteral("Выберите медиафайл"));
  EXPECT_EQ(World.Script.ChooserFilters[0], QStringLiteral("Media Files (*.wav *.wma *.mp3)"));
}

// Each chooser of the dialog is told what its field holds, so it opens
// there (or at home when the field is empty).
TEST_F(SettingsDialogTest, EveryChooserIsToldWhatItsFieldHolds) {
  World.Controller->Settings.TempDir = QStringLiteral("/var/tmp/");
  World.Controller->Settings.TaskStart = QStringLiteral("/srv/звуки/start.wav");
  World.Controller->Settings.FtpProtocol = QStringLiteral("sftp");
  World.Controller->Settings.FtpKeyFile = QStringLiteral("/home/оператор/.ssh/id_ed25519");
  // Saved to the file, because each opening refills the fields from it.
  World.Controller->SaveSettings();
  Host.OpenSettingsDialog(0);
  for (const char* button : {"TempDirButton", "TaskStartButton", "TaskStopButton", "FtpKeyFileButton"})
    Get<QPushButton>(button)->click();
  Get<QLineEdit>("FtpKeyFileField")->clear();
  Get<QPushButton>("FtpKeyFileButton")->click();
  EXPECT_EQ(World.Script.ChooserStarts,
            (QStringList{"/var/tmp/", "/srv/звуки/start.wav", "", "/home/оператор/.ssh/id_ed25519", ""}));
}

TEST_F(SettingsDialogTest, AutostartBoxActsAtOnce) {
  // The entry's path inside this test's own autostart folder.
  const QString entry = Autostart.path() + "/arkwell.desktop";
  Host.OpenSettingsDialog(0);
  auto* box = Get<QCheckBox>("AutostartCheck");
  EXPECT_EQ(box->text(), QStringLiteral("Запускать при входе в систему"));
  EXPECT_FALSE(box->isChecked());
  // click() reacts as a user's press would; the entry must exist right away, before the dialog is
  // closed.
  box->click();
  EXPECT_TRUE(QFile::exists(entry)) << "written before the dialog closes";
  // The entry names this test program's own executable.
  EXPECT_EQ(ReadAutostart(), ExecutablePath());
  EXPECT_TRUE(World.Script.Boxes.isEmpty());
  Dialog()->close();

  Host.OpenSettingsDialog(0);
  // On reopening, the box shows whether the entry file exists.
  EXPECT_TRUE(box->isChecked()) << "the entry is there";
  box->click();
  EXPECT_FALSE(QFile::exists(entry));
  EXPECT_FALSE(box->isChecked());
}

TEST_F(SettingsDialogTest, RefusedAutostartShowsThePlatformsErrorAndTheTruth) {
  // A folder under a plain file can never be created, whoever runs the test.
  QFile blocker(Autostart.path() + "/plain-file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  qputenv("ARKWELL_AUTOSTART_DIR", QFile::encodeName(blocker.fileName() + "/autostart"));
  Host.OpenSettingsDialog(0);
  auto* box = Get<QCheckBox>("AutostartCheck");
  box->click();
  // The failure produces exactly one error box, whose text is the platform's message and is not
  // empty.
  ASSERT_EQ(World.Script.Boxes.size(), 1);
  EXPECT_EQ(World.Script.Boxes[0].Kind, QStringLiteral("error"));
  EXPECT_EQ(World.Script.Boxes[0].Title, QStringLiteral("Arkwell"));
  EXPECT_FALSE(World.Script.Boxes[0].Text.isEmpty());
  EXPECT_FALSE(box->isChecked()) << "the box does not claim an entry that is not there";
}

// The passwords are sealed with the key of the current config folder and written to the file
// before the switch.
TEST_F(SettingsDialogTest, PasswordsSealedWithAnotherKeyOpenEmptyWithAWarningAndAreKept) {
  TAppSettings stored;
  stored.FtpPassword = QStringLiteral("ftp-старый");
  stored.SmtpPassword = QStringLiteral("smtp-старый");
  ASSERT_TRUE(TSettingsStore(World.Folder() + "settings.ini").SaveSettings(stored));
  const QByteArray ownConfig = qgetenv("XDG_CONFIG_HOME");
  const QString otherConfig = World.Folder() + "other-config";
  QDir().mkpath(otherConfig);
  qputenv("XDG_CONFIG_HOME", otherConfig.toUtf8());
  // Sealing a value under the other config folder gives that folder its own key, which differs
  // from the one the stored passwords were sealed with.
  ProtectSecret(QStringLiteral("a key of this user's own"));

  Host.OpenSettingsDialog(1);
  EXPECT_TRUE(Get<QLineEdit>("FtpPasswordField")->text().isEmpty());
  EXPECT_TRUE(Get<QLineEdit>("SmtpPasswordField")->text().isEmpty());
  // A single warning box names both unreadable passwords.
  ASSERT_EQ(World.Script.Boxes.size(), 1);
  EXPECT_EQ(World.Script.Boxes[0].Kind, QStringLiteral("warning"));
  EXPECT_TRUE(World.Script.Boxes[0].Text.contains(QStringLiteral("пароль FTP не удаётся прочитать")));
  EXPECT_TRUE(World.Script.Boxes[0].Text.contains(QStringLiteral("пароль SMTP не удаётся прочитать")));
  Get<QLineEdit>("SmtpPasswordField")->setText(QStringLiteral("smtp-новый"));
  Dialog()->close();
  // This read happens under the other config folder, whose key opens the newly sealed SMTP
  // password.
  const TAppSettings sealedAnew = SavedSettings();
  EXPECT_EQ(sealedAnew.SmtpPassword, QStringLiteral("smtp-новый")) << "a typed password is sealed anew";
  // Back under the original config folder, the FTP password that was left empty in the dialog
  // still opens as the old one.
  qputenv("XDG_CONFIG_HOME", ownConfig);
  EXPECT_EQ(SavedSettings().FtpPassword, QStringLiteral("ftp-старый")) << "one left empty is kept";
}

TEST_F(SettingsDialogTest, RefusedAutostartOffDoesNothing) {
  // An entry that cannot be removed: a folder of that name with content.
  const QString entry = Autostart.path() + "/arkwell.desktop";
  // A non-empty folder stands at the entry's path, so removing the entry fails.
  ASSERT_TRUE(QDir().mkpath(entry + "/keep"));
  Host.OpenSettingsDialog(0);
  // Set after the dialog opens, so the test can see whether the refused removal changes it.
  World.Controller->Settings.Autostart = QStringLiteral("/opt/arkwell/arkwell");
  auto* box = Get<QCheckBox>("AutostartCheck");
  box->setChecked(true);
  // The box was checked just before, so this click turns it off and asks for the entry to be
  // removed.
  box->click();
  EXPECT_TRUE(World.Script.Boxes.isEmpty()) << "no box for a refused removal";
  EXPECT_TRUE(QFileInfo(entry).isDir());
  // The refused removal leaves the folder and the stored autostart value as they were, and shows
  // no box.
  EXPECT_EQ(World.Controller->Settings.Autostart, QStringLiteral("/opt/arkwell/arkwell"));
}

}  // namespace

namespace {

// The program ends while the dialog is still open: what the user typed is
// taken before the last save, not lost with the window.
TEST_F(SettingsDialogTest, ProgramEndingWithTheDialogOpenKeepsItsValues) {
  Host.OpenSettingsDialog(1);
  Get<QLineEdit>("FtpHostField")->setText(QStringLiteral("ftp.example.org"));
  // The host's open dialogs are closed before Shutdown, so the typed host reaches the controller
  // before its last save.
  Host.CloseOpenDialogs();
  World.Controller->Shutdown();
  EXPECT_FALSE(Dialog()->isVisible());
  EXPECT_EQ(SavedSettings().FtpHost, QStringLiteral("ftp.example.org"));
}

}  // namespace

namespace {

// The transfer clients' side of "Доверять этому ключу", as the dialog sees
// it through the core; the real fetching and trusting is tested against
// sshd and vsftpd in tests/remote.
class TScriptedTrust final : public IServerTrust {
 public:
  // Records "protocol host" for each fetch and returns a key named host:port that carries the
  // scripted fingerprint.
  TServerKey FetchServerKey(const TAppSettings& settings) override {
    Fetched << settings.FtpProtocol + QLatin1Char(' ') + settings.FtpHost;
    return TServerKey{settings.FtpHost + QLatin1Char(':') + settings.FtpPort, Fingerprint, false};
  }
  // Always reports success and records the fingerprint. The error-text argument is never written.
  bool TrustServerKey(const TAppSettings&, const QString& fingerprint, QString*) override {
    Trusted << fingerprint;
    return true;
  }
  QString Fingerprint = QStringLiteral("SHA256:Zm9vYmFyYmF6cXV4");
  QStringList Fetched;
  QStringList Trusted;
};

class ServerPageTest : public SettingsDialogTest {
 protected:
  // Trust is a member and is already built when the constructor body runs, so its address stays
  // valid for the whole test.
  ServerPageTest() { World.Controller->SetServerTrust(&Trust); }
  TScriptedTrust Trust;
};

TEST_F(ServerPageTest, TheProtocolAndItsFieldsAreSavedAndOnlyItsFieldsAreEnabled) {
  Host.OpenSettingsDialog(1);
  auto* protocol = Get<QComboBox>("FtpProtocolBox");
  QStringList choices;
  for (int i = 0; i < protocol->count(); ++i) choices << protocol->itemText(i);
  EXPECT_EQ(choices, (QStringList{"FTP", "FTPS (явный TLS)", "SFTP", "WebDAV", "S3"}));
  // When no protocol is stored, the box shows FTP, at index 0.
  EXPECT_EQ(protocol->currentIndex(), 0) << "absent = FTP";

  struct TCase {
    int Index;
    const char* Word;
    bool Passive, Tls, Region, KeyFile;
  };
  // One row per protocol: passive mode is enabled for FTP and FTPS, TLS for WebDAV and S3, the
  // region for S3 alone, and the key file for SFTP alone.
  for (const TCase& c : {TCase{0, "ftp", true, false, false, false}, TCase{1, "ftps", true, false, false, false},
                         TCase{2, "sftp", false, false, false, true}, TCase{3, "webdav", false, true, false, false},
                         TCase{4, "s3", false, true, true, false}}) {
    SCOPED_TRACE(c.Word);
    protocol->setCurrentIndex(c.Index);
    EXPECT_EQ(Get<QCheckBox>("FtpPassiveCheck")->isEnabled(), c.Passive);
    EXPECT_EQ(Get<QCheckBox>("FtpTlsCheck")->isEnabled(), c.Tls);
    EXPECT_EQ(Get<QLineEdit>("FtpRegionField")->isEnabled(), c.Region);
    EXPECT_EQ(Get<QLineEdit>("FtpKeyFileField")->isEnabled(), c.KeyFile);
  }

  protocol->setCurrentIndex(2);
  World.Script.FileAnswers << "/home/оператор/.ssh/id_ed25519";
  Get<QPushButton>("FtpKeyFileButton")->click();
  Get<QSpinBox>("FtpKeepRemoteBox")->setValue(5);
  // Region and TLS are set while SFTP has them disabled. The saved file still holds them, so
  // disabled fields are saved too.
  Get<QLineEdit>("FtpRegionField")->setText(QStringLiteral("eu-central-1"));
  Get<QCheckBox>("FtpTlsCheck")->setChecked(false);
  Dialog()->close();
  const TAppSettings s = SavedSettings();
  EXPECT_EQ(s.FtpProtocol, QStringLiteral("sftp"));
  EXPECT_EQ(s.FtpKeyFile, QStringLiteral("/home/оператор/.ssh/id_ed25519"));
  EXPECT_EQ(s.FtpKeepRemote, 5);
  EXPECT_EQ(s.FtpRegion, QStringLiteral("eu-central-1"));
  EXPECT_FALSE(s.FtpTls);

  // Opened again, the page shows what was saved.
  World.Controller->LoadSettings();
  // The controller is reloaded from the file first; the reopened page then shows the saved
  // protocol and the number of remote copies to keep.
  Host.OpenSettingsDialog(1);
  EXPECT_EQ(protocol->currentText(), QStringLiteral("SFTP"));
  EXPECT_EQ(Get<QSpinBox>("FtpKeepRemoteBox")->value(), 5);
}

// The keyboard alone reaches every field the chosen protocol uses, in the
// order the page shows them, and skips the ones it does not use.
TEST_F(ServerPageTest, TabReachesEveryFieldOfTheProtocolInOrder) {
  Host.OpenSettingsDialog(1);
  Dialog()->activateWindow();
  // Tab presses move focus only once the dialog is the active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog()));
  auto* page = Get<QWidget>("FtpPage");
  auto* protocol = Get<QComboBox>("FtpProtocolBox");
  const QStringList common{"FtpHostField", "FtpPortField", "FtpUserField", "FtpPasswordField", "FtpPathField"};
  const struct {
    int Index;
    QStringList Own;
    QStringList After;
  } cases[] = {
      {0, {"FtpPassiveCheck"}, {"FtpKeepRemoteBox"}},
      {1, {"FtpPassiveCheck"}, {"FtpKeepRemoteBox", "FtpTrustButton"}},
      {2, {}, {"FtpKeyFileField", "FtpKeyFileButton", "FtpKeepRemoteBox", "FtpTrustButton"}},
      {4, {"FtpTlsCheck", "FtpRegionField"}, {"FtpKeepRemoteBox", "FtpTrustButton"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Index);
    protocol->setCurrentIndex(c.Index);
    Get<QCheckBox>("FtpTlsCheck")->setChecked(true);
    protocol->setFocus();
    QStringList reached;
    // At most 20 presses. The walk stops as soon as focus leaves the page, so the list holds only
    // the page's widgets after the protocol box.
    for (int step = 0; step < 20; ++step) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* now = QApplication::focusWidget();
      if (now == nullptr || !page->isAncestorOf(now)) break;
      reached << now->objectName();
    }
    // Each protocol's path is the common fields, then its own, then the trailing ones. FTP's path
    // has no trust button.
    EXPECT_EQ(reached, common + c.Own + c.After);
  }
}

TEST_F(ServerPageTest, TrustingAKeyShowsItsFingerprintAndTrustsOnlyOnYes) {
  Host.OpenSettingsDialog(1);
  Get<QComboBox>("FtpProtocolBox")->setCurrentIndex(2);
  Get<QLineEdit>("FtpHostField")->setText(QStringLiteral("backup.example"));
  Get<QLineEdit>("FtpPortField")->setText(QStringLiteral("2222"));
  auto* trust = Get<QPushButton>("FtpTrustButton");
  EXPECT_EQ(trust->text(), QStringLiteral("Доверять этому ключу"));

  // The first click is answered No: the question is shown, but nothing may be trusted.
  World.Script.QuestionAnswer = false;
  trust->click();
  ASSERT_EQ(World.Script.Boxes.size(), 1);
  EXPECT_EQ(World.Script.Boxes[0].Kind, QStringLiteral("question"));
  // The question names the server as host:port, taken from the fields typed above.
  EXPECT_TRUE(World.Script.Boxes[0].Text.contains(QStringLiteral("backup.example:2222")));
  EXPECT_TRUE(World.Script.Boxes[0].Text.contains(Trust.Fingerprint));
  EXPECT_TRUE(World.Script.Boxes[0].Text.endsWith(QStringLiteral("Доверять этому ключу?")));
  EXPECT_TRUE(Trust.Trusted.isEmpty()) << "nothing is trusted on No";

  World.Script.QuestionAnswer = true;
  trust->click();
  // The key is fetched on every click, before the question is asked, whatever the answer turns out
  // to be.
  EXPECT_EQ(Trust.Fetched, (QStringList{"sftp backup.example", "sftp backup.example"}));
  EXPECT_EQ(Trust.Trusted, QStringList{Trust.Fingerprint});
  // After Yes, the fingerprint is trusted and an information box follows the question.
  EXPECT_EQ(World.Script.Boxes.last().Kind, QStringLiteral("information"));
}

}  // namespace
