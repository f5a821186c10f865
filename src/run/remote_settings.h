#pragma once

#include <QString>

#include "remote/remote_server.h"

struct TAppSettings;
struct TAppPaths;

// The server of the settings' "Сервер" tab as the transfer clients take it.
// `port` is the port already checked. Trusted SFTP keys are read from the
// user's ~/.ssh/known_hosts and the data folder's "known_hosts", which is
// the only one the program writes; pinned TLS certificates from the data
// folder's "pinned_certificates".
arkwell::remote::TServer RemoteServerFromSettings(const TAppSettings& settings, const TAppPaths& paths, int port);

// The protocol of the settings; an unknown word counts as FTP.
arkwell::remote::TProtocol SettingsProtocol(const TAppSettings& settings);
