/*
 * Shows modal message boxes through QMessageBox and turns the pressed button into the caller's
 * answer. Each function builds its box on the stack, sets its own button texts, runs it with exec
 * and maps the result.
 */
#include "ui/message_boxes.h"

#include <QMessageBox>
#include <QPushButton>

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
  // exec returns the standard button pressed, so only the Yes button makes this true.
  return box.exec() == QMessageBox::Yes;
}

namespace {

QString FailureButtonText(IMainView::TFailureAnswer answer) {
  switch (answer) {
    case IMainView::TFailureAnswer::Ignore: return QStringLiteral("Пропустить");
    case IMainView::TFailureAnswer::IgnoreAll: return QStringLiteral("Пропустить все");
    case IMainView::TFailureAnswer::Retry: return QStringLiteral("Повторить");
    case IMainView::TFailureAnswer::Abort: return QStringLiteral("Прервать");
  }
  // Reached only for a value outside the four answers, which gives an unlabelled button.
  return QString();
}

}  // namespace

IMainView::TFailureAnswer AskFileFailure(QWidget* parent, const QString& text, const QString& title,
                                         const QVector<IMainView::TFailureAnswer>& offered) {
  // NoButton leaves only the buttons added below, one per offered answer.
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
  QVector<QPair<QAbstractButton*, IMainView::TFailureAnswer>> buttons;
  for (const IMainView::TFailureAnswer answer : offered) {
    const QMessageBox::ButtonRole role = answer == IMainView::TFailureAnswer::Abort
                                             ? QMessageBox::RejectRole
                                             : QMessageBox::AcceptRole;
    QPushButton* button = box.addButton(FailureButtonText(answer), role);
    // Only the first answer added becomes the default, since the list is still empty at that
    // point.
    if (buttons.isEmpty()) box.setDefaultButton(button);
    if (answer == IMainView::TFailureAnswer::Abort) box.setEscapeButton(button);
    buttons.append({button, answer});
  }
  box.exec();
  for (const auto& [button, answer] : buttons) {
    if (box.clickedButton() == button) return answer;
  }
  // Reached when no offered button was clicked, for example when the offered list is empty and the
  // box is closed.
  return IMainView::TFailureAnswer::Abort;
}
