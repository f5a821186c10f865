/*
 * Fills a buffer from the kernel's getrandom, looping until every byte is written.
 */
#include "archive/format/random_source.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace arkwell::archive {

void SystemRandomBytes(uint8_t* out, size_t size) {
  size_t done = 0;
  // A call may return fewer bytes than asked, so each pass asks only for the rest.
  while (done < size) {
    const ssize_t got = getrandom(out + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("No random source for the encryption header");
    }
    done += static_cast<size_t>(got);
  }
}

}  // namespace arkwell::archive
