#include "platform/codepage.h"

#include <cstring>

#include "text/code_pages.h"

namespace {

// The stored files are read and written every second, so the conversion
// walks the text library's table rather than a general converter.
const arkwell::text::TCodePage& Page() { return arkwell::text::Cp1251(); }

}  // namespace

bool EncodeCp1251(const QString& text, QByteArray& out) {
  // Most characters are ASCII: the library narrows everything at once (what
  // is not Latin-1 becomes "?"), then every character from 0x80 up, found
  // four at a time, gets its CP1251 byte or refuses the text.
  out = text.toLatin1();
  const char16_t* chars = reinterpret_cast<const char16_t*>(text.constData());
  char* bytes = out.data();
  const qsizetype size = text.size();
  qsizetype i = 0;
  constexpr quint64 highBits = 0xFF80FF80FF80FF80ULL;
  for (; i + 4 <= size; i += 4) {
    quint64 word = 0;
    std::memcpy(&word, chars + i, sizeof word);
    if ((word & highBits) == 0) continue;
    for (qsizetype k = i; k < i + 4; ++k) {
      if (chars[k] < 0x80) continue;
      const int byte = Page().FromUnicode(chars[k]);
      if (byte < 0) return false;
      bytes[k] = static_cast<char>(byte);
    }
  }
  for (; i < size; ++i) {
    // Surrogates (characters beyond the BMP, or broken halves) never map.
    const int byte = Page().FromUnicode(chars[i]);
    if (byte < 0) return false;
    bytes[i] = static_cast<char>(byte);
  }
  return true;
}

QString DecodeCp1251(const QByteArray& bytes) {
  // The library widens everything at once; then every byte from 0x80 up,
  // found eight at a time, takes its character from the table.
  QString text = QString::fromLatin1(bytes.constData(), bytes.size());
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
  QChar* out = text.data();
  const qsizetype size = bytes.size();
  qsizetype i = 0;
  constexpr quint64 highBits = 0x8080808080808080ULL;
  for (; i + 8 <= size; i += 8) {
    quint64 word = 0;
    std::memcpy(&word, in + i, sizeof word);
    if ((word & highBits) == 0) continue;
    for (qsizetype k = i; k < i + 8; ++k) {
      if (in[k] >= 0x80) out[k] = QChar(Page().ToUnicode(in[k]));
    }
  }
  for (; i < size; ++i) {
    if (in[i] >= 0x80) out[i] = QChar(Page().ToUnicode(in[i]));
  }
  return text;
}
