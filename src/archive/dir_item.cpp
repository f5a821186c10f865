/*
 * Implements directory entries whose 64-bit values are read through the 32-bit marker, and an
 * ordered entry list with a case-insensitive name index. The index maps each lowered name to its
 * positions. Add keeps the index current, while Delete only marks it stale because later positions
 * shift, and the next lookup rebuilds it in full.
 */
#include "archive/dir_item.h"

#include <algorithm>

#include "archive/text_codec.h"
#include "archive/za_exception.h"

namespace arkwell::archive {

uint64_t TDirItem::UncompressedSize() const {
  return CentralDir.UncompressedSize == kMarker32 ? UncompressedSize64 : CentralDir.UncompressedSize;
}

uint64_t TDirItem::CompressedSize() const {
  return CentralDir.CompressedSize == kMarker32 ? CompressedSize64 : CentralDir.CompressedSize;
}

uint64_t TDirItem::LocalOffset() const {
  return CentralDir.LocalHeaderOffset == kMarker32 ? LocalHeaderOffset64 : CentralDir.LocalHeaderOffset;
}

bool TDirItem::IsFolder() const { return (CentralDir.ExternalAttributes & za_attr::Directory) != 0; }

size_t TDirItem::ExtraFieldsLength() const {
  size_t total = 0;
  for (const auto& field : ExtraFields) total += 4 + field.Data.size();
  return total;
}

void TZAHashedStringList::Clear() { Index.clear(); }

// Keys are lowered with LowerUtf8 both when a name is added and when one is looked up, so letter
// case never splits a key.
void TZAHashedStringList::Add(const std::string& name, size_t index) { Index[LowerUtf8(name)].push_back(index); }

const std::vector<size_t>* TZAHashedStringList::Find(const std::string& name) const {
  auto it = Index.find(LowerUtf8(name));
  return it == Index.end() ? nullptr : &it->second;
}

void TZADirArray::Grow() {
  // Example: the first growth reserves 1 000 more entries, then 2 000, 4 000 and 8 000, and from
  // then on 10 000 each time.
  if (GrowthStep < 10000) GrowthStep = std::min<size_t>(GrowthStep * 2, 10000);
  Items.reserve(Items.capacity() + GrowthStep);
}

size_t TZADirArray::Add(TDirItem item) {
  if (Items.size() == Items.capacity()) Grow();
  Items.push_back(std::move(item));
  const size_t index = Items.size() - 1;
  // While the index is stale, the new entry is left out, since the next rebuild covers it.
  if (!IndexStale) Names.Add(Items[index].StoredName, index);
  return index;
}

void TZADirArray::Delete(size_t index) {
  if (index >= Items.size()) throw EZAException(2);
  Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(index));
  IndexStale = true;
}

void TZADirArray::Clear() {
  Items.clear();
  Names.Clear();
  IndexStale = false;
}

void TZADirArray::RebuildIndexIfStale() const {
  if (!IndexStale) return;
  Names.Clear();
  for (size_t i = 0; i < Items.size(); ++i) Names.Add(Items[i].StoredName, i);
  IndexStale = false;
}

std::vector<size_t> TZADirArray::FindAll(const std::string& name) const {
  RebuildIndexIfStale();
  const std::vector<size_t>* hits = Names.Find(name);
  if (!hits) return {};
  const std::string lower = LowerUtf8(name);
  // Every listed position should hold a name that lowers to the key; one that does not, or that
  // lies past the end, means the index is out of step with the list.
  for (size_t index : *hits)
    if (index >= Items.size() || LowerUtf8(Items[index].StoredName) != lower) throw EZAException(58);
  return *hits;
}

long TZADirArray::Find(const std::string& name) const {
  const std::vector<size_t> hits = FindAll(name);
  if (hits.empty()) return -1;
  for (size_t index : hits)
    if (Items[index].StoredName == name) return static_cast<long>(index);
  // With no exact match, the first case-insensitive hit is returned.
  return static_cast<long>(hits.front());
}

long TZADirArray::FindExact(const std::string& name) const {
  for (size_t index : FindAll(name))
    if (Items[index].StoredName == name) return static_cast<long>(index);
  return -1;
}

}  // namespace arkwell::archive
