/*
 * Turns a byte count into the window's size text: under 1024 plain bytes, otherwise one decimal
 * with a Russian comma, e.g. 1536 gives "1,5 КБ".
 */
#include "ui/size_text.h"

#include <QLocale>
#include <iterator>

QString SizeText(qint64 bytes) {
  static const char* const units[] = {"КБ", "МБ", "ГБ", "ТБ"};
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" байт");
  double value = double(bytes) / 1024;
  size_t unit = 0;
  // Stops at the last unit, so very large sizes stay in ТБ.
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  return QLocale(QLocale::Russian).toString(value, 'f', 1) + QLatin1Char(' ') + QString::fromUtf8(units[unit]);
}
