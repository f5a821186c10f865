#include "ui/message_boxes.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

void ShowWarningBox(QWidget* parent, const QString& text, const QString& title) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  box.exec();
}

bool AskYesNo(QWidget* parent, const QString& text, const QString& title, bool yesByDefault) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
  box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
  box.setDefaultButton(yesByDefault ? QMessageBox::Yes : QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

namespace {

// The failure box; a positive `timeout` closes it unanswered.
std::optional<IMainView::TFailureAnswer> RunFailureBox(QWidget* parent, const QString& text, const QString& title,
                                                       std::chrono::milliseconds timeout) {
  QMessageBox box(QMessageBox::Warning, title, text,
                  QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, parent);
  box.button(QMessageBox::Abort)->setText(QStringLiteral("Прервать"));
  box.button(QMessageBox::Retry)->setText(QStringLiteral("Повторить"));
  box.button(QMessageBox::Ignore)->setText(QStringLiteral("Пропустить"));
  box.setDefaultButton(QMessageBox::Retry);
  box.setEscapeButton(QMessageBox::Abort);
  bool timedOut = false;
  QTimer timer;
  if (timeout.count() > 0) {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &box, [&] {
      timedOut = true;
      box.done(QMessageBox::NoButton);
    });
    timer.start(timeout);
  }
  const int answer = box.exec();
  if (timedOut) return std::nullopt;
  switch (answer) {
    case QMessageBox::Retry: return IMainView::TFailureAnswer::Retry;
    case QMessageBox::Ignore: return IMainView::TFailureAnswer::Ignore;
    default: return IMainView::TFailureAnswer::Abort;
  }
}

}  // namespace

IMainView::TFailureAnswer AskAbortRetryIgnore(QWidget* parent, const QString& text,
                                              const QString& title) {
  return *RunFailureBox(parent, text, title, std::chrono::milliseconds(0));
}

std::optional<IMainView::TFailureAnswer> AskAbortRetryIgnoreWithin(QWidget* parent, const QString& text,
                                                                   const QString& title,
                                                                   std::chrono::milliseconds timeout) {
  return RunFailureBox(parent, text, title, timeout);
}
