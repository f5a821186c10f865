// The command log's names of the operation codes.
#pragma once

#include <cstdint>
#include <string>

namespace arkwell::disc {

// The 22-character name of an operation code, padded with spaces; empty for
// codes without one.
const std::string& CommandName(std::uint8_t operation);

}  // namespace arkwell::disc
