// Renders every dialog into PNG files under <build>/screenshots for review,
// and checks what a reviewer would look for first: no text cut off, nothing
// outside the window.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "dialog_test_support.h"
#include "ui/about_box.h"
#include "ui/dialog_host.h"
#include "ui/mask_dialog.h"
#include "ui/settings_dialog.h"
#include "ui/task_editor.h"
#include "widget_lookup.h"

namespace {

// mkpath also succeeds when the folder already exists, so every call returns a usable folder.
QString ScreenshotFolder() {
  const QString folder = QStringLiteral(ARKWELL_BINARY_DIR "/screenshots");
  QDir().mkpath(folder);
  return folder;
}

// The reasons a visible control of `window` looks unfinished, one line each.
QStringList LayoutFaults(QWidget* window) {
  QStringList faults;
  const QRect inside = window->rect();
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // Hidden controls are skipped, and so are children that belong to another top-level window,
    // such as popups.
    if (!w->isVisibleTo(window) || w->window() != window) continue;
    const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                   : w->objectName();
    // The control's top-left corner is mapped into window coordinates, so nested controls are
    // tested against the window itself.
    const QRect area(w->mapTo(window, QPoint(0, 0)), w->size());
    if (!inside.contains(area)) faults << name + QStringLiteral(" reaches outside the window");
    // Labels that wrap or show a picture are skipped, since a single-line text width says nothing
    // about whether they fit.
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap() && label->pixmap().isNull()) {
      const int need = label->fontMetrics().horizontalAdvance(label->text());
      // Example: a label whose text needs 130 px but whose contents are 120 px wide is reported as
      // needing 130 and having 120.
      if (need > label->contentsRect().width())
        faults << QStringLiteral("label \"%1\" needs %2 px, has %3")
                      .arg(label->text())
                      .arg(need)
                      .arg(label->contentsRect().width());
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
      // A button of fixed width ("...") only needs room for its text.
      const bool fixed = button->minimumWidth() == button->maximumWidth();
      // The 8 px margin lets a fixed button whose text is 20 px wide pass at 28 px, while other
      // buttons must reach their size hint.
      const int need = fixed ? button->fontMetrics().horizontalAdvance(button->text()) + 8
                             : button->sizeHint().width();
      if (button->width() < need)
        faults << QStringLiteral("button \"%1\" is %2 px wide, needs %3")
                      .arg(button->text())
                      .arg(button->width())
                      .arg(need);
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
      // The 16 px added to the title leaves room for the frame around a group's caption.
      const int need = group->fontMetrics().horizontalAdvance(group->title()) + 16;
      if (need > group->width()) faults << QStringLiteral("group \"%1\" title cut").arg(group->title());
    }
    // Empty lists are skipped, since they have no item whose width would set a minimum.
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->count() > 0) {
      if (combo->width() < combo->minimumSizeHint().width())
        faults << QStringLiteral("list %1 is too narrow").arg(name);
    }
  }
  return faults;
}

void Shoot(QWidget* window, const QString& file) {
  // Lets pending layout and show events run, so the sizes measured below are the final ones.
  QApplication::processEvents();
  // Comparing with an empty list prints every fault found for the file.
  EXPECT_EQ(LayoutFaults(window), QStringList()) << file.toStdString();
  const QPixmap picture = window->grab();
  // A failing ASSERT here leaves only Shoot, and the calling test goes on to its next dialog.
  ASSERT_FALSE(picture.isNull());
  EXPECT_TRUE(picture.save(ScreenshotFolder() + QLatin1Char('/') + file)) << file.toStdString();
}

class DialogScreenshots : public ::testing::Test {
 protected:
  DialogScreenshots() : Host(*World.Controller, &MainWindow) {
    // One recorder name is listed, so the disc choice has a drive to show.
    World.Controller->Recorders = {QStringLiteral("ASUS DRW-24D5MT 1.00 (/dev/sr0)")};
    Host.SetPrompts(World.Script.Prompts());
    MainWindow.resize(900, 700);
    MainWindow.show();
  }

  TDialogWorld World;
  QWidget MainWindow;
  TDialogHost Host;
};

TEST_F(DialogScreenshots, TaskEditorInEachKind) {
  // The editor is built directly and shown without a modal loop, so the test keeps control while
  // it switches kinds and takes pictures.
  TForm2 editor(*World.Controller, World.Script.Prompts(), &MainWindow);
  editor.PrepareCreate();
  editor.show();
  auto* entries = Child<QTreeWidget>(&editor, "EntryList");
  // A long Cyrillic file name and a hidden file put long and short entries in the list.
  World.Script.FilesAnswers << QStringList{"/home/user/Документы/отчёт за 2026 год.xlsx",
                                           "/home/user/.bashrc"};
  Child<QAbstractButton>(&editor, "AddFilesButton")->click();
  entries->topLevelItem(0)->setSelected(true);
  Child<QLineEdit>(&editor, "FolderField")->setText(QStringLiteral("/media/user/USB/Архив"));
  const std::pair<const char*, const char*> kinds[] = {{"KindOnce", "editor-once.png"},
                                                       {"KindDaily", "editor-daily.png"},
                                                       {"KindWeekly", "editor-weekly.png"},
                                                       {"KindMonthly", "editor-monthly.png"}};
  for (const auto& [button, file] : kinds) {
    SCOPED_TRACE(file);
    // Each click switches the editor to one kind of task before its picture is taken.
    Child<QAbstractButton>(&editor, button)->click();
    Shoot(&editor, QString::fromLatin1(file));
  }
}

TEST_F(DialogScreenshots, TaskEditorInEditMode) {
  TBackupTask task = SampleTask(QStringLiteral("Документы бухгалтерии"), 2);
  // Disc output with recorder index 0, the one recorder the fixture lists.
  task.TypeOutput = 1;
  task.PrivodName = 0;
  World.StoreTask(task);
  TForm2 editor(*World.Controller, World.Script.Prompts(), &MainWindow);
  // The stored task must be readable, or there is no edit form to photograph.
  ASSERT_TRUE(editor.PrepareEdit(task.Name));
  editor.show();
  Shoot(&editor, QStringLiteral("editor-edit.png"));
}

TEST_F(DialogScreenshots, MaskDialog) {
  TForm3 dialog(&MainWindow);
  dialog.Prepare(QStringLiteral("/home/user/Документы"));
  dialog.show();
  Child<QAbstractButton>(&dialog, "MaskOption")->click();
  Child<QLineEdit>(&dialog, "MasksField")->setText(QStringLiteral("*.doc, *.xls"));
  Shoot(&dialog, QStringLiteral("mask-dialog.png"));
  // The same dialog is prepared again with a long path, to check that the longer text still fits.
  dialog.Prepare(QStringLiteral("/home/user/очень/длинный/путь/к/папке/с/документами/за/2026"));
  Shoot(&dialog, QStringLiteral("mask-dialog-long-path.png"));
}

TEST_F(DialogScreenshots, SettingsTabs) {
  TAppSettings& s = World.Controller->Settings;
  s.TempDir = QStringLiteral("/var/tmp/arkwell/");
  s.FtpHost = QStringLiteral("ftp.example.net");
  s.FtpPort = QStringLiteral("21");
  s.FtpUser = QStringLiteral("backup");
  s.FtpPassword = QStringLiteral("secret");
  s.FtpPath = QStringLiteral("/archives");
  s.EmailOn = true;
  s.SmtpHost = QStringLiteral("smtp.example.net");
  s.SmtpPort = QStringLiteral("25");
  s.MailTo = QStringLiteral("admin@example.net");
  s.SoundOn = true;
  s.TaskStart = QStringLiteral("/usr/share/sounds/start.wav");
  // The values are saved before any settings dialog opens, so all four tabs show filled-in fields.
  World.Controller->SaveSettings();
  const char* const files[] = {"settings-general.png", "settings-ftp.png", "settings-notices.png",
                               "settings-updates.png"};
  for (int tab = 0; tab < 4; ++tab) {
    SCOPED_TRACE(files[tab]);
    // The index picks which tab is shown, and Shoot finds the dialog among the main window's
    // children.
    Host.OpenSettingsDialog(tab);
    Shoot(MainWindow.findChild<TForm5*>(), QString::fromLatin1(files[tab]));
  }
}

TEST_F(DialogScreenshots, AboutBox) {
  Host.ShowAbout();
  Shoot(MainWindow.findChild<TForm4*>(), QStringLiteral("about.png"));
}

}  // namespace
