#pragma once

#include <QByteArray>
#include <QString>

// The stored files' CP1251 for QString: a thin adapter over the text library.

// Encodes `text` in CP1251. Returns false (and leaves `out` unspecified) when
// a character has no CP1251 form.
bool EncodeCp1251(const QString& text, QByteArray& out);

// Decodes CP1251 bytes. Every byte has a meaning except 0x98, which decodes
// to U+FFFD.
QString DecodeCp1251(const QByteArray& bytes);
