/*
 * Tests the about box, the site and mail commands and the help file through a TDialogHost over a
 * bare main window. Every box, URL and chooser goes to the world's prompt script, which records
 * them. The about box and the help window are looked up as children of the main window, which
 * shows whether a second request reuses the existing window. The last test reads the help resource
 * itself.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QTextBrowser>
#include <QUrlQuery>
#include <QWidget>
#include <gtest/gtest.h>

#include "dialog_test_support.h"
#include "platform/data_folder.h"
#include "ui/about_box.h"
#include "ui/dialog_host.h"
#include "ui/help_window.h"
#include "widget_lookup.h"

namespace {

class AboutHelpTest : public ::testing::Test {
 protected:
  // Host is declared after World and MainWindow, so both exist by the time this initializer uses
  // them.
  AboutHelpTest() : Host(*World.Controller, &MainWindow) {
    Host.SetPrompts(World.Script.Prompts());
    // Points the program's home at the world's temporary folder, which is where the help file
    // tests put Help.html.
    qputenv("ARKWELL_HOME", QFile::encodeName(World.Home.path()));
    MainWindow.show();
  }

  TDialogWorld World;
  QWidget MainWindow;
  TDialogHost Host;
};

TEST_F(AboutHelpTest, AboutBoxOpensOnce) {
  Host.ShowAbout();
  Host.ShowAbout();
  // Counting the main window's children shows that the second call reused the first box instead of
  // making another.
  const QList<TForm4*> boxes = MainWindow.findChildren<TForm4*>();
  ASSERT_EQ(boxes.size(), 1);
  TForm4* box = boxes[0];
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isModal());
  EXPECT_EQ(box->windowTitle(), QStringLiteral("О программе"));
  // A minimum size equal to the maximum size means the box cannot be resized.
  EXPECT_EQ(box->minimumSize(), box->maximumSize()) << "fixed size";
  EXPECT_EQ(Child<QLabel>(box, "ProgramName")->text(), QStringLiteral("Программа - Arkwell"));
  EXPECT_TRUE(Child<QLabel>(box, "ProgramName")->font().bold());
  // The version the program was built as.
  EXPECT_EQ(Child<QLabel>(box, "ProgramVersion")->text(), QStringLiteral("Версия " ARKWELL_VERSION));

  box->close();
  Host.ShowAbout();
  // After close the same box is shown again. Its count stays at one and the pointer taken before
  // the close is still valid.
  EXPECT_EQ(MainWindow.findChildren<TForm4*>().size(), 1);
  EXPECT_TRUE(box->isVisible()) << "a closed box opens again";
}

TEST_F(AboutHelpTest, AboutLinksOpenTheSiteAndAMailWithoutSubject) {
  Host.ShowAbout();
  TForm4* box = MainWindow.findChild<TForm4*>();
  auto* web = Child<QLabel>(box, "WebSiteLink");
  auto* mail = Child<QLabel>(box, "SupportMailLink");
  EXPECT_EQ(web->text(), QStringLiteral(ARKWELL_WEB_SITE));
  EXPECT_EQ(mail->text(), QStringLiteral(ARKWELL_SUPPORT_EMAIL));
  for (QLabel* link : {web, mail}) {
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    // The links are checked for a hand cursor and pure blue text.
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  }
  const QList<QLabel*> labels = box->findChildren<QLabel*>();
  const auto hasLabel = [&](const QString& text) {
    return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == text; });
  };
  // The captions are compared character for character, including their spacing.
  EXPECT_TRUE(hasLabel(QStringLiteral("Home Page  - ")));
  EXPECT_TRUE(hasLabel(QStringLiteral("EmailSupport -")));

  // Clicks on the labels reach the prompt script's OpenUrl, which records each URL in the order it
  // was opened.
  QTest::mouseClick(web, Qt::LeftButton);
  QTest::mouseClick(mail, Qt::LeftButton);
  ASSERT_EQ(World.Script.Opened.size(), 2);
  EXPECT_EQ(World.Script.Opened[0], QUrl(QStringLiteral(ARKWELL_WEB_SITE)));
  EXPECT_EQ(World.Script.Opened[1].scheme(), QStringLiteral("mailto"));
  EXPECT_EQ(World.Script.Opened[1].path(), QStringLiteral(ARKWELL_SUPPORT_EMAIL));
  // The box's mail link carries no query, while the menu command in the next test adds a subject.
  EXPECT_FALSE(World.Script.Opened[1].hasQuery());
}

TEST_F(AboutHelpTest, MenuCommandsOpenTheSiteAndAMailWithTheSubject) {
  Host.OpenWebSite();
  Host.WriteSupportMail();
  ASSERT_EQ(World.Script.Opened.size(), 2);
  EXPECT_EQ(World.Script.Opened[0], QUrl(QStringLiteral(ARKWELL_WEB_SITE)));
  // The whole URL is compared, so both the scheme and the subject query are exact.
  EXPECT_EQ(World.Script.Opened[1].toString(),
            QStringLiteral("mailto:" ARKWELL_SUPPORT_EMAIL "?subject=Arkwell"));
}

TEST_F(AboutHelpTest, MissingHelpFileShowsTheWarning) {
  // The warning depends on there being no Help.html beside the test executable either.
  ASSERT_FALSE(QFile::exists(QFileInfo(ExecutablePath()).absolutePath() + "/Help.html"));
  Host.ShowHelp();
  ASSERT_EQ(World.Script.Boxes.size(), 1);
  EXPECT_EQ(World.Script.Boxes[0].Kind, QStringLiteral("warning"));
  EXPECT_EQ(World.Script.Boxes[0].Title, QStringLiteral("Внимание!"));
  EXPECT_EQ(World.Script.Boxes[0].Text, QStringLiteral("Не найден файл помощи!"));
  // Nothing is handed to the desktop when the file is missing.
  EXPECT_TRUE(World.Script.Opened.isEmpty());
}

TEST_F(AboutHelpTest, HelpFileInTheDataFolderIsOpened) {
  const QString help = World.Folder() + "Help.html";
  // The real resource is copied, so the help window test below can find text from it.
  ASSERT_TRUE(QFile::copy(QStringLiteral(ARKWELL_SOURCE_DIR "/resources/Help.html"), help));
  Host.ShowHelp();
  EXPECT_TRUE(World.Script.Boxes.isEmpty());
  ASSERT_EQ(World.Script.Opened.size(), 1);
  EXPECT_EQ(World.Script.Opened[0], QUrl::fromLocalFile(help));
}

// A desktop with no program for HTML files: the help opens in the program's
// own window, once however often it is asked for.
TEST_F(AboutHelpTest, WithoutAProgramForHelpTheProgramShowsItItself) {
  const QString help = World.Folder() + "Help.html";
  ASSERT_TRUE(QFile::copy(QStringLiteral(ARKWELL_SOURCE_DIR "/resources/Help.html"), help));
  // OpenUrl still records each URL but now reports failure, as on a desktop with no program for
  // HTML.
  World.Script.DesktopOpens = false;
  Host.ShowHelp();
  Host.ShowHelp();
  EXPECT_TRUE(World.Script.Boxes.isEmpty());
  // Each of the two calls asks the desktop first, so two URLs are recorded although only one
  // window exists.
  EXPECT_EQ(World.Script.Opened.size(), 2) << "the desktop is asked first";
  const QList<THelpWindow*> windows = MainWindow.findChildren<THelpWindow*>();
  ASSERT_EQ(windows.size(), 1);
  EXPECT_TRUE(windows[0]->isVisible());
  EXPECT_FALSE(windows[0]->isModal());
  auto* browser = Child<QTextBrowser>(windows[0], "HelpBrowser");
  EXPECT_EQ(browser->source(), QUrl::fromLocalFile(help));
  // Text from the copied resource shows that the browser really loaded the file.
  EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Новое задание")));
  windows[0]->close();
}

TEST(HelpFile, IsRussianHtmlCoveringEveryTopic) {
  QFile file(QStringLiteral(ARKWELL_SOURCE_DIR "/resources/Help.html"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file is decoded as UTF-8, which the meta charset check below also requires.
  const QString html = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
  EXPECT_TRUE(html.contains(QStringLiteral("lang=\"ru\"")));
  for (const QString& topic :
       {QStringLiteral("Новое задание"), QStringLiteral("Маски файлов"),
        QStringLiteral("Ежемесячно"), QStringLiteral("HDD/USB/FLASH"), QStringLiteral("CD/DVD"),
        QStringLiteral("FTP"), QStringLiteral("Настройки"), QStringLiteral("Base.dat"),
        QStringLiteral("settings.ini"), QStringLiteral("Log.txt")}) {
    // A topic that is missing is named in the failure message.
    EXPECT_TRUE(html.contains(topic)) << topic.toStdString();
  }
}

}  // namespace
