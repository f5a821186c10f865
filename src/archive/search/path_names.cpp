/*
 * Turns paths given by the user into absolute, lexically normalized ones and derives stored names
 * from them. ResolvePath anchors a relative path at a base (itself resolved first, or the current
 * directory when empty), and NormalizeAbsolute collapses empty, "." and ".." parts without
 * touching the file system. FormStoredName cuts the resolved path down by store-path mode against
 * the resolved base, then drops the leading "/". LastComponent, FolderPart and RelativeTo are
 * plain string splits on "/".
 */
#include "archive/search/path_names.h"

#include <unistd.h>

#include <cerrno>

#include <vector>

namespace arkwell::archive {

// Doubles the buffer from 4096 bytes only while getcwd reports ERANGE; the last size tried is 2
// MiB, since the check runs after each failure. Any other error, or a longer path, yields "/".
std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

namespace {

// An absolute path without empty, "." or ".." components (a trailing "/"
// apart) is already in its normal form.
bool IsNormalAbsolute(const std::string& path) {
  // Example: "/a//b" fails on the empty part and "/a/./b" on the "." part, while "/a/" passes
  // because start lands on the end. "/" passes as well.
  if (path.empty() || path.front() != '/') return false;
  size_t start = 1;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const size_t length = end - start;
    if (length == 0) return false;
    if (path[start] == '.' && (length == 1 || (length == 2 && path[start + 1] == '.'))) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string NormalizeAbsolute(const std::string& path) {
  // Fast path: a path already normal is returned as it is, without splitting it into parts.
  if (IsNormalAbsolute(path)) return path;
  std::vector<std::string> parts;
  size_t pos = 0;
  // The "<=" lets the part after the last "/" be read too: find gives npos and the part runs to
  // the end. A ".." at the root is dropped, so "/../x" becomes "/x".
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    const std::string part = path.substr(pos, next - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = next + 1;
  }
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  if (out.empty()) return "/";
  // Example: "/a/b/.." leaves the parts [a], giving "/a", and because the path ends in "/.." it
  // becomes "/a/". "/.." leaves no parts and has already returned "/".
  const bool trailing = path.size() > 1 && (path.back() == '/' || path.ends_with("/.") || path.ends_with("/.."));
  if (trailing) out += '/';
  return out;
}

std::string ResolvePath(const std::string& path, const std::string& base) {
  std::string full;
  if (!path.empty() && path.front() == '/') {
    full = path;
  } else {
    // A relative base is resolved against the current directory through the recursive call with an
    // empty base.
    const std::string root = base.empty() ? CurrentDirectory() : ResolvePath(base, std::string());
    full = root + "/" + path;
  }
  std::string out = NormalizeAbsolute(full);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string RelativeTo(const std::string& path, const std::string& base) {
  std::string prefix = base;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  // The path must be strictly longer than the prefix, so the base itself comes back unchanged, and
  // "/ab" does not count as inside "/a" because the prefix is "/a/".
  if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
  return path;
}

std::string FormStoredName(const std::string& path, const std::string& base, TZAStorePathMode mode,
                           const std::string& workingBase) {
  const std::string resolvedBase = ResolvePath(base, workingBase);
  const std::string full = ResolvePath(path, resolvedBase);
  std::string name;
  switch (mode) {
    case TZAStorePathMode::spNoPath:
      name = LastComponent(full);
      break;
    case TZAStorePathMode::spRelativePath:
      // Example: path "docs/a.txt" with base "/home/u" gives "docs/a.txt" here, "a.txt" under
      // spNoPath and "home/u/docs/a.txt" under the full modes. A path outside the base stays full
      // and only loses its "/" below.
      name = full == resolvedBase ? std::string() : RelativeTo(full, resolvedBase);
      break;
    case TZAStorePathMode::spFullPath:
    case TZAStorePathMode::spFullPathWithDrive:
      name = full;
      break;
  }
  // There are no drive letters here; a full path loses its leading "/" in
  // every mode, since readers treat an absolute stored name as unsafe.
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  return name;
}

}  // namespace arkwell::archive
