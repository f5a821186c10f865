/*
 * Matches names against masks with * and ? after passing both through LowerUtf8 and splitting them
 * into code points, so case is ignored and a multi-byte character counts as one. MaskSelects picks
 * what a mask is matched against: the whole path for a mask starting with "/", the last component
 * for a mask without "/", otherwise the path relative to the working base.
 */
#include "archive/wildcard.h"

#include <vector>

#include "archive/path_names.h"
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

class TMatcher {
 public:
  TMatcher(std::u32string text, std::u32string pattern)
      : T(std::move(text)), Q(std::move(pattern)), Failed((T.size() + 1) * (Q.size() + 1), 0) {}

  bool Match(size_t ti, size_t qi) {
    while (true) {
      // A lone trailing "*" takes any rest, the empty one included.
      if (Q.size() - qi == 1 && Q[qi] == U'*') return true;
      if (ti == T.size()) return qi == Q.size();
      if (qi == Q.size()) return false;
      if (Q[qi] == U'*') {
        // Each (ti, qi) pair at a star fails at most once before it is remembered, which bounds
        // the work by text length times pattern length.
        char& failed = Failed[ti * (Q.size() + 1) + qi];
        if (failed) return false;
        for (size_t p = ti; p < T.size(); ++p)
          if (Match(p, qi + 1)) return true;
        failed = 1;
        return false;
      }
      if (Q[qi] != U'?' && Q[qi] != T[ti]) return false;
      ++ti;
      ++qi;
    }
  }

 private:
  std::u32string T;
  std::u32string Q;
  std::vector<char> Failed;  // (ti, qi) pairs known not to match, to keep "*" runs linear
};

std::string FolderPartOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool WildcardMatch(const std::string& text, const std::string& pattern) {
  // Both masks select everything without building the matcher.
  if (pattern == "*.*" || pattern == "*") return true;
  TMatcher matcher(Folded(text), Folded(pattern));
  return matcher.Match(0, 0);
}

bool MaskSelects(const std::string& mask, const std::string& path, bool isFolder,
                 const std::string& workingBase) {
  if (mask == "*.*") return true;
  std::string p = path;
  std::string k = mask;
  // A folder is compared with a trailing slash; the mask gets one too unless it ends in "*" or
  // "/", so the mask "docs" becomes "docs/" for the folder "docs".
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

}  // namespace arkwell::archive
