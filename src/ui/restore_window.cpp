/*
 * Runs a modeless window for restoring files from a backup archive. A task's archive is found
 * through IRestoreService in a folder, on a disc or on a server, or any ZIP file is opened by
 * hand. The archive is listed into a tree that can be filtered and switched to an earlier state,
 * and the checked files go to the service with a target and an overwrite rule. Downloads and
 * restores report back through callbacks holding a QPointer to the window; fetch callbacks also
 * carry the Generation they began under, so answers for a forgotten archive are dropped. The
 * Restoring and Fetching flags decide in UpdateButtons which controls respond, and ForgetArchive
 * drops the shown archive and discards any downloaded copy.
 */
#include "ui/restore_window.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/main_controller.h"
#include "ui/app_icons.h"
#include "ui/archive_tree.h"
#include "ui/size_text.h"

namespace {

const QString WindowTitle = QStringLiteral("Восстановление файлов");
// Typing restarts a single-shot timer, so the tree is filtered once, 200 ms after the last
// keystroke.
constexpr int FindDelayMs = 200;
// The bar counts in thousandths: byte counts do not fit its int.
constexpr int ProgressSteps = 1000;

// Maps a byte count to the bar's 0..1000 range. For example, 750 of 3000 bytes gives 250. A zero
// or negative total gives 0, and a done count beyond the total is clamped to 1000.
int Steps(qint64 done, qint64 total) {
  if (total <= 0) return 0;
  return int(std::min<qint64>(ProgressSteps, done * ProgressSteps / total));
}

// Cancelling the dialog returns an empty string, the same as an empty password.
QString SystemPassword(QWidget* parent) {
  bool ok = false;
  const QString password = QInputDialog::getText(parent, QStringLiteral("Пароль архива"),
                                                 QStringLiteral("Файлы архива зашифрованы. Введите пароль:"),
                                                 QLineEdit::Password, QString(), &ok);
  return ok ? password : QString();
}

TOverwriteReply SystemOverwriteQuestion(QWidget* parent, const QString& path) {
  QMessageBox box(QMessageBox::Question, WindowTitle,
                  QStringLiteral("Файл \"") + path + QStringLiteral("\" уже есть. Заменить его файлом из архива?"),
                  QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll, parent);
  // Enter keeps the existing file, and Escape answers No to all.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::NoToAll);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return TOverwriteReply::Yes;
    case QMessageBox::YesToAll:
      return TOverwriteReply::YesToAll;
    case QMessageBox::No:
      return TOverwriteReply::No;
    // Any other result, such as closing the box, counts as No to all.
    default:
      return TOverwriteReply::NoToAll;
  }
}

}  // namespace

TRestoreWindow::TRestoreWindow(TMainController& controller, IRestoreService& service, TDialogPrompts prompts,
                               QWidget* parent)
    : QDialog(parent), Controller(controller), Service(service), Prompts(std::move(prompts)) {
  setObjectName(QStringLiteral("restoreWindow"));
  setWindowTitle(WindowTitle);
  setWindowIcon(AppIcon(TAppIcon::Restore));
  setModal(false);
  // Both questions are held as replaceable function members, and the restore callbacks check them
  // for emptiness before calling.
  AskPassword = SystemPassword;
  AskOverwrite = SystemOverwriteQuestion;
  BuildLayout();
  resize(640, 560);
}

// The service may be gone by now (the program ends): it removes the copies
// it fetched itself.
TRestoreWindow::~TRestoreWindow() = default;

void TRestoreWindow::BuildLayout() {
  // Gives a widget an object name and returns it, so each control can be found by name.
  const auto named = [](QWidget* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
  };
  TaskChoice = new QComboBox(this);
  named(TaskChoice, "taskChoice");
  OpenArchiveButton = new QPushButton(QStringLiteral("Открыть архив..."), this);
  named(OpenArchiveButton, "openArchiveButton");
  auto* source = new QHBoxLayout;
  source->addWidget(new QLabel(QStringLiteral("Задание:"), this));
  source->addWidget(TaskChoice, 1);
  source->addWidget(OpenArchiveButton);

  Status = new QLabel(this);
  named(Status, "archiveStatus");
  Status->setWordWrap(true);
  Status->setTextInteractionFlags(Qt::TextSelectableByMouse);

  // Empty until the archive keeps earlier states of its files: then the
  // choice of the state the tree shows goes here, above the tree.
  StateRow = new QHBoxLayout;
  StateRow->setObjectName(QStringLiteral("stateRow"));
  StateLabel = new QLabel(QStringLiteral("Состояние на:"), this);
  StateChoice = new QComboBox(this);
  named(StateChoice, "stateChoice");
  StateRow->addWidget(StateLabel);
  StateRow->addWidget(StateChoice, 1);
  StateLabel->setVisible(false);
  StateChoice->setVisible(false);

  FindField = new QLineEdit(this);
  named(FindField, "findField");
  FindField->setClearButtonEnabled(true);
  auto* find = new QHBoxLayout;
  find->addWidget(new QLabel(QStringLiteral("Найти:"), this));
  find->addWidget(FindField, 1);
  FindDelay = new QTimer(this);
  FindDelay->setSingleShot(true);
  FindDelay->setInterval(FindDelayMs);

  Tree = new TArchiveTree(this);
  named(Tree, "archiveTree");
  CheckedTotals = new QLabel(this);
  named(CheckedTotals, "checkedTotals");

  ToOriginal = new QRadioButton(QStringLiteral("В исходные папки"), this);
  named(ToOriginal, "toOriginalFolders");
  ToFolder = new QRadioButton(QStringLiteral("В папку:"), this);
  named(ToFolder, "toFolder");
  ToOriginal->setChecked(true);
  // The group keeps the two targets exclusive, so the folder field's state follows ToFolder alone.
  auto* targets = new QButtonGroup(this);
  targets->addButton(ToOriginal);
  targets->addButton(ToFolder);
  FolderField = new QLineEdit(this);
  named(FolderField, "folderField");
  BrowseButton = new QPushButton(QStringLiteral("Обзор..."), this);
  named(BrowseButton, "browseButton");
  OverwriteChoice = new QComboBox(this);
  named(OverwriteChoice, "overwriteChoice");
  // In the order of TRestoreOverwrite.
  OverwriteChoice->addItems({QStringLiteral("Не заменять"), QStringLiteral("Заменять, если в архиве новее"),
                             QStringLiteral("Заменять всегда"), QStringLiteral("Спрашивать")});
  auto* options = new QGridLayout;
  options->addWidget(new QLabel(QStringLiteral("Куда:"), this), 0, 0);
  options->addWidget(ToOriginal, 0, 1, 1, 3);
  options->addWidget(ToFolder, 1, 1);
  options->addWidget(FolderField, 1, 2);
  options->addWidget(BrowseButton, 1, 3);
  options->addWidget(new QLabel(QStringLiteral("Если файл уже есть:"), this), 2, 0);
  options->addWidget(OverwriteChoice, 2, 1, 1, 3);
  options->setColumnStretch(2, 1);

  Lines = new QPlainTextEdit(this);
  named(Lines, "restoreLines");
  Lines->setReadOnly(true);
  // The log keeps at most 10000 lines, and older ones are dropped from the top.
  Lines->setMaximumBlockCount(10000);
  Lines->setFixedHeight(90);
  Progress = new QProgressBar(this);
  named(Progress, "restoreProgress");
  // The bar counts in the thousandths that Steps produces.
  Progress->setRange(0, ProgressSteps);
  Progress->setVisible(false);

  RestoreButton = new QPushButton(QStringLiteral("Восстановить"), this);
  named(RestoreButton, "restoreButton");
  RestoreButton->setIcon(AppIcon(TAppIcon::Restore));
  CancelButton = new QPushButton(QStringLiteral("Отмена"), this);
  named(CancelButton, "cancelButton");
  auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
  named(close, "closeButton");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Progress, 1);
  buttons->addWidget(RestoreButton);
  buttons->addWidget(CancelButton);
  buttons->addWidget(close);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(source);
  layout->addWidget(Status);
  layout->addLayout(StateRow);
  layout->addLayout(find);
  layout->addWidget(Tree, 1);
  layout->addWidget(CheckedTotals);
  layout->addLayout(options);
  layout->addWidget(Lines);
  layout->addLayout(buttons);

  connect(TaskChoice, &QComboBox::activated, this, &TRestoreWindow::ChooseTask);
  connect(OpenArchiveButton, &QPushButton::clicked, this, &TRestoreWindow::OpenArchiveByHand);
  connect(StateChoice, &QComboBox::activated, this, &TRestoreWindow::ChooseState);
  // Each text change restarts the timer, which was made single-shot with FindDelayMs above.
  connect(FindField, &QLineEdit::textChanged, FindDelay, qOverload<>(&QTimer::start));
  connect(FindDelay, &QTimer::timeout, this, [this] { Tree->Filter(FindField->text()); });
  connect(Tree, &TArchiveTree::CheckedChanged, this, &TRestoreWindow::ShowCheckedTotals);
  connect(ToFolder, &QRadioButton::toggled, this, &TRestoreWindow::UpdateButtons);
  // An empty result means the folder dialog was cancelled. Picking a folder also selects the
  // folder target.
  connect(BrowseButton, &QPushButton::clicked, this, [this] {
    const QString folder = Prompts.ChooseFolder(this, QStringLiteral("Папка для восстановленных файлов"),
                                                FolderField->text());
    if (folder.isEmpty()) return;
    FolderField->setText(folder);
    ToFolder->setChecked(true);
  });
  connect(RestoreButton, &QPushButton::clicked, this, &TRestoreWindow::StartRestore);
  // Cancel stops whichever of restore and download is running, and UpdateButtons enables it only
  // then.
  connect(CancelButton, &QPushButton::clicked, this, [this] {
    if (Restoring) Service.Cancel();
    if (Fetching) Service.CancelFetch();
  });
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  // Sets the initial enabled states and the zero totals before the window is first shown.
  UpdateButtons();
  ShowCheckedTotals();
}

void TRestoreWindow::Open(const QString& taskName) {
  // The list is refilled from the controller's tasks on every opening, with signals blocked while
  // it changes.
  const QSignalBlocker quiet(TaskChoice);
  TaskChoice->clear();
  for (const TTaskRow& row : Controller.TaskRows) TaskChoice->addItem(row.Name());
  show();
  raise();
  activateWindow();
  // During a restore the window only comes forward, so the archive shown does not change under the
  // running job.
  if (Restoring || TaskChoice->count() == 0) {
    UpdateButtons();
    return;
  }
  // An unknown task name gives -1 from findText, so the first task is chosen.
  const int index = std::max(0, TaskChoice->findText(taskName, Qt::MatchExactly));
  TaskChoice->setCurrentIndex(index);
  // The archive already shown stays, with what the user checked in it.
  if (ArchiveTask == TaskChoice->itemText(index) && !ArchivePath.isEmpty()) return;
  ChooseTask(index);
}

void TRestoreWindow::ChooseTask(int index) {
  if (Restoring || index < 0) return;
  const QString task = TaskChoice->itemText(index);
  // Drops the previous archive first, which also cancels an unfinished download and invalidates
  // its callbacks.
  ForgetArchive();
  const TTaskArchive where = Service.TaskArchive(task);
  switch (where.Kind) {
    case TTaskArchiveKind::Folder:
      // A folder archive is opened in place and, being local, gets its restore points listed.
      ShowArchive(where.Path, where.Path, task, true);
      break;
    case TTaskArchiveKind::Server:
      FetchFromServer(task, QString());
      break;
    case TTaskArchiveKind::Disc: {
      Prompts.Information(this, WindowTitle,
                          QStringLiteral("Вставьте диск с архивом задания \"") + task +
                              QStringLiteral("\" и выберите архив на нём."));
      const QString file = Prompts.ChooseFile(this, QStringLiteral("Архив на диске"),
                                              QStringLiteral("Архивы ZIP (*.zip);;Все файлы (*)"), QString());
      if (file.isEmpty()) {
        SetStatus(QStringLiteral("Архив не выбран"));
        break;
      }
      // A disc archive is listed without restore points, and its path serves as the title.
      ShowArchive(file, file, task, false);
      break;
    }
    case TTaskArchiveKind::Unknown:
      SetStatus(QStringLiteral("Архив задания недоступен: ") + where.Problem);
      break;
  }
  UpdateButtons();
}

void TRestoreWindow::FetchFromServer(const QString& task, const QString& archiveName) {
  Fetching = true;
  ServerTask = task;
  // Each callback captures this value. ForgetArchive and ChooseServerArchive increase Generation,
  // which turns older callbacks into no-ops.
  const int generation = Generation;
  SetStatus(QStringLiteral("Загружаю архив задания с сервера..."));
  Progress->setValue(0);
  Progress->setVisible(true);
  UpdateButtons();
  const QPointer<TRestoreWindow> self(this);
  TFetchEvents events;
  events.Listed = [self, generation](const QList<TServerArchive>& archives) {
    if (self && self->Generation == generation) self->ShowServerStates(archives);
  };
  events.Progress = [self, generation](qint64 done, qint64 total) {
    if (self && self->Generation == generation) self->Progress->setValue(Steps(done, total));
  };
  // Service is captured by reference, so a stale download's copy is still discarded even when the
  // window no longer exists.
  events.Finished = [self, generation, task, &service = Service](const QString& path, const QString& error) {
    if (!self || self->Generation != generation) {
      service.Discard(path);
      return;
    }
    self->Fetching = false;
    self->Progress->setVisible(false);
    if (!error.isEmpty()) {
      self->SetStatus(QStringLiteral("Архив не загружен: ") + error);
      self->UpdateButtons();
      return;
    }
    self->Fetched = path;
    // The state row names the archive fetched; without one it is the current archive.
    const int shown = self->StateChoice->currentIndex();
    // Before any listing arrives, currentIndex is -1, so for a task named Docs the title becomes
    // Docs.zip.
    const QString name =
        shown >= 0 ? self->StateChoice->itemData(shown).toString() : task + QStringLiteral(".zip");
    self->ShowArchive(path, name, task, false);
  };
  Service.FetchServerArchive(task, archiveName, std::move(events));
}

void TRestoreWindow::ShowServerStates(const QList<TServerArchive>& archives) {
  // Refilled with signals blocked. Each item keeps the archive's name as data, which ChooseState
  // passes to ChooseServerArchive.
  const QSignalBlocker quiet(StateChoice);
  StateChoice->clear();
  bool kept = false;
  for (const TServerArchive& archive : archives) {
    // A negative Time means no known time. The current archive then shows only its label, and an
    // earlier one shows its name.
    const QString when =
        archive.Time >= 0
            ? QDateTime::fromSecsSinceEpoch(archive.Time).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
            : QString();
    if (archive.Current)
      StateChoice->addItem(when.isEmpty() ? QStringLiteral("последний запуск")
                                          : QStringLiteral("последний запуск (") + when + QLatin1Char(')'),
                           archive.Name);
    else
      StateChoice->addItem(when.isEmpty() ? archive.Name : when, archive.Name);
    kept = kept || !archive.Current;
  }
  // The first is the one fetched now.
  StateChoice->setCurrentIndex(StateChoice->count() > 0 ? 0 : -1);
  // Like a folder task's: only an archive with earlier states offers a choice.
  StateLabel->setVisible(kept);
  StateChoice->setVisible(kept);
}

void TRestoreWindow::ChooseServerArchive(const QString& name) {
  // Choosing the archive already shown does nothing. After a failed listing ArchivePath is empty,
  // so the same choice fetches again.
  if (name.isEmpty() || (name == ArchiveTitle && !ArchivePath.isEmpty())) return;
  const QString task = ServerTask;
  // The copy shown so far goes; the list of the server's archives stays.
  ++Generation;
  if (Fetching) Service.CancelFetch();
  Fetching = false;
  Service.Discard(Fetched);
  Fetched.clear();
  ArchivePath.clear();
  ArchiveTitle.clear();
  Tree->Show({});
  FetchFromServer(task, name);
}

void TRestoreWindow::OpenArchiveByHand() {
  if (Restoring) return;
  const QString file = Prompts.ChooseFile(this, QStringLiteral("Открыть архив"),
                                          QStringLiteral("Архивы ZIP (*.zip);;Все файлы (*)"), ArchivePath);
  if (file.isEmpty()) return;
  ForgetArchive();
  {
    const QSignalBlocker quiet(TaskChoice);
    // An index of -1 leaves the task list showing none. The empty task name passed below lets
    // ShowArchive ask for a password.
    TaskChoice->setCurrentIndex(-1);
  }
  ShowArchive(file, file, QString(), true);
}

void TRestoreWindow::ShowArchive(const QString& path, const QString& title, const QString& taskName, bool local) {
  // An as-of of 0 lists the archive as it is, the same value ShowStates stores for its newest
  // point.
  const TArchiveListing listing = Service.List(path, 0);
  // On failure the archive fields stay as they were. ArchivePath is empty beforehand on every path
  // that reaches here, so Restore stays disabled.
  if (!listing.Error.isEmpty()) {
    SetStatus(QStringLiteral("Не удалось открыть архив \"") + title + QStringLiteral("\": ") + listing.Error);
    Tree->Show({});
    UpdateButtons();
    return;
  }
  ArchivePath = path;
  ArchiveTitle = title;
  ArchiveTask = taskName;
  SetStatus(QStringLiteral("Архив: ") + title);
  ArchiveAsOf = 0;
  Tree->Show(listing.Rows);
  // When the find text was not empty, clearing it restarts the find timer, which then filters the
  // new rows with empty text.
  FindField->clear();
  if (local) ShowStates(path);
  // A task's archive opens with the task's own password; one opened by hand
  // asks only when there is something to decrypt.
  if (taskName.isEmpty() && listing.Encrypted && AskPassword) ArchivePassword = AskPassword(this);
  UpdateButtons();
}

void TRestoreWindow::ShowStates(const QString& path) {
  // For example, points t3, t2, t1 become the latest-run item with data 0, followed by t2 and t1
  // shown as dates with their own values as data.
  const QList<qint64> points = Service.RestorePoints(path);
  StateChoice->clear();
  // The newest point is the archive as it is; each earlier one, its run's state.
  const auto text = [](qint64 when) {
    return QDateTime::fromSecsSinceEpoch(when).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
  };
  for (qsizetype i = 0; i < points.size(); ++i) {
    if (i == 0)
      StateChoice->addItem(QStringLiteral("последний запуск (") + text(points[i]) + QLatin1Char(')'), qint64(0));
    else
      StateChoice->addItem(text(points[i]), points[i]);
  }
  // Without points the row stays hidden, as for an archive with no earlier states.
  StateLabel->setVisible(!points.isEmpty());
  StateChoice->setVisible(!points.isEmpty());
}

void TRestoreWindow::ChooseState(int index) {
  if (Restoring || index < 0) return;
  // A server task's earlier states are archives of their own on the server.
  if (!ServerTask.isEmpty()) {
    // Here the item data is the server archive's name, not a time.
    ChooseServerArchive(StateChoice->itemData(index).toString());
    return;
  }
  if (ArchivePath.isEmpty()) return;
  const qint64 asOf = StateChoice->itemData(index).toLongLong();
  const TArchiveListing listing = Service.List(ArchivePath, asOf);
  if (!listing.Error.isEmpty()) {
    SetStatus(QStringLiteral("Не удалось открыть архив \"") + ArchiveTitle + QStringLiteral("\": ") + listing.Error);
    Tree->Show({});
    // ArchiveAsOf follows the choice even when its listing fails.
    ArchiveAsOf = asOf;
    UpdateButtons();
    return;
  }
  ArchiveAsOf = asOf;
  SetStatus(QStringLiteral("Архив: ") + ArchiveTitle);
  Tree->Show(listing.Rows);
  // Show replaces the rows, so the current find text is applied again. Unlike ShowArchive, this
  // path keeps the text.
  Tree->Filter(FindField->text());
  UpdateButtons();
}

void TRestoreWindow::ForgetArchive() {
  // Makes every callback of an earlier fetch a no-op, including its Finished callback, which then
  // discards its own copy.
  ++Generation;
  if (Fetching) Service.CancelFetch();
  Fetching = false;
  Progress->setVisible(false);
  Service.Discard(Fetched);
  Fetched.clear();
  ArchivePath.clear();
  ArchiveTitle.clear();
  ArchiveTask.clear();
  ArchivePassword.clear();
  ArchiveAsOf = 0;
  ServerTask.clear();
  StateChoice->clear();
  StateLabel->setVisible(false);
  StateChoice->setVisible(false);
  Tree->Show({});
  SetStatus(QString());
}

void TRestoreWindow::ShowCheckedTotals() {
  // Runs on each check change in the tree and once at build time, and it also refreshes the
  // buttons.
  const TArchiveTree::TTotals totals = Tree->Checked();
  CheckedTotals->setText(QStringLiteral("Отмечено файлов: %1, размер: %2")
                             .arg(totals.Files)
                             .arg(SizeText(totals.Bytes)));
  UpdateButtons();
}

void TRestoreWindow::StartRestore() {
  // Checks run in order: an archive, at least one checked name, then a folder when that target is
  // chosen. A failed check warns and leaves the window idle.
  if (Restoring || ArchivePath.isEmpty()) return;
  TRestoreOrder order;
  order.TaskName = ArchiveTask;
  order.ArchivePath = ArchivePath;
  order.Title = ArchiveTitle;
  order.Password = ArchivePassword;
  order.AsOf = ArchiveAsOf;
  order.Names = Tree->CheckedNames();
  // The combo index itself becomes the enum value: 0 for the first item, 3 for the last.
  order.Overwrite = TRestoreOverwrite(OverwriteChoice->currentIndex());
  if (order.Names.isEmpty()) {
    Prompts.Warning(this, WindowTitle, QStringLiteral("Отметьте файлы, которые нужно восстановить."));
    return;
  }
  if (ToFolder->isChecked()) {
    // Surrounding spaces are trimmed, so a folder made only of spaces counts as empty.
    order.Folder = FolderField->text().trimmed();
    if (order.Folder.isEmpty()) {
      Prompts.Warning(this, WindowTitle, QStringLiteral("Укажите папку, в которую восстановить файлы."));
      return;
    }
  }
  Restoring = true;
  Progress->setValue(0);
  Progress->setVisible(true);
  UpdateButtons();
  const QPointer<TRestoreWindow> self(this);
  TRestoreEvents events;
  events.Began = [self] {
    if (self) self->SetStatus(QStringLiteral("Восстанавливаю файлы из архива ") + self->ArchiveTitle);
  };
  events.Progress = [self](qint64 done, qint64 total) {
    if (self) self->Progress->setValue(Steps(done, total));
  };
  events.Line = [self](const QString& line) {
    if (self) self->AddLine(line);
  };
  events.AskOverwrite = [self](const QString& path) {
    // With the window gone or no question set, an existing file is kept.
    if (!self || !self->AskOverwrite) return TOverwriteReply::No;
    return self->AskOverwrite(self, path);
  };
  // The success flag is not used, and the window only returns to idle.
  events.Finished = [self](bool) {
    if (self) self->RestoreFinished();
  };
  Service.Restore(order, std::move(events));
}

// Runs when the service reports the end of a restore while the window still exists.
void TRestoreWindow::RestoreFinished() {
  Restoring = false;
  Progress->setVisible(false);
  SetStatus(QStringLiteral("Архив: ") + ArchiveTitle);
  // The window was closed meanwhile: its downloaded copy is no longer needed.
  if (!isVisible()) ForgetArchive();
  UpdateButtons();
}

void TRestoreWindow::SetStatus(const QString& text) { Status->setText(text); }

// Surrounding whitespace, such as a trailing line break, is trimmed before the line is appended.
void TRestoreWindow::AddLine(const QString& line) { Lines->appendPlainText(line.trimmed()); }

void TRestoreWindow::UpdateButtons() {
  // Restore needs both jobs idle and an archive, while Cancel is enabled whenever either job runs.
  const bool idle = !Restoring && !Fetching;
  TaskChoice->setEnabled(!Restoring);
  OpenArchiveButton->setEnabled(!Restoring);
  // The state choice stays usable during a download, and picking another state then cancels that
  // download through ChooseServerArchive.
  StateChoice->setEnabled(!Restoring);
  // The folder field is editable only while the folder target is chosen, and ToFolder's toggled
  // signal calls this method.
  FolderField->setEnabled(ToFolder->isChecked());
  RestoreButton->setEnabled(idle && !ArchivePath.isEmpty());
  CancelButton->setEnabled(!idle);
}

void TRestoreWindow::closeEvent(QCloseEvent* event) {
  // A restore goes on when the window closes; it says its end in the log.
  if (!Restoring) ForgetArchive();
  QDialog::closeEvent(event);
}
