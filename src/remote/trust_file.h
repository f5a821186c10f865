#pragma once

#include <string>
#include <vector>

namespace arkwell::remote {

// The lines of a small text file of trusted keys ("" lines and "#" comments
// kept), and its atomic rewrite (a temporary file beside it, then a rename),
// mode 0600.
std::vector<std::string> ReadTrustLines(const std::string& path);
bool WriteTrustLines(const std::string& path, const std::vector<std::string>& lines, int& error);

}  // namespace arkwell::remote
