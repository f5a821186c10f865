// Names that are too long for a record. A Joliet directory record could hold
// 110 characters (its length is one byte), but readers stop at 103 (libarchive
// cuts longer names, extension and all), so Joliet names are fitted to 103.
// UDF file identifiers hold at most 127. Longer names are cut, keeping the
// extension, and made unique within their directory with "~N".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace arkwell::disc {

inline constexpr std::size_t kJolietMaxNameLength = 103;
inline constexpr std::size_t kUdfMaxNameLength = 127;

// Fits every name of one directory to `max_length` UTF-16 units; names that
// fit are kept as they are. The result is in the order of `names`.
std::vector<std::u16string> FitNames(const std::vector<std::u16string>& names,
                                     std::size_t max_length);

}  // namespace arkwell::disc
