/*
 * Builds the double-quoted form of a name for log lines.
 */
#include "run/log_text.h"

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }
