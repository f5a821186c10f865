#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

// CP1251 bytes 0x80..0xFF as Unicode; 0x98 has no character and reads as
// U+FFFD. Below 0x80 a byte is its own character. These files are read and
// written every second, so the conversion is a table walk rather than a trip
// through a general converter.
constexpr std::array<char16_t, 128> UpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 0xC0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 0xC8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 0xD8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // 0xE8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // 0xF8
};

constexpr unsigned char UndefinedByte = 0x98;
// The letters А..я are one run in both code pages.
constexpr char16_t FirstLetter = 0x0410;
constexpr char16_t LastLetter = 0x044F;
constexpr unsigned char FirstLetterByte = 0xC0;

struct TReverseEntry {
  char16_t Character;
  unsigned char Byte;
};

// The upper half the other way round, sorted by character, without the
// undefined byte (U+FFFD is not a CP1251 character) and without the letter
// run, which is computed.
constexpr std::size_t ReverseSize = 128 - 1 - (LastLetter - FirstLetter + 1);

constexpr std::array<TReverseEntry, ReverseSize> MakeReverse() {
  std::array<TReverseEntry, ReverseSize> entries{};
  std::size_t used = 0;
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    const char16_t c = UpperHalf[byte - 0x80];
    if (byte == UndefinedByte || (c >= FirstLetter && c <= LastLetter)) continue;
    entries[used++] = {c, static_cast<unsigned char>(byte)};
  }
  // Insertion sort: constexpr and only a few dozen entries.
  for (std::size_t i = 1; i < entries.size(); ++i) {
    for (std::size_t j = i; j > 0 && entries[j].Character < entries[j - 1].Character; --j) {
      const TReverseEntry held = entries[j];
      entries[j] = entries[j - 1];
      entries[j - 1] = held;
    }
  }
  return entries;
}

constexpr std::array<TReverseEntry, ReverseSize> Reverse = MakeReverse();

// The CP1251 byte of `c`, or -1 when CP1251 has none.
int Cp1251Byte(char16_t c) {
  if (c < 0x80) return c;
  if (c >= FirstLetter && c <= LastLetter) return FirstLetterByte + (c - FirstLetter);
  const auto found = std::lower_bound(
      Reverse.begin(), Reverse.end(), c,
      [](const TReverseEntry& entry, char16_t key) { return entry.Character < key; });
  if (found == Reverse.end() || found->Character != c) return -1;
  return found->Byte;
}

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
      const int byte = Cp1251Byte(chars[k]);
      if (byte < 0) return false;
      bytes[k] = static_cast<char>(byte);
    }
  }
  for (; i < size; ++i) {
    // Surrogates (characters beyond the BMP, or broken halves) never map.
    const int byte = Cp1251Byte(chars[i]);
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
      if (in[k] >= 0x80) out[k] = QChar(UpperHalf[in[k] - 0x80]);
    }
  }
  for (; i < size; ++i) {
    if (in[i] >= 0x80) out[i] = QChar(UpperHalf[in[i] - 0x80]);
  }
  return text;
}
