#include "core/main_controller.h"
#include "run/backup_runner.h"
#include "run/log_text.h"

// The hand-over point of the disc delivery: the recorder writes the temporary
// archive as the only file of a new session and the run completes with the
// recorder's report. Until the burner is connected here a disc task ends at
// this point, not marked done; its temporary archive stays, and the next
// build of the task opens it for update.
bool TBackupRunner::StartDiscDelivery() {
  Announce(QStringLiteral(" -> Запись на CD/DVD недоступна: задание ") + Quoted(RunTask) +
           QStringLiteral(" не выполнено"));
  return false;
}
