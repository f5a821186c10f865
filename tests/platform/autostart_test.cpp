/*
 * Tests the autostart helpers for desktop-entry files: turning the program path into a quoted Exec
 * value and reading it back, and writing, reading and removing the user's autostart entry. Each
 * fixture test runs inside a TTestHome, whose Autostart() and SystemConfig() folders are where
 * AutostartFolder and SystemAutostartFolders are expected to resolve. ReadAutostart returns the
 * program path when an entry counts as on and an empty string when it is off. WriteAutostart
 * reports failure through its bool and fills the error text.
 */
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
  // Worked cases as they appear in the file: the whole path is wrapped in double quotes even
  // without a space. A double quote, dollar or backquote gets two backslashes before it. One
  // backslash becomes four. A percent sign is doubled. A newline or tab becomes the two characters
  // backslash-n or backslash-t.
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
  // Each case is checked both ways, so DesktopExecProgram must undo exactly what DesktopExecValue
  // wrote.
  for (const Case& c : cases) {
    EXPECT_EQ(DesktopExecValue(c.Path), c.Exec) << c.Path.toStdString();
    EXPECT_EQ(DesktopExecProgram(c.Exec), c.Path) << c.Exec.toStdString();
  }
}

// Without quotes the program ends at the first space. With quotes it ends at the closing quote,
// and anything after it, such as a field code, is dropped. An empty Exec gives an empty path.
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
  QString SystemEntry() const {
    return Home.SystemConfig() + QStringLiteral("/autostart/arkwell.desktop");
  }
};

TEST_F(AutostartTest, WrittenReadAndRemoved) {
  EXPECT_EQ(AutostartFolder(), Home.Autostart());
  EXPECT_EQ(ReadAutostart(), QString());
  const QString program = QStringLiteral("/opt/my programs/arkwell");
  QString error;
  ASSERT_TRUE(WriteAutostart(true, program, &error)) << error.toStdString();
  // The entry is a complete application entry, not just an Exec line, and the path with a space is
  // quoted.
  EXPECT_EQ(QString::fromUtf8(ReadBytes(Entry())),
            QStringLiteral("[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=Arkwell\n"
                           "Exec=\"/opt/my programs/arkwell\"\n"
                           "Terminal=false\n"
                           "X-GNOME-Autostart-enabled=true\n"));
  EXPECT_EQ(ReadAutostart(), program);

  // With only a user entry present, off deletes the file instead of writing a hidden one. Doing it
  // again when nothing is there still succeeds.
  ASSERT_TRUE(WriteAutostart(false, program, &error));
  EXPECT_FALSE(QFileInfo::exists(Entry()));
  EXPECT_EQ(ReadAutostart(), QString());
  EXPECT_TRUE(WriteAutostart(false, program, &error)) << "removing what is not there";
}

TEST_F(AutostartTest, TheUsersOwnFolderByTheXdgRulesMadeWhenMissing) {
  // The override is cleared so the folder comes from HOME and XDG_CONFIG_HOME. A relative
  // XDG_CONFIG_HOME is ignored as if it were unset.
  const TScopedEnv overrideOff("ARKWELL_AUTOSTART_DIR", QString());
  const TScopedEnv home("HOME", Home.Root() + QStringLiteral("/user"));
  struct Case {
    const char* What;
    QString ConfigHome;
    QString Folder;
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME set", Home.Root() + QStringLiteral("/cfg"),
       Home.Root() + QStringLiteral("/cfg/autostart")},
      {"XDG_CONFIG_HOME unset", QString(), Home.Root() + QStringLiteral("/user/.config/autostart")},
      {"relative XDG_CONFIG_HOME is invalid", QStringLiteral("cfg"),
       Home.Root() + QStringLiteral("/user/.config/autostart")},
  };
  for (const Case& c : cases) {
    const TScopedEnv config("XDG_CONFIG_HOME", c.ConfigHome);
    EXPECT_EQ(AutostartFolder(), c.Folder) << c.What;
    // The folder must not exist yet, so the successful write below shows that WriteAutostart
    // creates missing folders.
    ASSERT_FALSE(QFileInfo::exists(c.Folder)) << c.What;
    QString error;
    ASSERT_TRUE(WriteAutostart(true, QStringLiteral("/usr/bin/arkwell"), &error))
        << c.What << ": " << error.toStdString();
    EXPECT_TRUE(QFileInfo(c.Folder + QStringLiteral("/arkwell.desktop")).isFile()) << c.What;
    EXPECT_EQ(ReadAutostart(), QStringLiteral("/usr/bin/arkwell")) << c.What;
    ASSERT_TRUE(WriteAutostart(false, QString(), &error)) << c.What;
    EXPECT_EQ(ReadAutostart(), QString()) << c.What;
    // The folder is removed after each case so the next case's existence check starts from
    // nothing.
    QDir(c.Folder).removeRecursively();
  }
}

TEST_F(AutostartTest, TheMachineWideEntryIsOnlyRead) {
  // The machine-wide folder list comes from XDG_CONFIG_DIRS, which is expected here to point at
  // the home's SystemConfig().
  EXPECT_EQ(SystemAutostartFolders(),
            QStringList{Home.SystemConfig() + QStringLiteral("/autostart")});
  const QByteArray machineWide =
      "[Desktop Entry]\nType=Application\nExec=/opt/arkwell/bin/arkwell\n";
  WriteBytes(SystemEntry(), machineWide);
  // A machine-wide entry with no user entry counts as on, and its Exec program is returned.
  EXPECT_EQ(ReadAutostart(), QStringLiteral("/opt/arkwell/bin/arkwell")) << "there counts as on";

  // Off for this user: a hidden entry of the same name, the machine's untouched.
  QString error;
  // The machine-wide file is never written. Off is made instead by a user entry of the same name
  // with Hidden=true, which shadows it.
  ASSERT_TRUE(WriteAutostart(false, QString(), &error)) << error.toStdString();
  EXPECT_EQ(ReadAutostart(), QString());
  EXPECT_TRUE(ReadBytes(Entry()).contains("Hidden=true"));
  EXPECT_EQ(ReadBytes(SystemEntry()), machineWide);

  // On again: the user's own entry, pointing at this program.
  ASSERT_TRUE(WriteAutostart(true, QStringLiteral("/home/u/bin/arkwell"), &error));
  // The visible user entry replaces the hidden one and wins over the machine-wide entry.
  EXPECT_EQ(ReadAutostart(), QStringLiteral("/home/u/bin/arkwell"));
  EXPECT_EQ(ReadBytes(SystemEntry()), machineWide);

  // A hidden machine-wide entry is off, and off needs nothing written.
  ASSERT_TRUE(WriteAutostart(false, QString(), &error));
  // A machine-wide entry marked Hidden=true and no user entry reads as off. Turning off then
  // succeeds without creating a user file.
  WriteBytes(SystemEntry(), machineWide + "Hidden=true\n");
  QFile::remove(Entry());
  EXPECT_EQ(ReadAutostart(), QString());
  ASSERT_TRUE(WriteAutostart(false, QString(), &error));
  EXPECT_FALSE(QFileInfo::exists(Entry()));

  // With XDG_CONFIG_DIRS unset the desktop's own folder is read.
  const TScopedEnv dirs("XDG_CONFIG_DIRS", QString());
  // With XDG_CONFIG_DIRS unset, the list is exactly the one folder /etc/xdg/autostart.
  EXPECT_EQ(SystemAutostartFolders(), QStringList{QStringLiteral("/etc/xdg/autostart")});
}

// Hidden=true reads as off even with a valid Exec. In the second file only the [Desktop Entry]
// group counts, and spaces around the equals sign are accepted.
TEST_F(AutostartTest, HiddenEntryCountsAsOff) {
  WriteBytes(Entry(), "[Desktop Entry]\nType=Application\nExec=/usr/bin/arkwell\nHidden=true\n");
  EXPECT_EQ(ReadAutostart(), QString());
  WriteBytes(Entry(), "[Other]\nExec=/wrong\n[Desktop Entry]\nExec = /usr/bin/arkwell\n");
  EXPECT_EQ(ReadAutostart(), QStringLiteral("/usr/bin/arkwell"));
}

TEST_F(AutostartTest, RefusedWhereNoFolderCanBe) {
  // A folder in place of a plain file, or under one, can never be made,
  // whoever runs the test.
  const QString file = Home.Root() + QStringLiteral("/plain-file");
  WriteBytes(file, "x");
  for (const QString& folder : {file, file + QStringLiteral("/autostart")}) {
    // ARKWELL_AUTOSTART_DIR overrides the folder. Both a plain file and a path below it must fail
    // with error text, read as off, and leave the file's bytes unchanged.
    const TScopedEnv env("ARKWELL_AUTOSTART_DIR", folder);
    QString error;
    EXPECT_FALSE(WriteAutostart(true, QStringLiteral("/usr/bin/arkwell"), &error))
        << folder.toStdString();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadAutostart(), QString());
  }
  EXPECT_EQ(ReadBytes(file), "x");
}

TEST_F(AutostartTest, RefusedWithoutRights) {
  // Root ignores mode bits, so the check would not fail. With the user folder made read-only,
  // writing an entry must fail and say why.
  if (RunningAsRoot()) GTEST_SKIP() << "permissions do not bind root";
  ASSERT_TRUE(
      QFile::setPermissions(Home.Autostart(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  QString error;
  EXPECT_FALSE(WriteAutostart(true, QStringLiteral("/usr/bin/arkwell"), &error));
  EXPECT_FALSE(error.isEmpty());
  // The machine-wide entry of someone else cannot be turned off by deleting it.
  ASSERT_TRUE(QFile::setPermissions(
      Home.Autostart(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  WriteBytes(SystemEntry(), "[Desktop Entry]\nExec=/opt/arkwell/bin/arkwell\n");
  // The machine-wide folder is made read-only. Off must then still succeed by writing a hidden
  // user entry, while the machine-wide file remains.
  ASSERT_TRUE(QFile::setPermissions(Home.SystemConfig() + QStringLiteral("/autostart"),
                                    QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  EXPECT_TRUE(WriteAutostart(false, QString(), &error)) << error.toStdString();
  EXPECT_EQ(ReadAutostart(), QString());
  EXPECT_TRUE(QFileInfo::exists(SystemEntry()));
  QFile::setPermissions(Home.SystemConfig() + QStringLiteral("/autostart"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
