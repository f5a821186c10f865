/*
 * Converts text between UTF-8, UTF-16 and single code points. Its decoder turns each invalid byte
 * into a code point in U+DC80..U+DCFF, so the byte survives re-encoding. NextCodePoint is the one
 * decoder: IsWellFormedUtf8, CutUtf8, LowerUtf8 and Utf8ToUtf16 all walk text through it, and
 * AppendUtf8 reverses it. Lower-casing uses one lazily created C.UTF-8 locale shared by every
 * call, with a small fixed table when the system has no such locale.
 */
#include "text/utf.h"

#include <locale.h>
#include <wctype.h>

#include <memory>
#include <type_traits>

namespace arkwell::text {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Only bytes 0x80..0xFF are ever stored this way, because bytes below 0x80 always decode as
// themselves.
bool IsRawByte(char32_t cp) { return cp >= 0xDC80 && cp <= 0xDCFF; }

struct LocaleDeleter {
  void operator()(locale_t loc) const {
    if (loc) freelocale(loc);
  }
};

// A UTF-8 character-type locale for towlower_l, independent of the process
// locale; null when the system has none.
locale_t CaseLocale() {
  // Function-local static: it is created on the first call and freed by LocaleDeleter at exit. A
  // null result is kept and never retried.
  static const std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleDeleter> loc(
      newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr)));
  return loc.get();
}

char32_t LowerCodePoint(char32_t cp) {
  // ASCII is folded here without the locale, so ASCII results never depend on it.
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  if (IsRawByte(cp)) return cp;
  if (locale_t loc = CaseLocale())
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
  // Without the locale: Latin-1 and Cyrillic, the letters names here use.
  if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) return cp + 0x20;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
  // For example, U+0401 becomes U+0451; this range sits 0x50 below its lower-case forms, not 0x20.
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
  return cp;
}

}  // namespace

char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // The caller must keep pos below text.size(), because this read is unchecked.
  const unsigned char b0 = s[pos];
  // Consumes only the lead byte, so decoding resynchronises at the next byte. For example, 0xC3
  // followed by 'A' yields U+DCC3 and then 'A'.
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
  if (pos + static_cast<std::size_t>(len) > n) return raw();
  for (int i = 1; i < len; ++i) {
    const unsigned char b = s[pos + static_cast<std::size_t>(i)];
    if ((b & 0xC0) != 0x80) return raw();
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 80 gives 0, below min 0x80), encoded surrogates and values past
  // U+10FFFF.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return raw();
  pos += static_cast<std::size_t>(len);
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (IsRawByte(cp)) {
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

bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

bool IsWellFormedUtf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const unsigned char b = static_cast<unsigned char>(bytes[pos]);
    const std::size_t before = pos;
    const char32_t cp = NextCodePoint(bytes, pos);
    // A decoding failure shows as a one-byte step that yields exactly 0xDC00 + b. A valid sequence
    // cannot yield that, since encoded surrogates are rejected.
    if (b >= 0x80 && pos == before + 1 && cp == 0xDC00u + b) return false;
  }
  return true;
}

std::string CutUtf8(std::string_view utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return std::string(utf8);
  std::size_t pos = 0;
  std::size_t keep = 0;
  while (pos < utf8.size()) {
    NextCodePoint(utf8, pos);
    // For "aé" (61 C3 A9) with maxBytes 2, keep is 1 after 'a'. After é, pos is 3 > 2, so the
    // result is "a".
    if (pos > maxBytes) break;
    keep = pos;
  }
  return std::string(utf8.substr(0, keep));
}

std::string LowerUtf8(std::string_view utf8) {
  if (IsAscii(utf8)) {
    std::string out(utf8);
    for (char& c : out) c = LowerAscii(c);
    return out;
  }
  std::string out;
  // Only a hint: a lowered character may need a different number of bytes.
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) AppendUtf8(out, LowerCodePoint(NextCodePoint(utf8, pos)));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = NextCodePoint(text, pos);
    if (IsRawByte(cp)) {
      // Unlike AppendUtf8, this loses the byte value: each invalid byte becomes one U+FFFD.
      out += kReplacement;
    } else if (cp >= 0x10000) {
      // For U+1F600 the offset is 0xF600, giving the pair 0xD83D, 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace arkwell::text
