/*
 * Converts names between UTF-8 in memory and the CP1251 and CP866 byte code pages, folds letter
 * case and cuts UTF-8 on character boundaries. NextCodePoint is the shared decoder that every
 * other routine walks text through. It turns each invalid byte into a value from 0xDC80 to 0xDCFF,
 * and AppendUtf8 turns that value back into the same byte, so malformed names pass through
 * lowering and cutting unchanged. Each code page table is built once, on first use, by asking
 * iconv about each of the 256 bytes, and is only read after that. Case folding uses a C.UTF-8
 * locale made once, with a fixed Latin-1 and Cyrillic fallback when the system lacks that locale.
 */
#include "archive/text_codec.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <array>
#include <memory>
#include <type_traits>
#include <unordered_map>

namespace arkwell::archive {

namespace {

bool IsAscii(const std::string& text);

// Single-byte code page tables, built once with iconv and never changed.
class TCodePageTable {
 public:
  explicit TCodePageTable(const char* name) {
    // Bytes that iconv cannot map keep U+FFFD, which Decode then emits for them.
    ToUnicode.fill(0xFFFD);
    iconv_t cd = iconv_open("UTF-32LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    for (int b = 0; b < 256; ++b) {
      char in = static_cast<char>(b);
      char* inPtr = &in;
      size_t inLeft = 1;
      std::array<char, 8> out{};
      char* outPtr = out.data();
      size_t outLeft = out.size();
      // Resets the conversion state so that each byte is converted on its own and one failure
      // cannot affect the next byte.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // An 8-byte buffer left with 4 bytes free means that exactly one UTF-32LE character came
      // out.
      if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && outLeft == 4) {
        const auto* u = reinterpret_cast<const unsigned char*>(out.data());
        const char32_t cp = static_cast<char32_t>(u[0] | (u[1] << 8) | (u[2] << 16) | (u[3] << 24));
        ToUnicode[static_cast<size_t>(b)] = cp;
        // emplace keeps the first entry, so when two bytes map to the same character, Encode
        // writes the lower byte.
        FromUnicode.emplace(cp, static_cast<uint8_t>(b));
      }
    }
    iconv_close(cd);
    // Encode may return ASCII text unconverted only if all 128 ASCII values map to themselves in
    // both directions; the loop stops at the first value that does not.
    for (char32_t c = 0; c < 0x80 && AsciiKept; ++c) {
      auto it = FromUnicode.find(c);
      AsciiKept = ToUnicode[c] == c && it != FromUnicode.end() && it->second == c;
    }
  }

  std::optional<std::string> Encode(const std::string& utf8) const {
    // Both code pages keep ASCII as it is, and most names are ASCII.
    if (AsciiKept && IsAscii(utf8)) return utf8;
    // The check keeps invalid-byte values out of the lookup; any character missing from the table
    // fails the whole name.
    if (!IsWellFormedUtf8(utf8)) return std::nullopt;
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
      const char32_t cp = NextCodePoint(utf8, pos);
      auto it = FromUnicode.find(cp);
      if (it == FromUnicode.end()) return std::nullopt;
      out.push_back(static_cast<char>(it->second));
    }
    return out;
  }

  std::string Decode(const std::string& bytes) const {
    std::string out;
    // Only a size hint: Cyrillic letters take two UTF-8 bytes and U+FFFD takes three.
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) AppendUtf8(out, ToUnicode[b]);
    return out;
  }

 private:
  std::array<char32_t, 256> ToUnicode{};
  std::unordered_map<char32_t, uint8_t> FromUnicode;
  bool AsciiKept = true;
};

bool IsAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

const TCodePageTable& Cp1251() {
  static const TCodePageTable table("CP1251");
  return table;
}

const TCodePageTable& Cp866() {
  static const TCodePageTable table("CP866");
  return table;
}

struct LocaleDeleter {
  void operator()(locale_t loc) const {
    if (loc) freelocale(loc);
  }
};

// A UTF-8 character-type locale for towlower_l, independent of the process
// locale; null when the system has none.
locale_t CaseLocale() {
  static const std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleDeleter> loc(
      newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr)));
  return loc.get();
}

char32_t LowerCodePoint(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  // Values that NextCodePoint makes for invalid bytes pass through unchanged, so AppendUtf8
  // restores the original byte.
  if (cp >= 0xDC80 && cp <= 0xDCFF) return cp;  // raw byte stand-in
  if (locale_t loc = CaseLocale()) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
  // Without the locale: Latin-1 and Cyrillic, the letters names here use.
  if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) return cp + 0x20;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
  return cp;
}

}  // namespace

char32_t NextCodePoint(const std::string& text, size_t& pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // Precondition: pos < text.size(), because the first byte is read without a check.
  const unsigned char b0 = s[pos];
  auto raw = [&]() {
    ++pos;
    return static_cast<char32_t>(0xDC00 + b0);
  };
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return raw();
  }
  // When a sequence is cut off by the end of the text, only its lead byte is yielded as invalid,
  // and the bytes after it are then decoded one by one.
  if (pos + static_cast<size_t>(len) > n) return raw();
  for (int i = 1; i < len; ++i) {
    const unsigned char b = s[pos + static_cast<size_t>(i)];
    if ((b & 0xC0) != 0x80) return raw();
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF and surrogates, so a valid result never falls in
  // 0xDC80–0xDCFF. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, while C0 80 gives 0, which is
  // below 0x80, so it yields 0xDCC0 and advances one byte.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return raw();
  pos += static_cast<size_t>(len);
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp >= 0xDC80 && cp <= 0xDCFF) {  // raw byte stand-in goes back as the byte
    out.push_back(static_cast<char>(cp - 0xDC00));
  } else if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsWellFormedUtf8(const std::string& bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    const unsigned char b = static_cast<unsigned char>(bytes[pos]);
    const size_t before = pos;
    const char32_t cp = NextCodePoint(bytes, pos);
    // A byte at 0x80 or above that was consumed alone and came back as 0xDC00 + byte is invalid;
    // ASCII bytes also advance by one but are below 0x80.
    if (b >= 0x80 && pos == before + 1 && cp == 0xDC00u + b) return false;
  }
  return true;
}

std::optional<std::string> Utf8ToCp1251(const std::string& utf8) { return Cp1251().Encode(utf8); }
std::optional<std::string> Utf8ToCp866(const std::string& utf8) { return Cp866().Encode(utf8); }
std::string Cp1251ToUtf8(const std::string& bytes) { return Cp1251().Decode(bytes); }
std::string Cp866ToUtf8(const std::string& bytes) { return Cp866().Decode(bytes); }

std::string LowerUtf8(const std::string& utf8) {
  if (IsAscii(utf8)) {
    std::string out = utf8;
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) AppendUtf8(out, LowerCodePoint(NextCodePoint(utf8, pos)));
  return out;
}

std::string CutUtf8(const std::string& utf8, size_t maxBytes) {
  if (utf8.size() <= maxBytes) return utf8;
  size_t pos = 0;
  size_t keep = 0;
  while (pos < utf8.size()) {
    NextCodePoint(utf8, pos);
    // keep is the end of the last whole character that fits. Example: 61 C3 A9 with maxBytes 2
    // keeps only the 61, because the é would end at 3.
    if (pos > maxBytes) break;
    keep = pos;
  }
  return utf8.substr(0, keep);
}

}  // namespace arkwell::archive
