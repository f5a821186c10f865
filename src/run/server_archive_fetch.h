#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <stop_token>

struct TAppSettings;
struct TAppPaths;

// Fetches a server task's archive for a restore. The window's only way to
// the server: whatever the transfer clients add (the kept archives, another
// protocol), a restore reaches it through here.
//
// Downloads the task's current archive ("Task.zip" in the settings' server
// folder) to `localPath`. Runs on the caller's thread (not the window's);
// `progress` is called there too. Returns an empty string when the file is
// complete, else the Russian reason.
QString FetchServerArchive(const TAppSettings& settings, const TAppPaths& paths, const QString& taskName,
                           const QString& localPath, const std::function<void(qint64, qint64)>& progress,
                           std::stop_token stop);
