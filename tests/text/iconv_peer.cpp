/*
 * Wraps iconv into one conversion plus a flush that yields nullopt on any refusal, and writes one
 * code point as four little-endian bytes, so tests can check the text tables against the system
 * converter.
 */
#include "iconv_peer.h"

#include <iconv.h>

#include <stdexcept>
#include <vector>

namespace arkwell::text::testing {

std::optional<std::string> IconvConvert(const std::string& input, const char* from,
                                        const char* to) {
  iconv_t cd = iconv_open(to, from);
  // An encoding pair iconv does not know throws instead of returning nullopt, so it cannot pass
  // for refused input.
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot convert these");
  std::vector<char> in(input.begin(), input.end());
  std::vector<char> out(input.size() * 4 + 16);
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  // Flush: a dangling half of a sequence must count as a refusal too.
  const size_t flushed = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1) || flushed == static_cast<size_t>(-1) || inLeft != 0)
    return std::nullopt;
  return std::string(out.data(), static_cast<size_t>(outPtr - out.data()));
}

std::string Utf32Le(char32_t cp) {
  std::string s(4, '\0');
  // Low byte first: U+10FFFF gives the bytes FF FF 10 00.
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((cp >> (8 * i)) & 0xFF);
  return s;
}

}  // namespace arkwell::text::testing
