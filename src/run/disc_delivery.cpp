// The disc delivery: the temporary archive becomes the only file of a new
// disc session on the task's recorder. The burn runs on the burner's own
// threads; a poll shows its progress every three seconds and the run ends
// with the burner's write-done event, delivered on this thread.
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>

#include "core/main_controller.h"
#include "disc/disc_burner.h"
#include "notify/notifier.h"
#include "platform/event_pump.h"
#include "run/backup_runner.h"
#include "run/log_text.h"

using arkwell::disc::TBurnFailure;

namespace {

constexpr int WritePollMs = 3000;

QString ProgressText(std::uint32_t written, std::uint32_t total) {
  const double percent = total == 0 ? 0.0 : double(written) / double(total) * 100.0;
  QString text = QString::number(percent, 'f', 2);
  text.replace(QLatin1Char('.'), QLocale::system().decimalPoint());
  return text + QStringLiteral("%");
}

QString Crc32Text(std::uint32_t crc) {
  return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper();
}

// Hands events on for `ms` milliseconds (the burner's report among them).
void WaitForEvents(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

void TBackupRunner::SetDiscBurner(arkwell::disc::TDiscBurner* burner) {
  Burner = burner;
  WriteTimer.setInterval(WritePollMs);
  QObject::connect(&WriteTimer, &QTimer::timeout, [this] { tmrWriteTimer(); });
  if (Burner == nullptr) return;
  Burner->OnWriteDone = [this](arkwell::disc::TDiscBurner*, std::uint8_t, bool WriteFailed) {
    CDWriteDone(WriteFailed);
  };
}

void TBackupRunner::InitRecorders() {
  if (Burner != nullptr) Burner->InitializeDevices(1, {}, {});
  RefillRecorders();
}

QStringList TBackupRunner::RecorderNames() const {
  QStringList names;
  if (Burner == nullptr) return names;
  for (int i = 0; i < Burner->DeviceCount(); ++i)
    names.append(QString::fromStdString(Burner->DeviceName(static_cast<std::uint8_t>(i))));
  return names;
}

void TBackupRunner::RefillRecorders() { Controller.Recorders = RecorderNames(); }

bool TBackupRunner::DiscBurnRunning() const {
  return Burner != nullptr && (DiscWriting || Burner->Burning());
}

void TBackupRunner::FinishDiscBurn(bool stopWriting, int limitMs) {
  if (Burner == nullptr) return;
  if (stopWriting) Burner->StopBurn();
  QDeadlineTimer deadline(limitMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(limitMs));
  while (DiscBurnRunning() && !deadline.hasExpired()) WaitForEvents(100);
}

bool TBackupRunner::StartDiscDelivery() {
  // 1.
  SelectRunTaskRow();
  // 2.
  RefillRecorders();
  // 3.
  Announce(QStringLiteral(" -> Инициализация записи CD/DVD"));
  // 4.
  const int row = FindTaskRow(RunTask);
  if (row >= 0) {
    Controller.TaskRows[row].SetStatus(RunningWord);
    Controller.View().RefreshTaskList();
  }
  // 5. A recorder number that is not a number stops the delivery; the
  // archive stays for the next build.
  bool isNumber = false;
  const int recorder = RunRecorder.trimmed().toInt(&isNumber, 10);
  if (!isNumber) {
    Announce(QStringLiteral(" -> Запись задания ") + Quoted(RunTask) +
             QStringLiteral(" на CD/DVD не выполнена: номер привода ") +
             Quoted(RunRecorder) + QStringLiteral(" не является числом"));
    return false;
  }
  if (Burner == nullptr) {
    Announce(QStringLiteral(" -> Запись задания ") + Quoted(RunTask) +
             QStringLiteral(" на CD/DVD не выполнена: привод не найден"));
    Remover.Remove(RunArchive);
    return false;
  }
  // The burner holds one job: a burn still running keeps this delivery
  // waiting, its tree is never cleared under it.
  while (Burner->Burning()) WaitForEvents(100);
  const bool known =
      recorder >= 0 && recorder < Controller.Recorders.size() && recorder < Burner->DeviceCount();
  Burner->SelectDevice(known ? static_cast<std::uint8_t>(recorder) : 0xFF);
  // 6, 7.
  Burner->ClearAll();
  Burner->InsertFile("\\", QFile::encodeName(RunArchive).toStdString());
  // 8, 9.
  PumpEvents();
  Burner->PrepareImage();
  // 10, 11.
  Announce(QStringLiteral(" -> Запись данных... Пожалуйста подождите"));
  ProgressLine = Controller.Log.Lines().size();
  Controller.Log.AddPlain(QStringLiteral("Прогресс -> 0%"));
  // 12. When StartBurn gives up, the write-done event ends the run.
  DiscWriting = true;
  if (Burner->StartBurn()) {
    WriteTimer.start();
    // The bar follows the writer's counters, far more often than the log line.
    RunProgress.Begin(RunTask);
    RunProgress.Follow([this] {
      return std::pair<qint64, qint64>(Burner->WrittenSectors(), Burner->TotalSectors());
    });
  }
  return true;
}

void TBackupRunner::tmrWriteTimer() {
  if (Burner == nullptr) return;
  Burner->BurnState();  // read as the poll always has; the value decides nothing
  const std::uint32_t written = Burner->WrittenSectors();
  const std::uint32_t total = Burner->TotalSectors();
  Controller.Log.Replace(ProgressLine, QStringLiteral("Прогресс -> ") + ProgressText(written, total));
  // Counted, not read from the text, whose decimal separator is the locale's.
  if (total != 0 && written >= total) {
    Announce(QStringLiteral(" -> Финализация сессии..."));
    WriteTimer.stop();
  }
}

void TBackupRunner::ReportBurnFailure() {
  const arkwell::disc::TBurnOutcome outcome = Burner->LastBurnOutcome();
  QString why;
  switch (outcome.Failure) {
    case TBurnFailure::NoRecorder:
      why = QStringLiteral("привод не выбран или не найден");
      break;
    case TBurnFailure::NoDisc:
      why = QStringLiteral("в приводе нет записываемого диска");
      break;
    case TBurnFailure::DiscClosed:
      why = QStringLiteral("диск закрыт, дописать на него нельзя");
      break;
    case TBurnFailure::NotEnoughSpace:
      why = QStringLiteral("на диске недостаточно места");
      break;
    case TBurnFailure::WriteError:
      why = QStringLiteral("ошибка записи в секторе ") + QString::number(outcome.Sector);
      break;
    case TBurnFailure::NotReady:
      why = QStringLiteral("привод слишком долго не готов");
      break;
    case TBurnFailure::SourceUnreadable:
      why = QStringLiteral("не удалось прочитать архив");
      break;
    case TBurnFailure::Stopped:
      why = QStringLiteral("запись остановлена при выходе из программы");
      break;
    case TBurnFailure::UnfinishedSession:
      why = QStringLiteral("диск содержит незавершённую запись");
      break;
    case TBurnFailure::NotReadBack:
      why = QStringLiteral("при проверке записи архив не найден в последней сессии диска");
      break;
    case TBurnFailure::ReadBackDiffers:
      why = QStringLiteral("при проверке записи архив на диске не совпал с исходным (CRC-32 %1 вместо %2)")
                .arg(Crc32Text(outcome.DiscCrc), Crc32Text(outcome.SourceCrc));
      break;
    default:
      why = QStringLiteral("ошибка привода");
      break;
  }
  Announce(QStringLiteral(" -> Запись задания ") + Quoted(RunTask) +
           QStringLiteral(" на CD/DVD не выполнена: ") + why);
}

void TBackupRunner::CDWriteDone(bool WriteFailed) {
  DiscWriting = false;
  if (!Running) return;  // a late report with no run to end
  // 1, 2.
  SelectRunTaskRow();
  WriteTimer.stop();
  RunProgress.End();
  // 3.
  if (!WriteFailed)
    Announce(QStringLiteral(" -> Запись успешно завершена!"));
  else
    ReportBurnFailure();
  // 4.
  Remover.Remove(RunArchive);
  // 5.
  if (!WriteFailed) {
    MarkTaskDone();
    NotifyEnd();
  }
  // 6.
  EndRun();
}
