/*
 * Converts names between UTF-8, UTF-16, CP1251 (through iconv) and UCS-2 big-endian, and compares
 * them by ASCII case, by simple folding or by the locale's collation. Malformed input never fails:
 * bad UTF-8 and lone surrogates become U+FFFD, and units the code page cannot hold become "?".
 * FoldUnit is the single per-unit table behind both FoldCase and EqualNoCase, so folding and
 * matching always agree.
 */
#include "disc/text_convert.h"

#include <iconv.h>

#include <cerrno>
#include <cwchar>
#include <memory>

namespace arkwell::disc {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// One iconv conversion state, closed when it goes out of scope.
class TIconv {
 public:
  // iconv_open returns (iconv_t)-1 on failure; Valid tests for that, and the destructor closes
  // only a valid handle.
  TIconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~TIconv() {
    if (Valid()) iconv_close(handle_);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  bool Valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return handle_; }

 private:
  iconv_t handle_;
};

// Encodes one code point as one to four UTF-8 bytes, e.g. U+00E9 gives C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Maps one unit to upper case for the listed ranges and returns every other unit unchanged;
// surrogates fall outside all ranges, so characters above U+FFFF are never folded.
char16_t FoldUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return c - 0x20;
  if (c < 0x80) return c;
  // Latin-1 supplement (except the division sign) and the Latin Extended-A pairs.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  const bool even_upper = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) ||
                          (c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) ||
                          (c >= 0x4D0 && c <= 0x4FF);
  // In these blocks the capital is at the even code point with its small letter one above, e.g.
  // U+0101 folds to U+0100.
  if (even_upper) return (c & 1) ? static_cast<char16_t>(c - 1) : c;
  const bool odd_upper =
      (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E) || (c >= 0x4C1 && c <= 0x4CE);
  // Here the order is reversed: U+013A folds to U+0139.
  if (odd_upper) return (c & 1) ? c : static_cast<char16_t>(c - 1);
  // Greek.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c == 0x3C2) return 0x3A3;
  // Cyrillic: the basic letters and the Ѐ-Џ row.
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  // U+0450-U+045F fold down by 50h to U+0400-U+040F, e.g. U+0451 to U+0401.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c == 0x4CF) return 0x4C0;
  return c;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, c = b & 0x1F, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, c = b & 0x0F, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, c = b & 0x07, minimum = 0x10000;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    // A lead byte whose continuation bytes would run past the end of the text is replaced.
    bool ok = i + extra < text.size();  // every continuation byte is present
    for (int k = 1; ok && k <= extra; ++k) {
      const unsigned char n = static_cast<unsigned char>(text[i + k]);
      if ((n & 0xC0) != 0x80)
        ok = false;
      else
        c = (c << 6) | (n & 0x3F);
    }
    // Overlong forms, values above U+10FFFF and encoded surrogates are rejected. On any failure
    // only the lead byte is consumed and the next byte is decoded afresh, so C0 80 gives two
    // replacements.
    if (!ok || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += kReplacement;
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      // Splits into a surrogate pair: U+1F600 minus 10000h is F600h, giving D83D DE00.
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += extra + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Two units are combined only when a high surrogate is directly followed by a low one; a
    // surrogate of either kind on its own becomes U+FFFD.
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

std::string Utf16ToCodePage(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  // Most names are plain ASCII: the converter is opened only when needed.
  std::unique_ptr<TIconv> conv;
  for (char16_t unit : text) {
    if (unit < 0x80) {
      out += static_cast<char>(unit);
      continue;
    }
    // The converter opens at the first non-ASCII unit and is reused for the rest of the text. If
    // it cannot be opened, every non-ASCII unit becomes "?".
    if (!conv) conv = std::make_unique<TIconv>("CP1251", "UTF-16LE");
    char in_bytes[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    char out_byte[4];
    char* in_ptr = in_bytes;
    char* out_ptr = out_byte;
    std::size_t in_left = 2;
    std::size_t out_left = sizeof out_byte;
    // Each unit is converted on its own, and a result is accepted only if it is exactly one byte.
    if (conv->Valid() &&
        iconv(conv->Get(), &in_ptr, &in_left, &out_ptr, &out_left) !=
            static_cast<std::size_t>(-1) &&
        out_ptr == out_byte + 1) {
      out += out_byte[0];
    } else {
      out += '?';
      // Resets the conversion state after a failed unit so the next unit starts clean.
      if (conv->Valid()) iconv(conv->Get(), nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return out;
}

// Only a-z are folded, and bytes are compared as unsigned. When one name is a prefix of the other,
// the shorter sorts first, e.g. "ab" before "ABC".
int CompareAsciiNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 0x20;
    if (y >= 'a' && y <= 'z') y -= 0x20;
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::u16string FoldCase(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = FoldUnit(c);
  return out;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  // The length test can come first because FoldUnit maps each unit to exactly one unit.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldUnit(a[i]) != FoldUnit(b[i])) return false;
  return true;
}

int CollateUtf16(std::u16string_view a, std::u16string_view b) {
  // wchar_t is UTF-32 on Linux: surrogate pairs are combined first.
  auto widen = [](std::u16string_view s) {
    std::wstring w;
    w.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      char32_t c = s[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
          s[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      }
      w += static_cast<wchar_t>(c);
    }
    return w;
  };
  // wcscoll orders by the LC_COLLATE category of the current C locale.
  const int r = std::wcscoll(widen(a).c_str(), widen(b).c_str());
  if (r != 0) return r < 0 ? -1 : 1;
  if (a == b) return 0;
  return a < b ? -1 : 1;  // a collation tie still needs a fixed order
}

std::vector<std::uint8_t> ToUcs2BigEndian(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 2);
  for (char16_t unit : text) {
    // High byte first, with surrogates written as two separate units, e.g. U+0410 gives 04 10.
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  }
  return out;
}

}  // namespace arkwell::disc
