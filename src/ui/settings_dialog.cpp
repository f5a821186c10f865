/*
 * Builds the non-modal settings dialog: a tab bar over a stacked widget of four pages (general,
 * server, notifications, updates), where one index picks both the tab and the page. Open loads
 * Controller.Settings into the widgets, warns about stored passwords that could not be read, picks
 * a page and shows the window; done, reached whichever way the dialog ends, takes the widgets back
 * into Controller.Settings and saves them. The server page's fields are handed to TServerPage's
 * Fill and Take. Autostart is switched in the system at the moment its box is clicked rather than
 * on close, and the update check runs a blocking HTTP request and answers with message boxes.
 */
#include "ui/settings_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "core/main_controller.h"
#include "platform/data_folder.h"
#include "store/app_settings.h"
#include "ui/dialog_header.h"
#include "ui/server_page.h"
#include "ui/update_check.h"

namespace {

// Caption of every message box this dialog raises.
const QString Title = QStringLiteral("Arkwell");
// Used as both placeholder and tooltip of each sound field.
const QString SoundHint = QStringLiteral("Путь к звуковому файлу");
// Wave, WMA and MP3 files, as one filter entry.
const QString SoundFilter = QStringLiteral("Media Files (*.wav *.wma *.mp3)");

// Same helper as on the server page: a parent-owned line edit with an object name.
QLineEdit* NewField(const QString& objectName, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(objectName);
  return field;
}

QCheckBox* NewCheck(const QString& text, const QString& objectName, QWidget* parent) {
  auto* check = new QCheckBox(text, parent);
  check->setObjectName(objectName);
  return check;
}

// Not auto-default, so Enter in the dialog never opens a file chooser; the fixed width keeps the
// "..." button small beside its field.
QPushButton* NewBrowseButton(const QString& objectName, QWidget* parent) {
  auto* button = new QPushButton(QStringLiteral("..."), parent);
  button->setObjectName(objectName);
  button->setAutoDefault(false);
  button->setFixedWidth(32);
  return button;
}

// A page: its explanation line on top, then its content, then free space.
QWidget* NewPage(const QString& objectName, const QString& explanation, QVBoxLayout*& content) {
  // Created without a parent; it is owned once added to the stacked widget. The caller receives
  // the page's layout through `content` and must add the final stretch itself.
  auto* page = new QWidget;
  page->setObjectName(objectName);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(10);
  auto* line = new QLabel(explanation, page);
  line->setObjectName(QStringLiteral("PageExplanation"));
  line->setWordWrap(true);
  QFont italic = line->font();
  italic.setItalic(true);
  line->setFont(italic);
  line->setStyleSheet(QStringLiteral("color: #3b4a5e;"));
  layout->addWidget(line);
  auto* rule = new QFrame(page);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  layout->addWidget(rule);
  content = layout;
  return page;
}

// Right-aligned labels and fields that grow with the page, for the notification page's mail form.
QFormLayout* NewForm() {
  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setHorizontalSpacing(8);
  form->setVerticalSpacing(6);
  return form;
}

// Accepts '/' as well as the native separator, so "C:/Temp/" is not given a second separator on
// Windows.
bool EndsWithSeparator(const QString& text) {
  return text.endsWith(QLatin1Char('/')) || text.endsWith(QDir::separator());
}

}  // namespace

TForm5::TForm5(TMainController& controller, TDialogPrompts prompts, QWidget* parent)
    : QDialog(parent), Controller(controller), Prompts(std::move(prompts)) {
  setWindowTitle(QStringLiteral("Arkwell - Настройки"));
  setModal(false);

  auto* header = new TDialogHeader(this);
  header->SetHeading(QStringLiteral("Настройки программы"));
  header->SetPicture(TAppIcon::Settings);

  Tabs = new QTabBar(this);
  Tabs->setObjectName(QStringLiteral("SettingsTabs"));
  Tabs->setExpanding(false);
  Tabs->setDrawBase(true);
  // The tab order must match the order of the addWidget calls below, since one index selects both.
  for (const char* name : {"Общие", "Сервер", "Уведомления", "Обновления"})
    Tabs->addTab(QString::fromUtf8(name));
  Pages = new QStackedWidget(this);
  Pages->setObjectName(QStringLiteral("SettingsPages"));
  Pages->setFrameShape(QFrame::StyledPanel);
  Pages->addWidget(BuildGeneralPage());
  Pages->addWidget(BuildFtpPage());
  Pages->addWidget(BuildNoticePage());
  Pages->addWidget(BuildUpdatePage());
  // ShowPage keeps the tab bar and the pages in step whichever side starts the change.
  connect(Tabs, &QTabBar::currentChanged, this, &TForm5::ShowPage);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(10, 8, 10, 10);
  body->setSpacing(0);
  body->addWidget(Tabs);
  body->addWidget(Pages, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(header);
  layout->addLayout(body, 1);
  // As large as the fullest page needs, and no larger.
  Pages->setMinimumWidth(440);
  // A fixed-size constraint makes the dialog take its size hint and stay there; the user cannot
  // resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

QWidget* TForm5::BuildGeneralPage() {
  QVBoxLayout* layout = nullptr;
  QWidget* page = NewPage(QStringLiteral("GeneralPage"),
                          QStringLiteral("Здесь вы можете настроить основные параметры программы"),
                          layout);
  AutostartCheck = NewCheck(QStringLiteral("Запускать при входе в систему"),
                            QStringLiteral("AutostartCheck"), page);
  LogSaveCheck = NewCheck(QStringLiteral("Сохранять журнал событий"),
                          QStringLiteral("LogSaveCheck"), page);
  HideCheck = NewCheck(QStringLiteral("Запускаться в скрытом режиме"), QStringLiteral("HideCheck"),
                       page);
  RunMissedCheck = NewCheck(QStringLiteral("Выполнять пропущенные задания при запуске"),
                            QStringLiteral("RunMissedCheck"), page);
  // `clicked` fires only on the user's own click, so setChecked from FillFromSettings or from a
  // refused switch never calls the system again.
  connect(AutostartCheck, &QCheckBox::clicked, this, &TForm5::SwitchAutostart);

  auto* tempGroup = new QGroupBox(QStringLiteral("Временная папка"), page);
  TempDirField = NewField(QStringLiteral("TempDirField"), tempGroup);
  // Read-only: the text changes only through the chooser or Fill, and each change passes through
  // KeepTrailingSeparator.
  TempDirField->setReadOnly(true);
  auto* tempButton = NewBrowseButton(QStringLiteral("TempDirButton"), tempGroup);
  connect(tempButton, &QPushButton::clicked, this, &TForm5::ChooseTempFolder);
  // Appending inside the textChanged handler emits again; the second pass finds the separator and
  // stops.
  connect(TempDirField, &QLineEdit::textChanged, this, &TForm5::KeepTrailingSeparator);
  auto* tempRow = new QHBoxLayout(tempGroup);
  tempRow->setSpacing(4);
  tempRow->addWidget(TempDirField, 1);
  tempRow->addWidget(tempButton);

  layout->addWidget(AutostartCheck);
  layout->addWidget(LogSaveCheck);
  layout->addWidget(HideCheck);
  layout->addWidget(RunMissedCheck);
  layout->addSpacing(4);
  layout->addWidget(tempGroup);
  layout->addStretch(1);
  return page;
}

QWidget* TForm5::BuildFtpPage() {
  QVBoxLayout* layout = nullptr;
  QWidget* page = NewPage(QStringLiteral("FtpPage"),
                          QStringLiteral("Здесь Вы можете установить параметры FTP"), layout);
  // The trust service may be null; the page keeps a reference to this dialog's Prompts, which
  // lives as long as the page, a child of this dialog.
  Server = new TServerPage(Controller.ServerTrust(), Prompts, page);
  layout->addWidget(Server);
  layout->addStretch(1);
  return page;
}

QWidget* TForm5::BuildNoticePage() {
  QVBoxLayout* layout = nullptr;
  QWidget* page = NewPage(QStringLiteral("NoticePage"),
                          QStringLiteral("Здесь Вы можете настроить параметры уведомлений"), layout);
  layout->setSpacing(6);

  auto* mailGroup = new QGroupBox(QStringLiteral("Уведомление по Email"), page);
  EmailOnCheck = NewCheck(QStringLiteral("Включить"), QStringLiteral("EmailOnCheck"), mailGroup);
  SmtpHostField = NewField(QStringLiteral("SmtpHostField"), mailGroup);
  SmtpPortField = NewField(QStringLiteral("SmtpPortField"), mailGroup);
  SmtpUserField = NewField(QStringLiteral("SmtpUserField"), mailGroup);
  SmtpPasswordField = NewField(QStringLiteral("SmtpPasswordField"), mailGroup);
  SmtpPasswordField->setEchoMode(QLineEdit::Password);
  MailToField = NewField(QStringLiteral("MailToField"), mailGroup);
  SmtpPortField->setMaximumWidth(80);
  auto* mailLayout = new QVBoxLayout(mailGroup);
  mailLayout->setSpacing(4);
  mailLayout->addWidget(EmailOnCheck);
  QFormLayout* mailForm = NewForm();
  mailForm->setVerticalSpacing(4);
  mailForm->addRow(QStringLiteral("SMTP сервер:"), SmtpHostField);
  mailForm->addRow(QStringLiteral("Порт:"), SmtpPortField);
  mailForm->addRow(QStringLiteral("Имя:"), SmtpUserField);
  mailForm->addRow(QStringLiteral("Пароль:"), SmtpPasswordField);
  mailForm->addRow(QStringLiteral("Кому:"), MailToField);
  mailLayout->addLayout(mailForm);

  auto* trayGroup = new QGroupBox(QStringLiteral("Уведомления из трея"), page);
  TrayOnCheck = NewCheck(QStringLiteral("Включить"), QStringLiteral("TrayOnCheck"), trayGroup);
  (new QVBoxLayout(trayGroup))->addWidget(TrayOnCheck);

  auto* soundGroup = new QGroupBox(QStringLiteral("Звуковое уведомление"), page);
  SoundOnCheck = NewCheck(QStringLiteral("Включить"), QStringLiteral("SoundOnCheck"), soundGroup);
  TaskStartField = NewField(QStringLiteral("TaskStartField"), soundGroup);
  TaskStopField = NewField(QStringLiteral("TaskStopField"), soundGroup);
  auto* startButton = NewBrowseButton(QStringLiteral("TaskStartButton"), soundGroup);
  auto* stopButton = NewBrowseButton(QStringLiteral("TaskStopButton"), soundGroup);
  auto* soundLayout = new QVBoxLayout(soundGroup);
  soundLayout->setSpacing(4);
  soundLayout->addWidget(SoundOnCheck);
  // Each sound's label stands above its path: the paths need the width.
  for (auto [field, button, label] :
       {std::tuple{TaskStartField, startButton, QStringLiteral("Начало выполнения задания")},
        std::tuple{TaskStopField, stopButton, QStringLiteral("Конец выполнения задания")}}) {
    field->setReadOnly(true);
    field->setPlaceholderText(SoundHint);
    field->setToolTip(SoundHint);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(field, 1);
    row->addWidget(button);
    auto* caption = new QLabel(label, soundGroup);
    caption->setBuddy(field);
    soundLayout->addSpacing(2);
    soundLayout->addWidget(caption);
    soundLayout->addLayout(row);
    // The lambda holds a copy of the field pointer, so each button opens the chooser for its own
    // field.
    connect(button, &QPushButton::clicked, this, [this, field = field] { ChooseSound(field); });
  }

  layout->addWidget(mailGroup);
  layout->addWidget(trayGroup);
  layout->addWidget(soundGroup);
  layout->addStretch(1);
  return page;
}

QWidget* TForm5::BuildUpdatePage() {
  QVBoxLayout* layout = nullptr;
  QWidget* page = NewPage(
      QStringLiteral("UpdatePage"),
      QStringLiteral("Здесь Вы можете проверить наличие новой версии программы на сайте"), layout);
  CheckUpdateButton = new QPushButton(QStringLiteral("Проверить наличие новой версии"), page);
  CheckUpdateButton->setObjectName(QStringLiteral("CheckUpdateButton"));
  CheckUpdateButton->setAutoDefault(false);
  // Padding of 24 by 6 pixels above the text's own size hint.
  CheckUpdateButton->setMinimumSize(CheckUpdateButton->sizeHint() + QSize(24, 6));
  connect(CheckUpdateButton, &QPushButton::clicked, this, &TForm5::CheckForUpdate);
  auto* row = new QHBoxLayout;
  row->addWidget(CheckUpdateButton);
  row->addStretch(1);
  layout->addLayout(row);
  layout->addStretch(1);
  return page;
}

// Every opening reloads from Controller.Settings, so the widgets show the last saved state rather
// than anything left from an earlier opening.
void TForm5::Open(int tab) {
  FillFromSettings(Controller.Settings);
  WarnOfSealedPasswords(Controller.Settings);
  // A tab outside the page range, say 7, opens the General page.
  const int page = tab >= GeneralPage && tab <= UpdatePage ? tab : GeneralPage;
  Tabs->setCurrentIndex(page);
  // Called directly because setting an index that is already current emits no signal.
  ShowPage(page);
  show();
  // Brings forward a window that is already open behind others.
  raise();
  activateWindow();
}

int TForm5::CurrentPage() const { return Pages->currentIndex(); }

void TForm5::ShowPage(int page) {
  // Indexes outside the stack are ignored.
  if (page < 0 || page >= Pages->count()) return;
  if (Tabs->currentIndex() != page) Tabs->setCurrentIndex(page);
  Pages->setCurrentIndex(page);
}

// A line is added only when the password came back empty and a problem text was recorded; with FTP
// unreadable and SMTP fine the box holds two lines, the FTP one and the closing advice.
void TForm5::WarnOfSealedPasswords(const TAppSettings& s) {
  // The fields stay empty: a password typed there is sealed anew when the
  // dialog closes; one left empty keeps the stored password.
  QStringList lines;
  if (s.FtpPassword.isEmpty() && !s.FtpPasswordProblem.isEmpty())
    lines << QStringLiteral("Сохранённый пароль FTP не удаётся прочитать: ") + s.FtpPasswordProblem;
  if (s.SmtpPassword.isEmpty() && !s.SmtpPasswordProblem.isEmpty())
    lines << QStringLiteral("Сохранённый пароль SMTP не удаётся прочитать: ") + s.SmtpPasswordProblem;
  if (lines.isEmpty()) return;
  lines << QStringLiteral("Введите пароль заново. Если оставить поле пустым, сохранённый пароль "
                          "останется без изменений.");
  Prompts.Warning(this, Title, lines.join(QLatin1Char('\n')));
}

void TForm5::FillFromSettings(const TAppSettings& s) {
  // The box shows whether the autostart entry is there, so a refused switch
  // never looks as if it had worked.
  AutostartCheck->setChecked(!s.Autostart.isEmpty());
  LogSaveCheck->setChecked(s.LogSave);
  HideCheck->setChecked(s.Hide);
  RunMissedCheck->setChecked(s.RunMissed);
  TempDirField->setText(s.TempDir);
  Server->Fill(s);
  EmailOnCheck->setChecked(s.EmailOn);
  SmtpHostField->setText(s.SmtpHost);
  SmtpPortField->setText(s.SmtpPort);
  SmtpUserField->setText(s.SmtpUser);
  SmtpPasswordField->setText(s.SmtpPassword);
  MailToField->setText(s.MailTo);
  TrayOnCheck->setChecked(s.TrayOn);
  SoundOnCheck->setChecked(s.SoundOn);
  TaskStartField->setText(s.TaskStart);
  TaskStopField->setText(s.TaskStop);
}

// Autostart is never written here; SwitchAutostart stores it at the moment it is switched.
void TForm5::TakeIntoSettings(TAppSettings& s) const {
  s.LogSave = LogSaveCheck->isChecked();
  s.Hide = HideCheck->isChecked();
  s.RunMissed = RunMissedCheck->isChecked();
  s.TempDir = TempDirField->text();
  Server->Take(s);
  s.EmailOn = EmailOnCheck->isChecked();
  s.SmtpHost = SmtpHostField->text();
  s.SmtpPort = SmtpPortField->text();
  s.SmtpUser = SmtpUserField->text();
  s.SmtpPassword = SmtpPasswordField->text();
  s.MailTo = MailToField->text();
  s.TrayOn = TrayOnCheck->isChecked();
  s.SoundOn = SoundOnCheck->isChecked();
  s.TaskStart = TaskStartField->text();
  s.TaskStop = TaskStopField->text();
}

// Saves whatever the result, so OK and Cancel both keep the edits.
void TForm5::done(int result) {
  CloseSettingsDialog();
  QDialog::done(result);
}

void TForm5::CloseSettingsDialog() {
  // The widgets must be taken first, or the save would write the values from before this opening.
  TakeIntoSettings(Controller.Settings);
  Controller.SaveSettings();
}

void TForm5::SwitchAutostart(bool on) {
  const QString executable = ExecutablePath();
  QString error;
  // On success the setting records the executable's path, or empty when off; this is what the
  // saved settings then carry.
  if (TSettingsStore::SetAutostart(on, executable, &error)) {
    Controller.Settings.Autostart = on ? executable : QString();
    return;
  }
  // Turning it off when the system refuses does nothing: no box, and the
  // loaded value stays; the next opening shows the entry that is still there.
  if (!on) return;
  // setChecked emits no clicked signal, so unticking here starts no second switch.
  AutostartCheck->setChecked(false);
  Prompts.Error(this, Title, error);
}

void TForm5::ChooseTempFolder() {
  // Starts in the current folder; a cancelled choice comes back empty and changes nothing.
  QString folder = Prompts.ChooseFolder(this, QStringLiteral("Выберите папку..."), TempDirField->text());
  if (folder.isEmpty()) return;
  // A bare drive such as "D:" becomes "D:\", so the field names the drive's root.
  if (folder.size() == 2 && folder[1] == QLatin1Char(':')) folder += QLatin1Char('\\');
  // E.g. "C:/Work" becomes "C:\Work" on Windows, and the textChanged handler then makes it
  // "C:\Work\".
  TempDirField->setText(QDir::toNativeSeparators(folder));
}

void TForm5::KeepTrailingSeparator(const QString& text) {
  if (text.isEmpty() || EndsWithSeparator(text)) return;
  // Fires only for a non-empty text that ends with neither separator.
  TempDirField->setText(text + QDir::separator());
}

void TForm5::ChooseSound(QLineEdit* field) {
  // Only wave, WMA and MP3 files are offered; a cancelled choice leaves the field as it was.
  const QString file = Prompts.ChooseFile(this, QStringLiteral("Выберите медиафайл"), SoundFilter, field->text());
  if (!file.isEmpty()) field->setText(QDir::toNativeSeparators(file));
}

void TForm5::CheckForUpdate() {
  const QString address = UpdateCheckAddress();
  // The button is disabled only for the time of the request, which runs synchronously on this
  // thread.
  CheckUpdateButton->setEnabled(false);
  const THttpResult result = HttpGet(address);
  CheckUpdateButton->setEnabled(true);
  // Failed shows an error, NoAnswer shows nothing, Latest says so, and Newer asks before opening
  // the download address derived from the check address.
  switch (JudgeUpdateResponse(result, ProgramVersion)) {
    case TUpdateVerdict::Failed:
      Prompts.Error(this, Title, QStringLiteral("Не могу подключиться к серверу обновлений!"));
      break;
    case TUpdateVerdict::NoAnswer:
      break;
    case TUpdateVerdict::Latest:
      Prompts.Information(this, Title,
                          QStringLiteral("У вас установлена последняя версия программы"));
      break;
    case TUpdateVerdict::Newer:
      if (Prompts.Question(this, Title,
                           QStringLiteral("На сервере обновлений доступна новая версия.Скачать?")))
        Prompts.OpenUrl(DownloadAddress(address));
      break;
  }
}
