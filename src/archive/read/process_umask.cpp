/*
 * Reads the mask without changing it, as the octal value on the Umask line of /proc/self/status,
 * kept to permission bits; 022 when the file cannot be opened or has no such line.
 */
#include "archive/read/process_umask.h"

#include <cstdio>
#include <cstring>

namespace arkwell::archive {

mode_t ProcessUmask() {
  constexpr mode_t kUsual = 022;
  FILE* status = std::fopen("/proc/self/status", "re");
  if (!status) return kUsual;
  char line[256];
  mode_t mask = kUsual;
  while (std::fgets(line, sizeof line, status)) {
    unsigned value = 0;
    if (std::strncmp(line, "Umask:", 6) == 0 && std::sscanf(line + 6, "%o", &value) == 1) {
      mask = static_cast<mode_t>(value & 0777);
      break;
    }
  }
  std::fclose(status);
  return mask;
}

}  // namespace arkwell::archive
