#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Case-insensitive index of stored names. It keeps no names of its own: each
// slot holds a position in the list and 32 bits of the hash of that entry's
// lower-case name, so a lookup compares names only where the hashes agree
// and the caller checks those candidates against the list.
namespace arkwell::archive {

class TZAHashedStringList {
 public:
  // The hash the index is keyed by, of a name already in lower case.
  static uint32_t HashOf(std::string_view lowerName);

  void Clear();
  void Reserve(size_t count);
  void Add(uint32_t hash, size_t position);
  // Positions whose hash is `hash`, in ascending order.
  std::vector<size_t> Candidates(uint32_t hash) const;
  size_t Size() const { return Used; }

 private:
  struct TSlot {
    uint32_t Hash = 0;
    uint32_t PositionPlusOne = 0;  // 0: empty
  };
  void Grow();

  std::vector<TSlot> Slots;
  size_t Used = 0;
};

}  // namespace arkwell::archive
