#pragma once

#include <QDateTime>
#include <utility>

#include "platform/clock.h"

// A clock that stands still where the test puts it.
class TFixedClock final : public IClock {
 public:
  explicit TFixedClock(QDateTime now) : Current(std::move(now)) {}
  QDateTime Now() const override { return Current; }
  void Set(const QDateTime& now) { Current = now; }

 private:
  QDateTime Current;
};
