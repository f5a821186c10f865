/*
 * Builds and runs the task editor dialog. The constructor lays out six groups once, and
 * PrepareCreate or PrepareEdit then refills every control before each showing, with FillRecorders
 * asking for the burner list afresh. The kind and destination button groups use the stored kind
 * numbers as button ids, so reading a task, showing the schedule controls and TaskFromFields all
 * work on the same ids. Submit checks the fields, asks about a once moment already past, builds
 * the task from the fields and writes it through the controller's store as an add or a replace. It
 * then clears the task's last run failure, reloads the list and closes.
 */
#include "ui/task_editor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/main_controller.h"
#include "store/crypt_mem_ini_file.h"
#include "ui/dialog_header.h"
#include "ui/app_icons.h"
#include "ui/mask_dialog.h"
#include "ui/task_name_rules.h"

namespace {

const QString Title = QStringLiteral("Arkwell");
const QString DateFormat = QStringLiteral("dd.MM.yyyy");
const QString TimeFormat = QStringLiteral("HH:mm:ss");
const QString AllFilesMask = QStringLiteral("*.*");
// The mask column of a single file entry; folders get a real mask, "*.*" until the mask dialog
// changes it.
const QString FileEntryMask = QStringLiteral("-");
// Indexed by the kind id; ShowKindControls reads it with value(), so an id outside 0..3 shows an
// empty prompt.
const QStringList KindPrompts = {QStringLiteral("Укажите дату и время выполнения задания"),
                                 QStringLiteral("Укажите время выполнения задания"),
                                 QStringLiteral("Укажите день недели и время"),
                                 QStringLiteral("Укажите день месяца и время")};
// Monday first: the combo index plus one is the stored EveryWeek, so Monday is stored as 1 and
// Sunday as 7.
const QStringList Weekdays = {QStringLiteral("Понедельник"), QStringLiteral("Вторник"),
                              QStringLiteral("Среда"),       QStringLiteral("Четверг"),
                              QStringLiteral("Пятница"),     QStringLiteral("Суббота"),
                              QStringLiteral("Воскресенье")};
// The index is the stored Level; PrepareEdit refuses a task whose level is outside these four.
const QStringList Levels = {QStringLiteral("Обычный"), QStringLiteral("Нормальный"),
                            QStringLiteral("Быстрый"), QStringLiteral("Максимальный")};
// BuildDestinationGroup takes each name's position as its button id, and ToFolder and ToDisc are
// compared against those ids.
const QStringList DestinationNames = {QStringLiteral("HDD/USB/FLASH"), QStringLiteral("CD/DVD"),
                                      QStringLiteral("FTP")};
enum { PathColumn, MaskColumn };
// Why the version options are greyed out for a disc or a server.
const QString VersionOptionsHint = QStringLiteral(
    "Только для сохранения в папку (HDD/USB/FLASH): на диск и на сервер архив каждый раз "
    "записывается целиком");

// The button groups' ids are the stored numbers of the kinds.
constexpr int KindOnce = StoredNumber(TScheduleKind::Once);
// BuildKindGroup loops from KindOnce to KindMonthly and uses each value as an index into its four
// object names, so the loop needs these ids to run one after another from 0.
constexpr int KindDaily = StoredNumber(TScheduleKind::Daily);
constexpr int KindWeekly = StoredNumber(TScheduleKind::Weekly);
constexpr int KindMonthly = StoredNumber(TScheduleKind::Monthly);
constexpr int ToFolder = StoredNumber(TDestinationKind::Folder);
constexpr int ToDisc = StoredNumber(TDestinationKind::Disc);

// The date a stored value shorter than a full date stands for.
const QDate EmptyDate(1899, 12, 30);

// A stored date: day, month and year at their places in "dd.MM.yyyy".
bool ReadStoredDate(const QString& text, QDate& date) {
  // A short value counts as readable: an empty stored date opens the editor at EmptyDate instead
  // of refusing the task.
  if (text.size() < 10) {
    date = EmptyDate;
    return true;
  }
  bool dayOk = false, monthOk = false, yearOk = false;
  // Fixed positions, separators unchecked: "07.03.2025" gives day 7, month 3, year 2025.
  const int day = text.mid(0, 2).toInt(&dayOk);
  const int month = text.mid(3, 2).toInt(&monthOk);
  const int year = text.mid(6, 4).toInt(&yearOk);
  // An impossible day such as 31.02 gives an invalid date, so false.
  date = QDate(year, month, day);
  return dayOk && monthOk && yearOk && date.isValid();
}

// A stored time of day, with or without seconds.
bool ReadStoredTime(const QString& text, QTime& time) {
  const QString trimmed = text.trimmed();
  // "H" takes one or two digits, so "9:05:00" and "09:05" both read; a value without seconds falls
  // back to the second format.
  time = QTime::fromString(trimmed, QStringLiteral("H:mm:ss"));
  if (!time.isValid()) time = QTime::fromString(trimmed, QStringLiteral("H:mm"));
  return time.isValid();
}

// A folder the chooser gave, or "" for nothing to add: the root of a file
// system would put a whole disk into the task.
QString AcceptableFolder(const QString& chosen) {
  if (chosen.isEmpty()) return QString();
  QString path = chosen;
  // A bare drive such as "C:" gets its separator so the root tests below see it as the drive's
  // root.
  if (path.size() == 2 && path[1] == QLatin1Char(':')) path += QLatin1Char('\\');
  if (QFileInfo(path).isRoot() || QDir(QDir::cleanPath(path)).isRoot()) return QString();
  // Drive forms of up to three characters ("C:", "C:\") are refused whatever the root tests said.
  if (path.size() <= 3 && path.size() >= 2 && path[1] == QLatin1Char(':')) return QString();
  // The path is returned cleaned, so without a trailing separator, and in the platform's
  // separators.
  return QDir::toNativeSeparators(QDir::cleanPath(path));
}

QGroupBox* NewGroup(const QString& title, QWidget* parent) {
  auto* group = new QGroupBox(title, parent);
  QFont font = group->font();
  font.setBold(true);
  group->setFont(font);
  return group;
}

// Children of a bold group box get the normal font back.
void UseNormalFont(QWidget* widget) {
  QFont font = widget->font();
  font.setBold(false);
  widget->setFont(font);
}

template <typename Layout>
Layout* CompactLayout(QWidget* owner) {
  auto* layout = new Layout(owner);
  layout->setContentsMargins(8, 2, 8, 4);
  layout->setSpacing(6);
  return layout;
}

}  // namespace

// The size is fixed; each group below keeps its own height and only the entry list grows.
TForm2::TForm2(TMainController& controller, TDialogPrompts prompts, QWidget* parent)
    : QDialog(parent), Controller(controller), Prompts(std::move(prompts)) {
  setWindowTitle(Title);
  setFixedSize(481, 575);
  // One mask dialog, parented to the editor, is reused by every AddFolder.
  MaskDialog = new TForm3(this);

  Header = new TDialogHeader(this);
  AddButton = new QPushButton(QStringLiteral("Добавить задание"), this);
  SaveButton = new QPushButton(QStringLiteral("Сохранить изменения"), this);
  AddButton->setObjectName(QStringLiteral("AddButton"));
  SaveButton->setObjectName(QStringLiteral("SaveButton"));
  // Both buttons run Submit, which tells adding from saving by Editing; autoDefault is off so
  // Enter goes to the default button each Prepare call sets.
  for (QPushButton* button : {AddButton, SaveButton}) {
    button->setAutoDefault(false);
    button->setMinimumWidth(150);
    connect(button, &QPushButton::clicked, this, &TForm2::Submit);
  }

  auto* body = new QVBoxLayout;
  body->setContentsMargins(8, 4, 8, 8);
  body->setSpacing(2);
  body->addWidget(BuildNameGroup());
  body->addWidget(BuildKindGroup());
  body->addWidget(BuildScheduleGroup());
  // Stretch 1: the entry list takes whatever height the other groups leave.
  body->addWidget(BuildEntriesGroup(), 1);
  body->addWidget(BuildArchiveGroup());
  body->addWidget(BuildDestinationGroup());
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch(1);
  // Both buttons sit at the same place; the mode shows one of them.
  buttonRow->addWidget(AddButton);
  buttonRow->addWidget(SaveButton);
  body->addLayout(buttonRow);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Header);
  layout->addLayout(body, 1);
}

QWidget* TForm2::BuildNameGroup() {
  auto* group = NewGroup(QStringLiteral("Имя задания"), this);
  NameField = new QLineEdit(group);
  NameField->setObjectName(QStringLiteral("TaskNameField"));
  UseNormalFont(NameField);
  CompactLayout<QHBoxLayout>(group)->addWidget(NameField);
  return group;
}

QWidget* TForm2::BuildKindGroup() {
  static const QStringList objectNames = {QStringLiteral("KindOnce"), QStringLiteral("KindDaily"),
                                          QStringLiteral("KindWeekly"),
                                          QStringLiteral("KindMonthly")};
  auto* group = NewGroup(QStringLiteral("Выполнять резервное копирование"), this);
  auto* layout = CompactLayout<QHBoxLayout>(group);
  Kinds = new QButtonGroup(this);
  // Each kind's id is its stored number and its label comes from KindWord.
  for (int kind = KindOnce; kind <= KindMonthly; ++kind) {
    auto* button = new QRadioButton(KindWord(kind), group);
    button->setObjectName(objectNames[kind]);
    UseNormalFont(button);
    Kinds->addButton(button, kind);
    layout->addWidget(button);
  }
  layout->addStretch(1);
  // idClicked comes only from clicks, not from setChecked, so filling the editor never runs
  // OnKindClicked's resets.
  connect(Kinds, &QButtonGroup::idClicked, this, &TForm2::OnKindClicked);
  return group;
}

QWidget* TForm2::BuildScheduleGroup() {
  auto* group = NewGroup(QStringLiteral("Дата и время"), this);
  SchedulePrompt = new QLabel(group);
  SchedulePrompt->setObjectName(QStringLiteral("SchedulePrompt"));
  DateField = new QDateEdit(group);
  DateField->setObjectName(QStringLiteral("DateField"));
  DateField->setDisplayFormat(DateFormat);
  DateField->setCalendarPopup(true);
  // EmptyDate must be reachable, or a task stored without a date could not show it.
  DateField->setMinimumDate(EmptyDate);
  WeekdayList = new QComboBox(group);
  WeekdayList->setObjectName(QStringLiteral("WeekdayList"));
  WeekdayList->addItems(Weekdays);
  MonthDayList = new QComboBox(group);
  MonthDayList->setObjectName(QStringLiteral("MonthDayList"));
  // Day 1 at index 0: the stored EveryMonth is the index plus one.
  for (int day = 1; day <= 31; ++day) MonthDayList->addItem(QString::number(day));
  TimeField = new QTimeEdit(group);
  TimeField->setObjectName(QStringLiteral("TimeField"));
  TimeField->setDisplayFormat(TimeFormat);

  for (QWidget* w : std::initializer_list<QWidget*>{SchedulePrompt, DateField, WeekdayList,
                                                     MonthDayList, TimeField})
    UseNormalFont(w);
  // The prompt has a line of its own: the longest one and a date picker do
  // not fit side by side in the editor's width.
  auto* pickers = new QHBoxLayout;
  pickers->setSpacing(6);
  pickers->addWidget(DateField);
  pickers->addWidget(WeekdayList);
  pickers->addWidget(MonthDayList);
  pickers->addWidget(TimeField);
  pickers->addStretch(1);
  auto* layout = CompactLayout<QVBoxLayout>(group);
  layout->setSpacing(3);
  layout->addWidget(SchedulePrompt);
  layout->addLayout(pickers);
  return group;
}

QWidget* TForm2::BuildEntriesGroup() {
  auto* group = NewGroup(QStringLiteral("Файлы задания"), this);
  Entries = new QTreeWidget(group);
  Entries->setObjectName(QStringLiteral("EntryList"));
  Entries->setColumnCount(2);
  Entries->setHeaderLabels({QStringLiteral("Путь"), QStringLiteral("Маски файлов")});
  Entries->setColumnWidth(PathColumn, 250);
  Entries->setColumnWidth(MaskColumn, 191);
  Entries->setRootIsDecorated(false);
  Entries->setUniformRowHeights(true);
  // Several rows can be selected so one Remove deletes them all.
  Entries->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Entries->setTextElideMode(Qt::ElideMiddle);
  Entries->header()->setStretchLastSection(true);
  UseNormalFont(Entries);

  auto* addFolder = new QPushButton(QStringLiteral("Добавить папку"), group);
  auto* addFiles = new QPushButton(QStringLiteral("Добавить файлы"), group);
  auto* remove = new QPushButton(QStringLiteral("Удалить"), group);
  addFolder->setObjectName(QStringLiteral("AddFolderButton"));
  addFiles->setObjectName(QStringLiteral("AddFilesButton"));
  remove->setObjectName(QStringLiteral("RemoveButton"));
  addFolder->setIcon(AppIcon(TAppIcon::Folder));
  addFiles->setIcon(AppIcon(TAppIcon::File));
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  for (QPushButton* button : {addFolder, addFiles, remove}) {
    UseNormalFont(button);
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  connect(addFolder, &QPushButton::clicked, this, &TForm2::AddFolder);
  connect(addFiles, &QPushButton::clicked, this, &TForm2::AddFiles);
  connect(remove, &QPushButton::clicked, this, &TForm2::RemoveSelectedEntries);

  auto* layout = CompactLayout<QVBoxLayout>(group);
  layout->addWidget(Entries, 1);
  layout->addLayout(buttons);
  return group;
}

QWidget* TForm2::BuildArchiveGroup() {
  auto* group = NewGroup(QStringLiteral("Параметры архивации"), this);
  auto* levelLabel = new QLabel(QStringLiteral("Уровень сжатия:"), group);
  LevelList = new QComboBox(group);
  LevelList->setObjectName(QStringLiteral("LevelList"));
  LevelList->addItems(Levels);
  levelLabel->setBuddy(LevelList);
  auto* passwordLabel = new QLabel(QStringLiteral("Пароль на архив:"), group);
  PasswordField = new QLineEdit(group);
  PasswordField->setObjectName(QStringLiteral("PasswordField"));
  PasswordField->setEchoMode(QLineEdit::Password);
  passwordLabel->setBuddy(PasswordField);
  auto* encryptionLabel = new QLabel(QStringLiteral("Шифрование:"), group);
  EncryptionList = new QComboBox(group);
  EncryptionList->setObjectName(QStringLiteral("EncryptionList"));
  // Index 0 is AES-256 and 1 is ZIP 2.0; PrepareEdit and TaskFromFields both rely on this order.
  EncryptionList->addItems({QStringLiteral("AES-256 (рекомендуется)"), QStringLiteral("ZIP 2.0 (совместимое)")});
  encryptionLabel->setBuddy(EncryptionList);

  IncrementalBox = new QCheckBox(QStringLiteral("Только изменённые файлы"), group);
  IncrementalBox->setObjectName(QStringLiteral("IncrementalBox"));
  auto* keepLabel = KeepVersionsLabel = new QLabel(QStringLiteral("Хранить прежние версии (дней):"), group);
  keepLabel->setObjectName(QStringLiteral("KeepVersionsLabel"));
  KeepVersionsBox = new QSpinBox(group);
  KeepVersionsBox->setObjectName(QStringLiteral("KeepVersionsBox"));
  // A stored value above the maximum is clamped by the spin box when PrepareEdit sets it.
  KeepVersionsBox->setRange(0, MaxKeepVersionsDays);
  keepLabel->setBuddy(KeepVersionsBox);

  // The level and the password as they always were, the cipher under them
  // across the group, then what a run keeps, one option a row: the dialog's
  // width holds no two of them side by side.
  auto* layout = CompactLayout<QGridLayout>(group);
  for (QWidget* w : std::initializer_list<QWidget*>{levelLabel, LevelList, passwordLabel, PasswordField,
                                                     encryptionLabel, EncryptionList, IncrementalBox, keepLabel,
                                                     KeepVersionsBox})
    UseNormalFont(w);
  layout->setVerticalSpacing(2);
  layout->addWidget(levelLabel, 0, 0);
  layout->addWidget(LevelList, 0, 1);
  layout->addWidget(passwordLabel, 0, 2);
  layout->addWidget(PasswordField, 0, 3);
  layout->addWidget(encryptionLabel, 1, 0);
  layout->addWidget(EncryptionList, 1, 1, 1, 3);
  layout->addWidget(IncrementalBox, 2, 0, 1, 4);
  auto* keeping = new QHBoxLayout;
  keeping->setSpacing(6);
  keeping->addWidget(keepLabel);
  keeping->addWidget(KeepVersionsBox);
  keeping->addStretch(1);
  layout->addLayout(keeping, 3, 0, 1, 4);
  layout->setColumnStretch(3, 1);
  return group;
}

QWidget* TForm2::BuildDestinationGroup() {
  static const QStringList objectNames = {QStringLiteral("DestFolder"), QStringLiteral("DestDisc"),
                                          QStringLiteral("DestFtp")};
  auto* group = NewGroup(QStringLiteral("Куда сохранять резервные копии"), this);
  auto* layout = CompactLayout<QVBoxLayout>(group);
  auto* kinds = new QHBoxLayout;
  Destinations = new QButtonGroup(this);
  // The button id is the name's position: 0 folder, 1 disc, 2 FTP.
  for (int i = 0; i < DestinationNames.size(); ++i) {
    auto* button = new QRadioButton(DestinationNames[i], group);
    button->setObjectName(objectNames[i]);
    UseNormalFont(button);
    Destinations->addButton(button, i);
    kinds->addWidget(button);
  }
  kinds->addStretch(1);

  FolderField = new QLineEdit(group);
  FolderField->setObjectName(QStringLiteral("FolderField"));
  auto* chooseFolder = new QPushButton(QStringLiteral("..."), group);
  chooseFolder->setObjectName(QStringLiteral("ChooseFolderButton"));
  chooseFolder->setAutoDefault(false);
  chooseFolder->setFixedWidth(32);
  RecorderList = new QComboBox(group);
  RecorderList->setObjectName(QStringLiteral("RecorderList"));
  for (QWidget* w : std::initializer_list<QWidget*>{FolderField, chooseFolder, RecorderList})
    UseNormalFont(w);
  connect(chooseFolder, &QPushButton::clicked, this, &TForm2::ChooseDestinationFolder);
  // idToggled also fires for setChecked, so changes made while filling update the options; the
  // unchecked half of a switch is ignored.
  connect(Destinations, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked) ShowVersionOptionsFor(id);
  });

  auto* where = new QHBoxLayout;
  where->setSpacing(4);
  where->addWidget(FolderField, 1);
  where->addWidget(chooseFolder);
  layout->setSpacing(3);
  layout->addLayout(kinds);
  layout->addLayout(where);
  layout->addWidget(RecorderList);
  return group;
}

void TForm2::ShowVersionOptionsFor(int destination) {
  // Only the folder destination enables the incremental and keep-versions options; the others grey
  // them out with the hint as tooltip.
  const bool folder = destination == ToFolder;
  for (QWidget* w : std::initializer_list<QWidget*>{IncrementalBox, KeepVersionsLabel, KeepVersionsBox}) {
    w->setEnabled(folder);
    w->setToolTip(folder ? QString() : VersionOptionsHint);
  }
}

void TForm2::FillRecorders() {
  RecorderList->clear();
  // Asked afresh at every opening: the burner's list is the one indices refer to.
  IBackupRunner* runner = Controller.BackupRunner();
  const QStringList names = runner != nullptr ? runner->RecorderNames() : QStringList();
  // An empty answer, or no runner, keeps the last list the controller held, so the indices stored
  // in tasks keep meaning something.
  if (!names.isEmpty()) Controller.Recorders = names;
  RecorderList->addItems(Controller.Recorders);
}

void TForm2::PrepareCreate() {
  Editing = false;
  Header->SetHeading(QStringLiteral("Создать новое задание"));
  Header->SetPicture(TAppIcon::NewTask);
  AddButton->show();
  SaveButton->hide();
  AddButton->setDefault(true);
  NameField->setReadOnly(false);
  NameField->setText(QStringLiteral("Новое задание"));

  // The controller's clock gives the default date and time of a new once task.
  const QDateTime now = Controller.Clock().Now();
  Kinds->button(KindOnce)->setChecked(true);
  DateField->setDate(now.date());
  TimeField->setTime(now.time());
  WeekdayList->setCurrentIndex(0);
  MonthDayList->setCurrentIndex(0);
  LevelList->setCurrentIndex(0);
  Destinations->button(ToFolder)->setChecked(true);
  FolderField->clear();
  PasswordField->clear();
  EncryptionList->setCurrentIndex(0);
  IncrementalBox->setChecked(NewTaskIncremental);
  KeepVersionsBox->setValue(NewTaskKeepVersionsDays);
  // Called directly: when the folder button was already checked, setChecked emits no idToggled.
  ShowVersionOptionsFor(ToFolder);
  Entries->clear();

  FillRecorders();
  // The first burner when there is one, otherwise no selection.
  RecorderList->setCurrentIndex(RecorderList->count() > 0 ? 0 : -1);
  // setChecked emits no idClicked, so the once controls are shown here.
  ShowKindControls(KindOnce);
  NameField->setFocus();
  NameField->selectAll();
}

bool TForm2::PrepareEdit(const QString& taskName) {
  // Filled first so that the stored burner index is checked against the current count.
  FillRecorders();
  TBackupTask task;
  QString sealedProblem;
  try {
    // Any failure to read leaves the fields as they were, apart from the burner list, and the
    // caller gets false.
    task = Controller.Store().ReadTask(taskName, sealedProblem);
  } catch (const std::exception&) {
    return false;
  }
  // A task is refused here, before any control changes, when its ScheduleKind() or Destination()
  // is empty or false.
  if (!task.ScheduleKind() || !task.Destination()) return false;
  if (task.Level < 0 || task.Level >= Levels.size()) return false;

  QDate date = EmptyDate;
  QTime time;
  // Only the chosen kind's own fields are read: a daily task needs only a readable EveryDay, a
  // once task a date and a time.
  bool readable = true;
  switch (task.Type) {
    case KindOnce:
      readable = ReadStoredDate(task.Date, date) && ReadStoredTime(task.Time, time);
      break;
    case KindDaily:
      readable = ReadStoredTime(task.EveryDay, time);
      break;
    case KindWeekly:
      readable = ReadStoredTime(task.TimeWeek, time);
      break;
    case KindMonthly:
      readable = ReadStoredTime(task.TimeMonth, time);
      break;
  }
  if (!readable) return false;

  Editing = true;
  Header->SetHeading(QStringLiteral("Редактирование задания"));
  Header->SetPicture(TAppIcon::EditTask);
  SaveButton->show();
  AddButton->hide();
  SaveButton->setDefault(true);
  NameField->setText(taskName);
  NameField->setReadOnly(true);

  Kinds->button(task.Type)->setChecked(true);
  Destinations->button(task.TypeOutput)->setChecked(true);
  // A stored index the current list lacks selects nothing: stored 2 with two burners gives -1.
  RecorderList->setCurrentIndex(task.PrivodName >= 0 && task.PrivodName < RecorderList->count()
                                    ? task.PrivodName
                                    : -1);
  LevelList->setCurrentIndex(task.Level);
  // An absent key is what the task did before the options existed.
  IncrementalBox->setChecked(task.Incremental.value_or(false));
  // No key means no versions are kept, 0 days.
  KeepVersionsBox->setValue(task.KeepVersions.value_or(0));
  // Called directly for the same reason as in PrepareCreate: a button already checked emits no
  // toggle.
  ShowVersionOptionsFor(task.TypeOutput);
  DateField->setDate(date);
  TimeField->setTime(time);
  // Stored 3 selects index 2, Wednesday; any other kind or a value outside 1..7 selects Monday.
  WeekdayList->setCurrentIndex(
      task.Type == KindWeekly && task.EveryWeek >= 1 && task.EveryWeek <= 7 ? task.EveryWeek - 1
                                                                            : 0);
  MonthDayList->setCurrentIndex(task.Type == KindMonthly && task.EveryMonth >= 1 &&
                                        task.EveryMonth <= 31
                                    ? task.EveryMonth - 1
                                    : 0);
  ShowKindControls(task.Type);

  Entries->clear();
  for (qsizetype i = 0; i < task.Files.size(); ++i) {
    const QString& path = task.Files[i];
    // When Masks is shorter than Files the extra entries get an empty mask; IsFileEntry on the
    // path chooses the icon.
    AppendEntry(path, i < task.Masks.size() ? task.Masks[i] : QString(), !IsFileEntry(path));
  }
  PasswordField->setText(task.Password);
  // A task without a password has no archive entries to stay compatible
  // with: a password given now gets the recommended cipher.
  const bool hadPassword = !task.Password.isEmpty() || !task.SealedPassword.isEmpty();
  // A stored ZIP 2.0 task with a password shows index 1; a task without a password shows AES-256
  // whatever it stored.
  EncryptionList->setCurrentIndex(task.Encryption == EncryptionAes256 || !hadPassword ? 0 : 1);
  FolderField->setText(task.OutPutDir);
  // The password field stays empty; saving with a new password seals that
  // one, saving with the field left empty keeps the stored one.
  KeptSealedPassword = task.SealedPassword;
  // The editor still opens; only the warning tells the user the sealed password could not be
  // opened.
  if (!sealedProblem.isEmpty()) {
    Prompts.Warning(this, Title,
                    QStringLiteral("Сохранённый пароль архива не удаётся прочитать: ") +
                        sealedProblem +
                        QStringLiteral(
                            ".\nВведите пароль заново. Если оставить поле пустым, сохранённый "
                            "пароль останется без изменений."));
  }
  return true;
}

void TForm2::ShowKindControls(int kind) {
  // Only the date, weekday and month-day pickers change visibility; the time field stays shown for
  // every kind.
  SchedulePrompt->setText(KindPrompts.value(kind));
  DateField->setVisible(kind == KindOnce);
  WeekdayList->setVisible(kind == KindWeekly);
  MonthDayList->setVisible(kind == KindMonthly);
}

void TForm2::OnKindClicked(int kind) {
  ShowKindControls(kind);
  // A user's switch of kind starts the weekday at Monday and the month day at 1.
  if (kind == KindDaily || kind == KindWeekly) WeekdayList->setCurrentIndex(0);
  if (kind == KindMonthly) MonthDayList->setCurrentIndex(0);
}

void TForm2::AppendEntry(const QString& path, const QString& mask, bool isFolder) {
  // The tree owns the new item, which goes to the end of the list.
  auto* item = new QTreeWidgetItem(Entries, {path, mask});
  item->setIcon(PathColumn, AppIcon(isFolder ? TAppIcon::Folder : TAppIcon::File));
  item->setToolTip(PathColumn, path);
}

void TForm2::AddFolder() {
  // A cancelled chooser or a file system root gives "" and adds nothing.
  const QString folder = AcceptableFolder(Prompts.ChooseFolder(this, QStringLiteral("Выберите папку..."), QString()));
  if (folder.isEmpty()) return;
  // The row is added with "*.*" first, so cancelling the mask dialog keeps the folder with every
  // file.
  AppendEntry(folder, AllFilesMask, true);
  MaskDialog->Prepare(folder);
  if (MaskDialog->exec() != QDialog::Accepted) return;
  // The modal mask dialog leaves the list as it was, so the last row is the folder just added.
  QTreeWidgetItem* last = Entries->topLevelItem(Entries->topLevelItemCount() - 1);
  if (last) last->setText(MaskColumn, MaskDialog->MaskText());
}

void TForm2::AddFiles() {
  // Every file, with or without an extension (the desktop's "*.*").
  const QStringList files = Prompts.ChooseFiles(this, QStringLiteral("Добавить файлы"),
                                                QStringLiteral("All Files (*)"), QString());
  // Each file becomes its own row with the file mask.
  for (const QString& file : files) AppendEntry(QDir::toNativeSeparators(file), FileEntryMask, false);
}

void TForm2::RemoveSelectedEntries() {
  const QList<QTreeWidgetItem*> selected = Entries->selectedItems();
  // Deleting an item removes it from the tree.
  for (QTreeWidgetItem* item : selected) delete item;
}

void TForm2::ChooseDestinationFolder() {
  const QString folder = Prompts.ChooseFolder(
      this, QStringLiteral("Выберите папку на локальном компьютере или в сети"), FolderField->text());
  // A cancelled chooser keeps what the field held.
  if (!folder.isEmpty()) FolderField->setText(QDir::toNativeSeparators(folder));
}

// Checks run in order and only the first failure is shown: name, entries, folder, then duplicate
// name.
bool TForm2::FieldsAreValid() {
  const QString name = NameField->text();
  QString problem;
  if (name.isEmpty())
    problem = QStringLiteral("Введите имя задания!");
  else if (!Editing)
    problem = RefusedTaskNameMessage(name);
  if (problem.isEmpty() && Entries->topLevelItemCount() == 0)
    problem = QStringLiteral("Добавьте файлы задания!");
  if (problem.isEmpty() && Destinations->checkedId() == ToFolder && FolderField->text().isEmpty())
    problem = QStringLiteral("Выберите папку для сохранения резервных копий!");
  if (problem.isEmpty() && !Editing) {
    // Case-insensitive: "Backup" is refused when "backup" exists.
    for (const TTaskRow& row : Controller.TaskRows) {
      if (row.Name().compare(name, Qt::CaseInsensitive) == 0) {
        problem = QStringLiteral("Задание с таким именем уже существует!");
        break;
      }
    }
  }
  if (problem.isEmpty()) return true;
  Prompts.Warning(this, Title, problem);
  return false;
}

bool TForm2::OnceMomentAccepted() {
  if (Kinds->checkedId() != KindOnce) return true;
  // The scheduler compares whole seconds; a moment of this very second still comes.
  const QDateTime now = Controller.Clock().Now();
  // Milliseconds are dropped: at 12:00:30.700 a moment of 12:00:30 is still accepted.
  const QDateTime thisSecond(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
  if (QDateTime(DateField->date(), TimeField->time()) >= thisSecond) return true;
  return Prompts.Question(this, Title,
                          QStringLiteral("Это время уже прошло: задание не выполнится. Сохранить?"));
}

TBackupTask TForm2::TaskFromFields() const {
  TBackupTask task;
  task.Name = NameField->text();
  task.Type = Kinds->checkedId();
  task.Level = LevelList->currentIndex();
  task.Password = PasswordField->text();
  task.SealedPassword = KeptSealedPassword;
  // Without a password nothing is encrypted: such a task is stored as it
  // always was, with no cipher key.
  const bool hasPassword = !task.Password.isEmpty() || !task.SealedPassword.isEmpty();
  // Index 0 with a password gives AES-256; index 1 or no password at all gives ZIP 2.0.
  task.Encryption = hasPassword && EncryptionList->currentIndex() == 0 ? EncryptionAes256 : EncryptionZip20;
  // One time string, written into whichever field the kind uses; the other kinds' fields stay at
  // their defaults.
  const QString time = TimeField->time().toString(TimeFormat);
  switch (task.Type) {
    case KindOnce:
      task.Date = DateField->date().toString(DateFormat);
      task.Time = time;
      break;
    case KindDaily:
      task.EveryDay = time;
      break;
    case KindWeekly:
      // Monday, index 0, is stored as 1.
      task.EveryWeek = WeekdayList->currentIndex() + 1;
      task.TimeWeek = time;
      break;
    case KindMonthly:
      task.EveryMonth = MonthDayList->currentIndex() + 1;
      task.TimeMonth = time;
      break;
  }
  task.TypeOutput = Destinations->checkedId();
  task.OutPutDir = FolderField->text();
  // The burner index is kept only for a disc destination; -1 otherwise.
  task.PrivodName = task.TypeOutput == ToDisc ? RecorderList->currentIndex() : -1;
  // Both options are stored for every destination, even when greyed out.
  task.Incremental = IncrementalBox->isChecked();
  task.KeepVersions = KeepVersionsBox->value();
  // Row order is kept, so Files[i] and Masks[i] stay paired.
  for (int i = 0; i < Entries->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = Entries->topLevelItem(i);
    task.Files.append(item->text(PathColumn));
    task.Masks.append(item->text(MaskColumn));
  }
  return task;
}

void TForm2::Submit() {
  // Validation comes first so the past-moment question is asked only of a task that could be
  // saved.
  if (!FieldsAreValid()) return;
  if (!OnceMomentAccepted()) return;
  const TBackupTask task = TaskFromFields();
  try {
    const TTaskStore store = Controller.Store();
    // Editing chooses replace over add; a store failure is shown and the dialog stays open with
    // its fields.
    if (Editing)
      store.ReplaceTask(task);
    else
      store.AddTask(task);
  } catch (const std::exception& failure) {
    Prompts.Error(this, Title, QString::fromUtf8(failure.what()));
    return;
  }
  // An edited task starts afresh: a failure of its last run no longer shows.
  Controller.ForgetRunFailure(task.Name);
  // The reload shows the new or changed task; accept then closes the dialog.
  Controller.ReloadTaskList();
  accept();
}
