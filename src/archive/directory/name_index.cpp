/*
 * An open-addressing hash table with linear probing over a power-of-two array of slots; each slot
 * holds a hash and a position plus one, and zero marks a free slot. Add grows the table before it
 * passes three quarters full, Reserve moves the used slots into the larger array, and Candidates
 * walks the probe run from the hash's home slot to the first free one.
 */
#include "archive/directory/name_index.h"

#include <algorithm>

#include "archive/za_exception.h"

namespace arkwell::archive {

uint32_t TZAHashedStringList::HashOf(std::string_view lowerName) {
  // FNV-1a, 64 bits folded to 32: stable across runs and platforms.
  uint64_t h = 0xCBF29CE484222325ull;
  for (const char c : lowerName) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001B3ull;
  }
  // The fold mixes the high half into the low bits that the slot mask keeps.
  return static_cast<uint32_t>(h ^ (h >> 32));
}

void TZAHashedStringList::Clear() {
  Slots.clear();
  Slots.shrink_to_fit();
  Used = 0;
}

void TZAHashedStringList::Reserve(size_t count) {
  size_t size = 16;
  while (size * 3 < count * 4) size *= 2;  // at most three quarters full
  // Never shrinks. For 13 entries, 16 * 3 = 48 < 52 gives 32 slots.
  if (size <= Slots.size()) return;
  std::vector<TSlot> old;
  old.swap(Slots);
  Slots.assign(size, TSlot{});
  const size_t mask = size - 1;
  for (const TSlot& slot : old) {
    if (slot.PositionPlusOne == 0) continue;
    size_t at = slot.Hash & mask;
    while (Slots[at].PositionPlusOne != 0) at = (at + 1) & mask;
    Slots[at] = slot;
  }
}

void TZAHashedStringList::Grow() { Reserve(std::max<size_t>(Used * 2, 16)); }

void TZAHashedStringList::Add(uint32_t hash, size_t position) {
  // A position must fit its slot; four thousand million entries are beyond
  // what the format's readers take anyway.
  if (position >= UINT32_MAX) throw EZAException(58);
  if ((Used + 1) * 4 > Slots.size() * 3) Grow();
  const size_t mask = Slots.size() - 1;
  size_t at = hash & mask;
  while (Slots[at].PositionPlusOne != 0) at = (at + 1) & mask;
  Slots[at] = {hash, static_cast<uint32_t>(position + 1)};
  ++Used;
}

std::vector<size_t> TZAHashedStringList::Candidates(uint32_t hash) const {
  std::vector<size_t> found;
  if (Slots.empty()) return found;
  const size_t mask = Slots.size() - 1;
  // Nothing is ever removed, so every slot with this hash lies before the first free slot.
  for (size_t at = hash & mask; Slots[at].PositionPlusOne != 0; at = (at + 1) & mask)
    if (Slots[at].Hash == hash) found.push_back(Slots[at].PositionPlusOne - 1);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace arkwell::archive
