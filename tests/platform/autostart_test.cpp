#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "test_support.h"

TEST(DesktopExec, QuotesAndEscapesTheProgramPath) {
  struct Case {
    QString Path;
    QString Exec;  // as it appears in the file
  };
  const Case cases[] = {
      {QStringLiteral("/opt/arkwell/arkwell"), QStringLiteral("\"/opt/arkwell/arkwell\"")},
      {QStringLiteral("/home/a b/Программы/arkwell"),
       QStringLiteral("\"/home/a b/Программы/arkwell\"")},
      {QStringLiteral("/x/\"q\"/$HOME/`cmd`/arkwell"),
       QStringLiteral("\"/x/\\\\\"q\\\\\"/\\\\$HOME/\\\\`cmd\\\\`/arkwell\"")},
      {QStringLiteral("/x/back\\slash"), QStringLiteral("\"/x/back\\\\\\\\slash\"")},
      {QStringLiteral("/x/100%/%f"), QStringLiteral("\"/x/100%%/%%f\"")},
      {QStringLiteral("/x/new\nline\ttab"), QStringLiteral("\"/x/new\\nline\\ttab\"")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DesktopExecValue(c.Path), c.Exec) << c.Path.toStdString();
    EXPECT_EQ(DesktopExecProgram(c.Exec), c.Path) << c.Exec.toStdString();
  }
}

TEST(DesktopExec, ReadsUnquotedAndArgumentForms) {
  EXPECT_EQ(DesktopExecProgram(QStringLiteral("/usr/bin/arkwell --flag")),
            QStringLiteral("/usr/bin/arkwell"));
  EXPECT_EQ(DesktopExecProgram(QStringLiteral("\"/a b/arkwell\" %U")),
            QStringLiteral("/a b/arkwell"));
  EXPECT_EQ(DesktopExecProgram(QString()), QString());
}

class AutostartTest : public ::testing::Test {
 protected:
  TTestHome Home;
  QString Entry() const { return Home.Autostart() + QStringLiteral("/arkwell.desktop"); }
};

TEST_F(AutostartTest, WrittenReadAndRemoved) {
  EXPECT_EQ(AutostartFolder(), Home.Autostart());
  EXPECT_EQ(ReadAutostart(), QString());
  const QString program = QStringLiteral("/opt/my programs/arkwell");
  QString error;
  ASSERT_TRUE(WriteAutostart(true, program, &error)) << error.toStdString();
  EXPECT_EQ(QString::fromUtf8(ReadBytes(Entry())),
            QStringLiteral("[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=Arkwell\n"
                           "Exec=\"/opt/my programs/arkwell\"\n"
                           "Terminal=false\n"
                           "X-GNOME-Autostart-enabled=true\n"));
  EXPECT_EQ(QFileInfo(Entry()).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther),
            QFileDevice::ReadOther);
  EXPECT_EQ(ReadAutostart(), program);

  ASSERT_TRUE(WriteAutostart(false, program, &error));
  EXPECT_FALSE(QFileInfo::exists(Entry()));
  EXPECT_EQ(ReadAutostart(), QString());
  EXPECT_TRUE(WriteAutostart(false, program, &error)) << "removing what is not there";
}

TEST_F(AutostartTest, HiddenEntryCountsAsOff) {
  WriteBytes(Entry(), "[Desktop Entry]\nType=Application\nExec=/usr/bin/arkwell\nHidden=true\n");
  EXPECT_EQ(ReadAutostart(), QString());
  WriteBytes(Entry(), "[Other]\nExec=/wrong\n[Desktop Entry]\nExec = /usr/bin/arkwell\n");
  EXPECT_EQ(ReadAutostart(), QStringLiteral("/usr/bin/arkwell"));
}

TEST_F(AutostartTest, RefusedWithoutAWritableFolder) {
  struct Case {
    const char* What;
    QString Folder;
  };
  const QString file = Home.Root() + QStringLiteral("/plain-file");
  WriteBytes(file, "x");
  const Case cases[] = {{"missing folder", Home.Root() + QStringLiteral("/no-such-folder")},
                        {"file in place of the folder", file}};
  for (const Case& c : cases) {
    const TScopedEnv folder("ARKWELL_AUTOSTART_DIR", c.Folder);
    QString error;
    EXPECT_FALSE(WriteAutostart(true, QStringLiteral("/usr/bin/arkwell"), &error)) << c.What;
    EXPECT_FALSE(error.isEmpty()) << c.What;
    EXPECT_EQ(ReadAutostart(), QString()) << c.What;
  }
  EXPECT_FALSE(QFileInfo::exists(Home.Root() + QStringLiteral("/no-such-folder")))
      << "never created";
}

TEST_F(AutostartTest, RefusedWithoutRights) {
  if (RunningAsRoot()) GTEST_SKIP() << "permissions do not bind root";
  ASSERT_TRUE(
      QFile::setPermissions(Home.Autostart(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  QString error;
  EXPECT_FALSE(WriteAutostart(true, QStringLiteral("/usr/bin/arkwell"), &error));
  EXPECT_FALSE(error.isEmpty());
  QFile::setPermissions(Home.Autostart(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
