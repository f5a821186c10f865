// Names that are too long for a record: Joliet directory records hold at most
// 110 characters (the record length is one byte) and UDF file identifiers at
// most 127. Longer names are cut, keeping the extension, and made unique
// within their directory with "~N".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace arkwell::disc {

inline constexpr std::size_t kJolietMaxNameLength = 110;
inline constexpr std::size_t kUdfMaxNameLength = 127;

// Fits every name of one directory to `max_length` UTF-16 units; names that
// fit are kept as they are. The result is in the order of `names`.
std::vector<std::u16string> FitNames(const std::vector<std::u16string>& names,
                                     std::size_t max_length);

}  // namespace arkwell::disc
