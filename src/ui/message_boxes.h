#pragma once

#include <QString>
#include <QVector>

#include "core/main_view.h"

class QWidget;

// The window's message boxes, with Russian button texts whatever Qt
// translations the system has.
void ShowWarningBox(QWidget* parent, const QString& text, const QString& title);
// Yes / No; true for Yes. Escape and closing the box answer No; Enter gives
// the default answer, No unless `yesByDefault`.
bool AskYesNo(QWidget* parent, const QString& text, const QString& title, bool yesByDefault = false);
// The box of a file that failed: one button per answer offered ("Пропустить",
// "Пропустить все", "Повторить", "Прервать"), the first the default; Escape
// and closing the box answer Abort.
IMainView::TFailureAnswer AskFileFailure(QWidget* parent, const QString& text, const QString& title,
                                         const QVector<IMainView::TFailureAnswer>& offered);
