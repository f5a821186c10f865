#include "archive/search/wildcard.h"

#include <string_view>

#include "archive/search/path_names.h"
#include "text/utf.h"

namespace arkwell::archive {

using text::LowerUtf8;
using text::NextCodePoint;

namespace {

std::u32string Folded(const std::string& utf8) {
  const std::string lower = LowerUtf8(utf8);
  std::u32string out;
  size_t pos = 0;
  while (pos < lower.size()) out.push_back(NextCodePoint(lower, pos));
  return out;
}

// Walks text and pattern as the recursive definition does ("*" tries the
// current position first, never the one after the last character; a lone
// "*" at the end takes the rest), but keeps only the last "*" to go back to:
// whatever an earlier "*" could take, the last one can take as well. No
// memory, and linear for the masks users write.
template <class TChar, class TFold>
bool GlobMatch(std::basic_string_view<TChar> text, std::basic_string_view<TChar> pattern, TFold fold) {
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t ti = 0, qi = 0;
  size_t afterStar = kNone, starAt = 0;
  while (true) {
    if (pattern.size() - qi == 1 && pattern[qi] == TChar('*')) return true;
    bool step = false;
    if (ti == text.size()) {
      if (qi == pattern.size()) return true;
    } else if (qi < pattern.size()) {
      if (pattern[qi] == TChar('*')) {
        afterStar = ++qi;
        starAt = ti;
        continue;
      }
      step = pattern[qi] == TChar('?') || fold(pattern[qi]) == fold(text[ti]);
    }
    if (step) {
      ++ti;
      ++qi;
      continue;
    }
    if (afterStar == kNone || ++starAt >= text.size()) return false;
    ti = starAt;
    qi = afterStar;
  }
}

std::string FolderPartOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool WildcardMatch(const std::string& text, const std::string& pattern) {
  if (pattern == "*.*" || pattern == "*") return true;
  // Names are mostly ASCII: those fold byte by byte, without copies.
  if (text::IsAscii(text) && text::IsAscii(pattern))
    return GlobMatch(std::string_view(text), std::string_view(pattern), text::LowerAscii);
  const std::u32string t = Folded(text);
  const std::u32string q = Folded(pattern);
  return GlobMatch(std::u32string_view(t), std::u32string_view(q), [](char32_t c) { return c; });
}

bool MaskSelects(const std::string& mask, const std::string& path, bool isFolder,
                 const std::string& workingBase) {
  if (mask == "*.*") return true;
  std::string p = path;
  std::string k = mask;
  if (isFolder) {
    if (p.empty() || p.back() != '/') p += '/';
    if (k.empty() || (k.back() != '*' && k.back() != '/')) k += '/';
  }
  if (!k.empty() && k.front() == '/') {
    const std::string pFolder = FolderPartOf(p);
    const std::string kFolder = FolderPartOf(k);
    if (LowerUtf8(pFolder) != LowerUtf8(kFolder)) {
      const std::string kLast = k.substr(kFolder.size());
      return kLast == "*.*" && LowerUtf8(pFolder).rfind(LowerUtf8(kFolder), 0) == 0;
    }
    return WildcardMatch(p, k);
  }
  if (k.find('/') == std::string::npos) return WildcardMatch(LastComponent(p), k);
  return WildcardMatch(RelativeTo(p, workingBase), k);
}

bool AnyMaskSelects(const std::vector<std::string>& masks, const std::string& path, bool isFolder,
                    const std::string& workingBase) {
  for (const std::string& mask : masks)
    if (MaskSelects(mask, path, isFolder, workingBase)) return true;
  return false;
}

}  // namespace arkwell::archive
