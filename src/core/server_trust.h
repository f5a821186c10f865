#pragma once

#include <QString>

struct TAppSettings;

// The key (SFTP) or certificate (FTPS, https) the server of the settings
// shows now.
struct TServerKey {
  QString Where;        // "host:port"
  QString Fingerprint;  // "" when it could not be had
  bool Known = false;   // already trusted
};

// Trusting a server's key from the settings dialog. The window reaches the
// transfer clients only through this; the composition root sets the one
// the backup runner's library provides.
class IServerTrust {
 public:
  virtual ~IServerTrust() = default;
  virtual TServerKey FetchServerKey(const TAppSettings& settings) = 0;
  // Trusts the server's key if it still shows `fingerprint` (the one the
  // user saw); false with the words of why not in `problem`.
  virtual bool TrustServerKey(const TAppSettings& settings, const QString& fingerprint, QString* problem) = 0;
};
