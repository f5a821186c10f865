// Writes an image stream into a file: a temporary file beside the target,
// renamed over it only when every block has been written, so a failed run
// never leaves a half image under the target's name.
#pragma once

#include <string>

#include "disc/engine/image_stream.h"

namespace arkwell::iso {

struct TWriteOutcome {
  bool Ok = false;
  bool SourceFailed = false;  // the stream could not read a source file
  std::string Message;
};

TWriteOutcome WriteImageFile(disc::TImageStream& stream, const std::string& path);

}  // namespace arkwell::iso
