/*
 * Keeps a run's progress on screen. Begin resets what was last shown and puts the bar at zero;
 * Show drops reports that repeat the shown share or come within FrameMs of the last frame, then
 * has ShowPercent rewrite the task row and tray hint before the view's bar is set; End hides the
 * bar. Work on other threads hands Follow a counters callback, which the Poll timer reads into
 * Show. Active, a non-empty task name, gates every update, so reports before Begin or after End
 * change nothing.
 */
#include "run/run_progress.h"

#include <algorithm>

#include "core/main_controller.h"
#include "core/task_rows.h"
#include "run/log_text.h"

namespace {

const QString PlainTrayHint = QStringLiteral("Arkwell");

}  // namespace

TRunProgress::TRunProgress(TMainController& controller) : Controller(controller) {
  Poll.setInterval(PollMs);
  QObject::connect(&Poll, &QTimer::timeout, [this] {
    // Begin and End clear Counters, so a tick still queued after them does nothing.
    if (!Counters) return;
    const auto [done, total] = Counters();
    Show(done, total);
  });
}

TRunProgress::~TRunProgress() = default;

QString TRunProgress::RunningStatus(int percent) {
  return RunningWord + QStringLiteral(" %1%").arg(percent);
}

void TRunProgress::Begin(const QString& taskName) {
  Poll.stop();
  Counters = nullptr;
  Task = taskName;
  // -1 matches no real percent, so the first Show after Begin always writes the row and hint, even
  // at 0%.
  ShownPercent = -1;
  SinceShown.invalidate();
  Controller.View().ShowProgress(true);
  Show(0, 1);
}

void TRunProgress::Show(qint64 done, qint64 total) {
  if (!Active()) return;
  if (total <= 0) {
    done = 0;
    total = 0;
  } else {
    done = std::clamp<qint64>(done, 0, total);
  }
  // The same share again changes nothing on the screen, and takes no frame.
  if (SinceShown.isValid() && static_cast<long double>(done) * ShownTotal ==
                                  static_cast<long double>(ShownDone) * total &&
      (total == 0) == (ShownTotal == 0))
    return;
  // A finished share skips the frame limit: 500 of 500 arriving 10 ms after 499 of 500 is still
  // drawn, so the bar never stops short of full.
  const bool finished = total > 0 && done == total;
  if (!finished && SinceShown.isValid() && SinceShown.elapsed() < FrameMs) return;
  SinceShown.start();
  ShownDone = done;
  ShownTotal = total;
  // A total of zero or less means no known total: the bar gets (0, 0) and the row shows 0%.
  if (total == 0) {
    ShowPercent(0);
    Controller.View().SetProgress(0, 0);
    return;
  }
  // Whole percent, never rounded up: 100% only when all is done. The row and
  // the hint change first, so the bar never runs ahead of them.
  ShowPercent(static_cast<int>(static_cast<long double>(done) * 100 / total));
  Controller.View().SetProgress(done, total);
}

void TRunProgress::ShowPercent(int percent) {
  if (percent == ShownPercent) return;
  ShownPercent = percent;
  // Only the row whose name equals the task is updated; with no such row, only the tray hint
  // changes.
  for (TTaskRow& row : Controller.TaskRows) {
    if (row.Name() != Task) continue;
    row.SetStatus(RunningStatus(percent));
    Controller.View().RefreshTaskList();
    break;
  }
  Controller.View().SetTrayHint(QStringLiteral("Arkwell — задание ") + Quoted(Task) +
                                QStringLiteral(": %1%").arg(percent));
}

void TRunProgress::Follow(std::function<std::pair<qint64, qint64>()> counters) {
  Counters = std::move(counters);
  // Follow must come after Begin: Begin clears Counters, and with no active task the timer is not
  // started.
  if (Active()) Poll.start();
}

void TRunProgress::End() {
  Poll.stop();
  Counters = nullptr;
  // Without an active task the view is left untouched.
  if (!Active()) return;
  Task.clear();
  Controller.View().ShowProgress(false);
  Controller.View().SetTrayHint(PlainTrayHint);
}
