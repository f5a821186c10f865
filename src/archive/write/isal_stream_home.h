#pragma once

#include <isa-l/igzip_lib.h>

#include <cstddef>

namespace arkwell::archive {

// Where an ISA-L stream lives, chosen so that its levels 1 and 2 give the
// same bytes in every run.
//
// Their x86-64 code (seen in 2.30) takes, at the first byte of a stream
// started without history, the hash slot of the third byte from the wrong
// register: a CRC-32C of bits 16 to 47 of the stream structure's address
// instead of the data. The slot it marks there steers a few matches further
// on, so with the address space laid out at random, the same file came out
// a few bytes longer or shorter from one run to the next (every result still
// correct deflate). A structure whose address gives that hash a fixed value
// in every bit a hash mask can keep (15) makes the bytes depend on the data
// alone, whichever thread or run compresses it.
//
// The structure is mapped on its own at such an address, near where the
// system puts mappings anyway. Where that cannot be done (another system,
// another processor, no room, a tool that watches the memory) the home is
// not placed, and the caller keeps to a level without the fault.
class TZAIsalStreamHome {
 public:
  TZAIsalStreamHome();
  ~TZAIsalStreamHome();
  TZAIsalStreamHome(const TZAIsalStreamHome&) = delete;
  TZAIsalStreamHome& operator=(const TZAIsalStreamHome&) = delete;

  // The stream at its chosen place, or null when it could not be placed.
  isal_zstream* Stream() const { return Placed; }

 private:
  isal_zstream* Placed = nullptr;
  size_t MappedSize = 0;
};

// The hash value every placed home gives (in the low 15 bits), and the one an
// address gives; exposed for the tests.
inline constexpr unsigned kIsalHomeHash = 0;
unsigned IsalHomeHashOf(const void* address);

}  // namespace arkwell::archive
