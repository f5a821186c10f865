// What Qt draws itself (box buttons, choosers, text-field menus, password
// masks) in Russian under the "C" locale, with the program's own set-up.
// The pictures go to <build>/screenshots for review.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "dialog_test_support.h"
#include "ui/desktop_setup.h"
#include "ui/dialog_host.h"
#include "ui/dialog_prompts.h"
#include "ui/settings_dialog.h"
#include "ui/task_editor.h"
#include "widget_lookup.h"

namespace {

// Makes the screenshots folder under the build folder on every call, so any test can save a
// picture without a set-up step, and returns that folder joined with the given file name.
QString ScreenshotPath(const QString& file) {
  const QString folder = QStringLiteral(ARKWELL_BINARY_DIR "/screenshots");
  QDir().mkpath(folder);
  return folder + QLatin1Char('/') + file;
}

// Removes every ampersand, the mnemonic marker, so "&Открыть" compares equal to "Открыть". The
// text is taken by value, so the caller's string is not changed.
QString Plain(QString text) { return text.remove(QLatin1Char('&')); }

// Gathers the visible button texts of every button box in the window and sorts them, so the
// comparison does not depend on the order the platform style lays buttons out in. Hidden buttons
// are left out.
QStringList ButtonTexts(QWidget* window) {
  QStringList texts;
  for (auto* box : window->findChildren<QDialogButtonBox*>()) {
    for (QAbstractButton* button : box->buttons())
      if (button->isVisible()) texts << Plain(button->text());
  }
  texts.sort();
  return texts;
}

// Runs `open` (which shows a modal window and waits for it); once the window
// is up, saves its picture, hands it to `inspect` and closes it.
void WithModal(const std::function<void()>& open, const QString& picture,
               const std::function<void(QWidget*)>& inspect) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(20);
  // This handler runs inside the event loop that `open` enters, because `open` does not return
  // until the modal window is closed.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // The timer ticks every 20 ms. Each tick returns at once until a modal window exists and is
    // shown.
    if (modal == nullptr || !modal->isVisible()) return;
    // The timer is stopped first, so the picture and inspection happen once even if the event
    // processing below lets the timer fire again.
    poll.stop();
    seen = true;
    // Lets pending layout and paint events run, so the grabbed picture shows the finished window.
    QApplication::processEvents();
    EXPECT_TRUE(modal->grab().save(ScreenshotPath(picture))) << picture.toStdString();
    inspect(modal);
    // Rejecting the dialog ends its event loop, so `open` returns. A modal window that is not a
    // QDialog is not closed here.
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  });
  poll.start();
  open();
  // Fails the test when no modal window appeared before `open` returned.
  EXPECT_TRUE(seen) << picture.toStdString();
}

class RussianDesktopTest : public ::testing::Test {
 protected:
  // The translations are installed once for the whole suite. The list of loaded files is kept so
  // the first test can check that qtbase_ru.qm came first.
  static void SetUpTestSuite() { Loaded = PrepareRussianDesktop(*qApp); }
  static QStringList Loaded;
};

QStringList RussianDesktopTest::Loaded;

TEST_F(RussianDesktopTest, QtsRussianTranslationsLoadUnderTheCLocale) {
  // Checks the premise: the sandbox entry point forces the "C" locale, so Russian text must come
  // from the program's own set-up and not from the system.
  EXPECT_NE(QLocale::system().language(), QLocale::Russian) << "the test must not run in Russian";
  ASSERT_FALSE(Loaded.isEmpty()) << "qtbase_ru.qm not found";
  EXPECT_TRUE(Loaded[0].endsWith(QStringLiteral("/qtbase_ru.qm"))) << Loaded[0].toStdString();
  // With native dialogs off, the file choosers are Qt's own widgets, which take Qt's translations.
  EXPECT_TRUE(QApplication::testAttribute(Qt::AA_DontUseNativeDialogs))
      << "the desktop's own chooser would follow the system's language";
}

TEST_F(RussianDesktopTest, EveryBoxOfTheProgramHasRussianButtons) {
  const TDialogPrompts prompts = SystemPrompts();
  struct Case {
    QString Picture;
    std::function<void()> Open;
    QStringList Buttons;
  };
  const QString title = QStringLiteral("Arkwell");
  // Each case opens one box through the program's prompts and lists the sorted button texts
  // expected on it.
  const Case cases[] = {
      {QStringLiteral("russian-update-question.png"),
       [&] {
         // WithModal closes the box by rejecting it, which the question prompt reports as false.
         EXPECT_FALSE(prompts.Question(
             nullptr, title,
             QStringLiteral("На сервере обновлений доступна новая версия.Скачать?")));
       },
       {QStringLiteral("Да"), QStringLiteral("Нет")}},
      {QStringLiteral("russian-error-box.png"),
       [&] {
         prompts.Error(nullptr, title,
                       QStringLiteral("Не могу подключиться к серверу обновлений!"));
       },
       {QStringLiteral("OK")}},
      {QStringLiteral("russian-information-box.png"),
       [&] {
         prompts.Information(nullptr, title,
                             QStringLiteral("У вас установлена последняя версия программы"));
       },
       {QStringLiteral("OK")}},
      {QStringLiteral("russian-warning-box.png"),
       [&] { prompts.Warning(nullptr, title, QStringLiteral("Предупреждение")); },
       {QStringLiteral("OK")}},
  };
  for (const Case& c : cases) {
    // Each box goes through WithModal, which saves its picture, checks its buttons and title, and
    // rejects it.
    WithModal(c.Open, c.Picture, [&](QWidget* box) {
      EXPECT_EQ(ButtonTexts(box), c.Buttons) << c.Picture.toStdString();
      EXPECT_EQ(box->windowTitle(), title);
    });
  }
}

TEST_F(RussianDesktopTest, TheFileAndFolderChoosersSpeakRussian) {
  const TDialogPrompts prompts = SystemPrompts();
  WithModal(
      [&] {
        // The chooser is closed by rejecting it, so it returns an empty path.
        EXPECT_EQ(prompts.ChooseFile(nullptr, QStringLiteral("Выберите медиафайл"),
                                     QStringLiteral("Media Files (*.wav *.wma *.mp3)"), QString()),
                  QString());
      },
      QStringLiteral("russian-file-chooser.png"),
      [](QWidget* chooser) {
        // A failed ASSERT leaves only this lambda. WithModal still rejects the chooser afterwards,
        // so the test does not hang.
        ASSERT_NE(qobject_cast<QFileDialog*>(chooser), nullptr) << "Qt's own chooser";
        EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Выберите медиафайл"));
        // An empty field opens the chooser in the home folder, not wherever
        // the program happened to be started.
        EXPECT_EQ(qobject_cast<QFileDialog*>(chooser)->directory().absolutePath(), QDir::homePath());
        EXPECT_EQ(ButtonTexts(chooser),
                  (QStringList{QStringLiteral("Открыть"), QStringLiteral("Отмена")}));
        QStringList labels;
        // Label texts can carry mnemonics too, so they pass through Plain before the lookup.
        for (auto* label : chooser->findChildren<QLabel*>()) labels << Plain(label->text());
        EXPECT_TRUE(labels.contains(QStringLiteral("Имя файла:")))
            << labels.join('|').toStdString();
      });
  WithModal(
      [&] {
        // A cancelled folder chooser also returns an empty path.
        EXPECT_EQ(prompts.ChooseFolder(nullptr, QStringLiteral("Выберите папку..."), QString()), QString());
      },
      QStringLiteral("russian-folder-chooser.png"),
      [](QWidget* chooser) {
        ASSERT_NE(qobject_cast<QFileDialog*>(chooser), nullptr);
        EXPECT_EQ(ButtonTexts(chooser),
                  (QStringList{QStringLiteral("Выбрать"), QStringLiteral("Отмена")}));
        // An empty start field opens the folder chooser at home as well.
        EXPECT_EQ(qobject_cast<QFileDialog*>(chooser)->directory().absolutePath(), QDir::homePath());
      });
}

// A field that names a folder (or a file) opens the chooser there; one that
// names nothing that exists any more opens it at home.
TEST_F(RussianDesktopTest, ChoosersOpenWhereTheirFieldPoints) {
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("звуки")));
  const QString sounds = work.filePath(QStringLiteral("звуки"));
  const struct {
    QString Field;
    QString Opens;
  } cases[] = {{QString(), QDir::homePath()},
               {sounds, sounds},
               {sounds + QStringLiteral("/start.wav"), sounds},
               {work.filePath(QStringLiteral("нет такой/папки")), QDir::homePath()}};
  // Traced through the cases: an empty field gives home; an existing folder gives itself; a file
  // path inside that folder gives the folder, even though the file does not exist; a path whose
  // folder is missing gives home.
  for (const auto& c : cases) EXPECT_EQ(StartFolder(c.Field), c.Opens) << c.Field.toStdString();
}

// The task editor's date picker under the "C" locale: its calendar names the
// month and the weekdays in Russian and starts the week on Monday.
TEST_F(RussianDesktopTest, TheCalendarOfTheDatePickerSpeaksRussian) {
  // The program's set-up changes Qt's default locale, while the system locale stays "C", as the
  // first test checks. The calendar follows the default.
  EXPECT_EQ(QLocale().language(), QLocale::Russian) << "the default locale";
  TDialogWorld world;
  TForm2 editor(*world.Controller, world.Script.Prompts());
  editor.PrepareCreate();
  auto* date = Child<QDateEdit>(&editor, QStringLiteral("DateField"));
  QCalendarWidget* calendar = date->calendarWidget();
  ASSERT_NE(calendar, nullptr);
  calendar->setSelectedDate(QDate(2026, 12, 14));
  calendar->showSelectedDate();

  // These object names are the ones Qt gives to the parts inside its calendar widget; the lookups
  // fail if the parts cannot be found.
  auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
  ASSERT_NE(month, nullptr);
  EXPECT_EQ(month->text().toLower(), QStringLiteral("декабрь"));
  auto* days = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
  ASSERT_NE(days, nullptr);
  QStringList header;
  for (int column = 0; column < days->model()->columnCount(); ++column)
    header << days->model()->index(0, column).data().toString().toLower();
  // Removing the empty cell leaves seven weekday names. Expecting "пн" first also checks that the
  // week starts on Monday.
  header.removeAll(QString());  // the week-number column
  EXPECT_EQ(header, (QStringList{"пн", "вт", "ср", "чт", "пт", "сб", "вс"}));

  date->setDate(QDate(2026, 12, 14));
  editor.show();
  // The key press asks the date field to open its calendar popup. The picture is saved only if the
  // popup really shows; the checks above do not depend on it.
  QTest::keyClick(date, Qt::Key_F4, Qt::AltModifier);
  QApplication::processEvents();
  if (calendar->isVisible()) {
    EXPECT_TRUE(calendar->window()->grab().save(ScreenshotPath(QStringLiteral("russian-calendar.png"))));
  }
  editor.close();
}

TEST_F(RussianDesktopTest, TextFieldMenusSpeakRussian) {
  QLineEdit field(QStringLiteral("текст"));
  // The caller owns the menu that createStandardContextMenu returns, so it is held in a unique_ptr
  // and deleted at the end of the test.
  std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
  QStringList actions;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) actions << Plain(action->text()).section(QLatin1Char('\t'), 0, 0);
  for (const char* expected : {"Копировать", "Вставить", "Выделить всё"})
    EXPECT_TRUE(actions.contains(QString::fromUtf8(expected))) << actions.join('|').toStdString();
}

TEST_F(RussianDesktopTest, PasswordFieldsShowStars) {
  TDialogWorld world;
  QWidget mainWindow;
  TDialogHost host(*world.Controller, &mainWindow);
  host.SetPrompts(world.Script.Prompts());
  world.Controller->Settings.FtpPassword = QStringLiteral("секрет");
  world.Controller->SaveSettings();
  // Opens the settings dialog on tab 1, the server tab, which holds the FTP password field.
  host.OpenSettingsDialog(1);
  auto* dialog = mainWindow.findChild<TForm5*>();
  ASSERT_NE(dialog, nullptr);
  for (const char* name : {"FtpPasswordField", "SmtpPasswordField"}) {
    auto* field = Child<QLineEdit>(dialog, QString::fromLatin1(name));
    field->setText(QStringLiteral("секрет"));
    // displayText shows one mask character per character typed: six letters give six stars.
    EXPECT_EQ(field->displayText(), QStringLiteral("******")) << name;
  }
  QApplication::processEvents();
  // Pending events are processed first, so the picture shows the masked fields.
  EXPECT_TRUE(dialog->grab().save(ScreenshotPath(QStringLiteral("russian-ftp-password.png"))));
  dialog->close();
}

}  // namespace
