#pragma once

#include <QString>
#include <chrono>
#include <optional>

#include "core/main_view.h"

class QWidget;

// The window's message boxes, with Russian button texts whatever Qt
// translations the system has.
void ShowWarningBox(QWidget* parent, const QString& text, const QString& title);
// Yes / No; true for Yes. Escape and closing the box answer No; Enter gives
// the default answer, No unless `yesByDefault`.
bool AskYesNo(QWidget* parent, const QString& text, const QString& title, bool yesByDefault = false);
// Abort / Retry / Ignore; Escape and closing the box answer Abort.
IMainView::TFailureAnswer AskAbortRetryIgnore(QWidget* parent, const QString& text,
                                              const QString& title);
// The same box, closed by itself after `timeout` with no answer (nullopt).
std::optional<IMainView::TFailureAnswer> AskAbortRetryIgnoreWithin(QWidget* parent, const QString& text,
                                                                   const QString& title,
                                                                   std::chrono::milliseconds timeout);
