/*
 * Opens the task editor through TDialogHost and works it from inside its modal loop. Because
 * OpenTaskEditor does not return until the editor closes, each test queues its actions with a
 * zero-delay timer before the call. The timer fires once the modal loop runs, and a watchdog fails
 * any editor left open. After the call returns, the test checks what the controller and Base.dat
 * hold.
 */
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "dialog_test_support.h"
#include "ui/dialog_header.h"
#include "ui/dialog_host.h"
#include "ui/task_editor.h"
#include "widget_lookup.h"

namespace {

class DialogHostEditorTest : public ::testing::Test {
 protected:
  DialogHostEditorTest() : Host(*World.Controller, &MainWindow) {
    Host.SetPrompts(World.Script.Prompts());
    MainWindow.resize(800, 600);
    MainWindow.show();
  }

  // Runs `act` on the editor once it is shown modally.
  void WhenEditorOpens(std::function<void(TForm2&)> act) {
    // A zero-delay single shot runs on the next pass of an event loop, which is the editor's modal
    // loop started by OpenTaskEditor.
    QTimer::singleShot(0, &MainWindow, [this, act] {
      auto* editor = qobject_cast<TForm2*>(QApplication::activeModalWidget());
      // A failing ASSERT only leaves this lambda, so Opened stays false and the test fails after
      // the watchdog has closed the editor.
      ASSERT_NE(editor, nullptr);
      Opened = true;
      act(*editor);
    });
  }

  TDialogWorld World;
  // The watchdog is built before Host, so its timer is already running when any editor opens.
  TModalWatchdog Watchdog;
  QWidget MainWindow;
  TDialogHost Host;
  bool Opened = false;
};

TEST_F(DialogHostEditorTest, CreateModeOpensModallyOverTheMainWindowAndWritesOnAdd) {
  WhenEditorOpens([&](TForm2& editor) {
    EXPECT_TRUE(editor.isModal());
    EXPECT_EQ(editor.parentWidget(), &MainWindow);
    EXPECT_EQ(editor.findChild<TDialogHeader*>()->Heading(), QStringLiteral("Создать новое задание"));
    Child<QLineEdit>(&editor, "TaskNameField")->setText(QStringLiteral("Из окна"));
    // The queued answer is taken by the files chooser that the next click opens.
    World.Script.FilesAnswers << QStringList{QStringLiteral("/etc/hosts.txt")};
    Child<QPushButton>(&editor, "AddFilesButton")->click();
    Child<QLineEdit>(&editor, "FolderField")->setText(QStringLiteral("/srv/backup"));
    Child<QPushButton>(&editor, "AddButton")->click();
  });
  // This call returns only after the queued actions have closed the editor.
  Host.OpenTaskEditor(false, QString());
  EXPECT_TRUE(Opened);
  ASSERT_EQ(World.Controller->TaskRows.size(), 1);
  EXPECT_EQ(World.Controller->TaskRows[0].Name(), QStringLiteral("Из окна"));
}

TEST_F(DialogHostEditorTest, ClosingTheEditorWritesNothing) {
  WhenEditorOpens([&](TForm2& editor) {
    Child<QLineEdit>(&editor, "TaskNameField")->setText(QStringLiteral("Брошено"));
    editor.close();
  });
  Host.OpenTaskEditor(false, QString());
  EXPECT_TRUE(Opened);
  // Closing without Add leaves Base.dat uncreated, not merely empty.
  EXPECT_FALSE(World.BaseDatExists());
}

TEST_F(DialogHostEditorTest, EditModeOpensTheNamedTask) {
  // The task has to be in Base.dat and in the controller's list before the editor looks it up by
  // name.
  World.StoreTask(SampleTask(QStringLiteral("Архив"), 3));
  WhenEditorOpens([&](TForm2& editor) {
    EXPECT_TRUE(editor.EditMode());
    EXPECT_EQ(Child<QLineEdit>(&editor, "TaskNameField")->text(), QStringLiteral("Архив"));
    // reject ends the modal loop, so OpenTaskEditor returns.
    editor.reject();
  });
  Host.OpenTaskEditor(true, QStringLiteral("Архив"));
  EXPECT_TRUE(Opened);
}

TEST_F(DialogHostEditorTest, EditModeOfAnUnreadableTaskShowsNothing) {
  // Nothing to answer: a modal editor here would never return.
  Host.OpenTaskEditor(true, QStringLiteral("Нет такого задания"));
  // Runs any queued events, so a dialog that would have been shown would exist by the next check.
  QApplication::processEvents();
  EXPECT_EQ(MainWindow.findChild<TForm2*>(), nullptr);
  EXPECT_TRUE(World.Script.Boxes.isEmpty());
}

}  // namespace
