/*
 * Picks, by index, the entries that a list of names or wildcard patterns asks for; an empty list
 * picks every entry.
 */
#include <string_view>

#include "archive/search/wildcard.h"
#include "archive/zip_restore.h"

namespace arkwell::archive {

namespace {

// The loop stops at one character, so a name of "/" alone stays "/".
std::string_view WithoutTrailingSlash(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  return name;
}

bool Selects(const std::string& pattern, const std::string& name) {
  if (pattern.find_first_of("*?") != std::string::npos) return WildcardMatch(name, pattern);
  const std::string_view wanted = WithoutTrailingSlash(pattern);
  const std::string_view have = WithoutTrailingSlash(name);
  // Beyond an exact match, the '/' boundary check lets "docs" select "docs/a" but not "docs2/a".
  if (have == wanted) return true;
  // Everything inside a folder that is named.
  return have.size() > wanted.size() && have.substr(0, wanted.size()) == wanted && have[wanted.size()] == '/';
}

}  // namespace

std::vector<size_t> SelectEntries(const TZipReader& archive, const std::vector<std::string>& patterns) {
  std::vector<size_t> chosen;
  const std::vector<TZipEntry>& entries = archive.Entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (patterns.empty()) {
      chosen.push_back(i);
      continue;
    }
    for (const std::string& pattern : patterns) {
      if (Selects(pattern, entries[i].Name)) {
        chosen.push_back(i);
        // The break keeps an entry that several patterns match to a single index, and the indices
        // stay in archive order.
        break;
      }
    }
  }
  return chosen;
}

}  // namespace arkwell::archive
