/*
 * Holds the runner's references to the controller and notifier, finds a task row by exact name
 * (the first match, or -1 when none), and logs announcements through the controller's log.
 */
#include "run/backup_runner.h"

#include "core/main_controller.h"

TBackupRunner::TBackupRunner(TMainController& controller, TNotifier& notifier)
    : Controller(controller), Notifier(notifier) {}

TBackupRunner::~TBackupRunner() = default;

int TBackupRunner::FindTaskRow(const QString& name) const {
  for (int i = 0; i < Controller.TaskRows.size(); ++i) {
    if (Controller.TaskRows[i].Name() == name) return i;
  }
  return -1;
}

void TBackupRunner::Announce(const QString& message) { Controller.Log.Add(message); }
