/*
 * Shortens names longer than a limit while keeping all names from one call unique under case
 * folding. FitNames first reserves every name that already fits. Then, in list order, it tries
 * Shorten on each long name with counter 0, 1, 2 and so on, until the folded candidate is not
 * taken.
 */
#include "disc/image/name_fitting.h"

#include <string>
#include <unordered_set>

#include "disc/image/text_convert.h"

namespace arkwell::disc {

namespace {

// An extension is kept only if it is at most 16 units with its dot and the dot is not the first
// character.
constexpr std::size_t kMaxKeptExtension = 16;  // with its dot

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

std::u16string Shorten(const std::u16string& name, std::size_t max_length, unsigned counter) {
  std::u16string extension;
  const std::size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos && dot > 0 && name.size() - dot <= kMaxKeptExtension)
    extension = name.substr(dot);
  std::u16string suffix;
  if (counter > 0) {
    for (char c : "~" + std::to_string(counter)) suffix += static_cast<char16_t>(c);
  }
  // Example: a 120-unit name ending ".pdf" with limit 103 keeps a 99-unit stem at counter 0; at
  // counter 2 the "~2" leaves 97.
  const std::size_t stem_length = max_length - extension.size() - suffix.size();
  std::u16string stem = name.substr(0, stem_length);
  // A trailing high surrogate is dropped so no half pair remains; the name is then one unit
  // shorter.
  if (!stem.empty() && IsHighSurrogate(stem.back())) stem.pop_back();
  return stem + suffix + extension;
}

}  // namespace

std::vector<std::u16string> FitNames(const std::vector<std::u16string>& names,
                                     std::size_t max_length) {
  std::vector<std::u16string> fitted(names.size());
  std::unordered_set<std::u16string> taken;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() <= max_length) {
      fitted[i] = names[i];
      taken.insert(FoldCase(names[i]));
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() <= max_length) continue;
    for (unsigned counter = 0;; ++counter) {
      std::u16string candidate = Shorten(names[i], max_length, counter);
      if (taken.insert(FoldCase(candidate)).second) {
        fitted[i] = std::move(candidate);
        break;
      }
    }
  }
  return fitted;
}

}  // namespace arkwell::disc
