#pragma once

#include <QDateTime>

// Where "now" comes from. The scheduler and the log read the time only through
// this, so tests can place a tick at any second without waiting for it.
class IClock {
 public:
  virtual ~IClock() = default;
  virtual QDateTime Now() const = 0;
};

class TSystemClock final : public IClock {
 public:
  QDateTime Now() const override;
};
