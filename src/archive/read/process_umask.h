#pragma once

#include <sys/types.h>

namespace arkwell::archive {

// The process's file mode creation mask. Asking umask(2) means setting it,
// which would let a file another thread creates meanwhile get the wrong
// mode, so it is read from /proc where the system shows it; 022 otherwise.
mode_t ProcessUmask();

}  // namespace arkwell::archive
