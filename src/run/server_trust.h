#pragma once

#include "core/server_trust.h"

struct TAppPaths;

// Fetches and trusts server keys through the transfer clients: SFTP host
// keys go to the data folder's "known_hosts", TLS certificates are pinned in
// its "pinned_certificates".
class TServerTrust final : public IServerTrust {
 public:
  explicit TServerTrust(const TAppPaths& paths) : Paths(paths) {}
  TServerKey FetchServerKey(const TAppSettings& settings) override;
  bool TrustServerKey(const TAppSettings& settings, const QString& fingerprint, QString* problem) override;

 private:
  const TAppPaths& Paths;
};
