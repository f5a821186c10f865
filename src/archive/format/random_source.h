#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace arkwell::archive {

// Where the random bytes of encryption headers come from. The writer holds
// one of these; tests may install a reproducible one.
using TZARandomSource = std::function<void(uint8_t* out, size_t size)>;

// The operating system's random source (getrandom); throws when it fails.
void SystemRandomBytes(uint8_t* out, size_t size);

}  // namespace arkwell::archive
