#pragma once

#include <QElapsedTimer>
#include <QTimer>

class QProgressBar;

// Puts positions on a progress bar at most FrameMs apart.
//
// A bar repaints at once, synchronously, on every change it can show, and an
// upload reports each 4 KiB block: on a large file the bar painted hundreds
// of times and cost the window as much as sending the file. Thirty frames a
// second still move it smoothly. The bar's minimum and maximum show at once;
// a position held back shows when its frame is due, even if none follows it.
class TProgressPacer {
 public:
  static constexpr int FrameMs = 33;

  explicit TProgressPacer(QProgressBar* bar);

  // Starts over at `value`, shown at once, and drops a held-back position.
  void Reset(int value);
  // Shows `value` now, or when the next frame is due.
  void Show(int value);

 private:
  void Apply(int value);

  QProgressBar* Bar;
  QTimer Frame;  // single shot: shows the held-back position
  QElapsedTimer SinceShown;
  int Held = -1;  // the position waiting for its frame, or -1
};
