#pragma once

#include <QString>
#include <functional>

// Plays a sound file without waiting for it to finish. Each play first closes
// whatever was open before.
class ISoundPlayer {
 public:
  virtual ~ISoundPlayer() = default;

  // Starts playing `path` and returns at once. Returns false when the file
  // cannot be opened at all; a file that opens but cannot be decoded is
  // reported later, from the event loop, through OnFailure.
  virtual bool Play(const QString& path) = 0;

  // Called with the path of a sound that failed after Play had returned.
  std::function<void(const QString& path)> OnFailure;
};
