// The window's widgets, top to bottom: header band, toolbar, task list,
// file list with the progress bar, log panel, status bar.

#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/app_icons.h"
#include "ui/file_list_model.h"
#include "ui/header_band.h"
#include "ui/list_row_delegate.h"
#include "ui/log_view.h"
#include "ui/main_window.h"
#include "ui/task_list_model.h"

namespace {

// Heights and widths at 96 dpi.
constexpr int ToolbarHeight = 41;
constexpr int ToolIconSize = 24;
constexpr int TaskListHeight = 169;
constexpr int SplitterHandle = 3;
constexpr int ProgressHeight = 17;
// Height of the log text alone; BuildLayout adds the caption's height when it sizes the splitter.
constexpr int LogPanelHeight = 85;
constexpr int StatusBarHeight = 19;
constexpr int StatusPanelWidth = 50;
// BuildLayout reads one width per TTaskListModel::ColumnCount column, so this array needs at least
// that many entries; the last width is only a start, since the last section stretches.
constexpr int TaskColumnWidths[] = {245, 150, 170, 150};
constexpr int FileStatusWidth = 150;

// A selected row keeps its colour when the list loses the focus, so the
// task a run works on stays plain to see.
void KeepSelectionColours(QWidget* view) {
  // Only the Inactive group is overwritten, with the Active colours, so a list without the focus
  // shows its selection exactly as a focused one does.
  QPalette palette = view->palette();
  for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  }
  view->setPalette(palette);
}

}  // namespace

// Every list of the window comes from here: flat rows, one whole row selectable at a time, no
// editing and no sorting, so a row number in the model is the row the user sees.
QTreeView* TForm1::MakeListView(const QString& objectName) {
  auto* view = new QTreeView;
  view->setObjectName(objectName);
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  view->setUniformRowHeights(true);
  view->setAllColumnsShowFocus(true);
  view->setAlternatingRowColors(true);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSortingEnabled(false);
  view->setIconSize(QSize(16, 16));
  // The view is the delegate's parent, so the delegate is deleted with the view.
  view->setItemDelegate(new TListRowDelegate(view));
  view->header()->setSectionsMovable(false);
  view->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  view->header()->setHighlightSections(false);
  KeepSelectionColours(view);
  return view;
}

void TForm1::BuildLayout() {
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  Header = new THeaderBand(AppIconPath(TAppIcon::Program),
                           QStringLiteral("Arkwell - резервное копирование"), central);
  Header->setObjectName(QStringLiteral("headerBand"));
  column->addWidget(Header);

  ToolBar = new QToolBar(central);
  ToolBar->setObjectName(QStringLiteral("toolBar"));
  ToolBar->setMovable(false);
  ToolBar->setFloatable(false);
  ToolBar->setIconSize(QSize(ToolIconSize, ToolIconSize));
  ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  ToolBar->setFixedHeight(ToolbarHeight);
  ToolBar->setContentsMargins(2, 0, 2, 0);
  column->addWidget(ToolBar);

  // The lists and the log sit inside a small margin, as on a panel.
  auto* body = new QWidget(central);
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(4, 4, 4, 2);
  bodyLayout->setSpacing(0);
  // Stretch 1 gives the body all spare height; the header band and the toolbar keep their fixed
  // heights.
  column->addWidget(body, 1);

  Splitter = new QSplitter(Qt::Vertical, body);
  Splitter->setObjectName(QStringLiteral("splitter"));
  Splitter->setHandleWidth(SplitterHandle);
  // Together with the minimum heights set below (60, 60 and 40 pixels), no pane can be dragged
  // shut.
  Splitter->setChildrenCollapsible(false);
  bodyLayout->addWidget(Splitter);

  // The models belong to the window, not to the views that show them.
  TaskModel = new TTaskListModel(this);
  TaskList = MakeListView(QStringLiteral("taskList"));
  TaskList->setModel(TaskModel);
  // The last task column fills whatever the fixed widths before it leave.
  TaskList->header()->setStretchLastSection(true);
  for (int i = 0; i < TTaskListModel::ColumnCount; ++i) {
    TaskList->header()->resizeSection(i, TaskColumnWidths[i]);
  }
  TaskList->setMinimumHeight(60);
  Splitter->addWidget(TaskList);

  auto* filePane = new QWidget;
  auto* fileLayout = new QVBoxLayout(filePane);
  fileLayout->setContentsMargins(0, 0, 0, 0);
  fileLayout->setSpacing(0);
  FileModel = new TFileListModel(this);
  FileList = MakeListView(QStringLiteral("fileList"));
  FileList->setModel(FileModel);
  // Long paths lose their middle, so both the start of the path and the file name stay readable.
  FileList->setTextElideMode(Qt::ElideMiddle);
  // The path column takes what the status column leaves.
  FileList->header()->setStretchLastSection(false);
  FileList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  FileList->header()->setSectionResizeMode(1, QHeaderView::Interactive);
  FileList->header()->resizeSection(1, FileStatusWidth);
  FileList->setMinimumHeight(60);
  fileLayout->addWidget(FileList, 1);
  Progress = new QProgressBar(filePane);
  Progress->setObjectName(QStringLiteral("progressBar"));
  // The range must equal ProgressSteps in main_window.cpp, which SetProgress uses to scale a
  // position: 300 of 1200 bytes becomes 300 * 1000 / 1200 = 250.
  Progress->setRange(0, 1000);
  Progress->setFixedHeight(ProgressHeight);
  Progress->setTextVisible(true);
  // Hidden until ShowProgress(true) shows it for a transfer.
  Progress->setVisible(false);
  fileLayout->addWidget(Progress);
  Splitter->addWidget(filePane);

  LogPanel = new QWidget;
  LogPanel->setObjectName(QStringLiteral("logPanel"));
  auto* logLayout = new QVBoxLayout(LogPanel);
  logLayout->setContentsMargins(0, 0, 0, 0);
  logLayout->setSpacing(2);
  auto* logCaption = new QLabel(QStringLiteral("Журнал событий"), LogPanel);
  logCaption->setObjectName(QStringLiteral("logCaption"));
  QFont captionFont = logCaption->font();
  captionFont.setBold(true);
  logCaption->setFont(captionFont);
  logCaption->setContentsMargins(2, 2, 0, 0);
  logLayout->addWidget(logCaption);
  LogView = new TLogView(LogPanel);
  LogView->setObjectName(QStringLiteral("logView"));
  LogView->setMinimumHeight(40);
  logLayout->addWidget(LogView, 1);
  Splitter->addWidget(LogPanel);

  // On resize only the file pane grows or shrinks; the task list and the log panel keep their
  // heights.
  Splitter->setStretchFactor(0, 0);
  Splitter->setStretchFactor(1, 1);
  Splitter->setStretchFactor(2, 0);
  // The log pane's start height covers the text plus the caption and the gap under it: a 16-pixel
  // caption gives 85 + 16 + 2 = 103. The file pane's 200 is only a start, since its stretch takes
  // the rest.
  const int captionHeight = logCaption->sizeHint().height() + logLayout->spacing();
  Splitter->setSizes({TaskListHeight, 200, LogPanelHeight + captionHeight});

  setCentralWidget(central);

  auto* status = new QStatusBar(this);
  status->setObjectName(QStringLiteral("statusBar"));
  status->setFixedHeight(StatusBarHeight);
  // An empty fixed-width panel at the left of the status bar.
  auto* statusPanel = new QLabel(status);
  statusPanel->setObjectName(QStringLiteral("statusPanel"));
  statusPanel->setFixedWidth(StatusPanelWidth);
  status->addWidget(statusPanel);
  setStatusBar(status);

  // Connected only after setModel, which gives the view a new selection model; a connection made
  // earlier would listen to the old one.
  connect(TaskList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { OnTaskSelectionChanged(); });
}
