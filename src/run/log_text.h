#pragma once

#include <QString>

// `text` in double quotes, as the run's log lines name tasks, paths and files.
QString Quoted(const QString& text);
