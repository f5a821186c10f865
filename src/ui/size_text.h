#pragma once

#include <QString>

// A size as the window shows it: "512 байт", "1,5 КБ", "195,3 МБ" (units of 1024).
QString SizeText(qint64 bytes);
