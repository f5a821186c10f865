#pragma once

#include <QString>

#include "core/main_view.h"

class QWidget;

// The window's message boxes, with Russian button texts whatever Qt
// translations the system has.
void ShowWarningBox(QWidget* parent, const QString& text, const QString& title);
// Yes / No; true for Yes. Escape and closing the box answer No.
bool AskYesNo(QWidget* parent, const QString& text, const QString& title);
// Abort / Retry / Ignore; Escape and closing the box answer Abort.
IMainView::TFailureAnswer AskAbortRetryIgnore(QWidget* parent, const QString& text,
                                              const QString& title);
