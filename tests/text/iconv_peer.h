#pragma once

#include <optional>
#include <string>

namespace arkwell::text::testing {

// The C library's converter, the peer the tables are checked against: the
// bytes of `input` converted from `from` to `to`, or nullopt when the
// converter refuses any of it.
std::optional<std::string> IconvConvert(const std::string& input, const char* from, const char* to);

std::string Utf32Le(char32_t cp);

}  // namespace arkwell::text::testing
