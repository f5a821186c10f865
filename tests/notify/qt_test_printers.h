#pragma once

#include <QString>
#include <ostream>

// Failure messages show Qt texts as text, not as a dump of their bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
