#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QtGlobal>
#include <functional>
#include <utility>

class TMainController;

// How far a build or a burn has come, shown three ways: the progress bar, the
// task row's status cell ("Выполняется... 37%") and the tray icon's hint. The
// work may report at every block; the window hears of it at most about thirty
// times a second, the row and the hint only when the percentage changes.
class TRunProgress {
 public:
  static constexpr int FrameMs = 33;
  // How often a burn's counters are read.
  static constexpr int PollMs = 100;

  explicit TRunProgress(TMainController& controller);
  ~TRunProgress();
  TRunProgress(const TRunProgress&) = delete;
  TRunProgress& operator=(const TRunProgress&) = delete;

  // The work for `taskName` begins: the bar appears at 0.
  void Begin(const QString& taskName);
  // `done` of `total`, in any unit; shown now or dropped when the last
  // frame is too recent (the end always shows).
  void Show(qint64 done, qint64 total);
  // Reads `counters` (done, total) every PollMs until End: for work that
  // runs on other threads and keeps counters instead of reporting.
  void Follow(std::function<std::pair<qint64, qint64>()> counters);
  // Hides the bar and gives the tray its plain hint back. The row keeps the
  // status the run gives it next.
  void End();

  bool Active() const { return !Task.isEmpty(); }
  // The status word of a row whose run is `percent` done.
  static QString RunningStatus(int percent);

 private:
  void ShowPercent(int percent);

  TMainController& Controller;
  QString Task;
  int ShownPercent = -1;
  qint64 ShownDone = 0;  // the share last shown
  qint64 ShownTotal = 0;
  QElapsedTimer SinceShown;
  QTimer Poll;
  std::function<std::pair<qint64, qint64>()> Counters;
};
