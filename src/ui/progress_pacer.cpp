/*
 * Throttles a progress bar. Show applies a position at once when it is an end of the range or a
 * full frame has passed; otherwise it keeps the newest position in Held and arms Frame for the
 * rest of the frame.
 */
#include "ui/progress_pacer.h"

#include <QProgressBar>
#include <algorithm>

TProgressPacer::TProgressPacer(QProgressBar* bar) : Bar(bar) {
  Frame.setSingleShot(true);
  QObject::connect(&Frame, &QTimer::timeout, &Frame, [this] {
    if (Held >= 0) Apply(Held);
  });
}

void TProgressPacer::Reset(int value) {
  Frame.stop();
  Held = -1;
  SinceShown.invalidate();
  Bar->setValue(value);
}

void TProgressPacer::Show(int value) {
  if (value == (Held >= 0 ? Held : Bar->value())) return;
  if (value == Bar->minimum() || value == Bar->maximum() || !SinceShown.isValid() ||
      SinceShown.elapsed() >= FrameMs) {
    Apply(value);
    return;
  }
  Held = value;
  // An armed timer keeps its deadline, and later positions only replace Held.
  if (!Frame.isActive())
    Frame.start(static_cast<int>(std::max<qint64>(0, FrameMs - SinceShown.elapsed())));
}

void TProgressPacer::Apply(int value) {
  Frame.stop();
  Held = -1;
  Bar->setValue(value);
  SinceShown.start();
}
