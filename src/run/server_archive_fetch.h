#pragma once

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <stop_token>

#include "core/restore_service.h"

struct TAppSettings;
struct TAppPaths;

// A restore's way to a server task's archives. The window's only way to the
// server: whatever the transfer clients add (another protocol), a restore
// reaches it through here. Both run on the caller's thread (not the
// window's) and return an empty string when they succeeded, else the
// Russian reason.

// The task's archives in the settings' server folder: "Task.zip" first when
// it is there, then the earlier ones the server keeps ("Task yyyy-MM-dd
// HH-mm-ss.zip"), newest first.
QString ListServerArchives(const TAppSettings& settings, const TAppPaths& paths, const QString& taskName,
                           QList<TServerArchive>& archives, std::stop_token stop);

// Downloads `archiveName`, which must be one of the task's archives (its
// current one or a kept one), to `localPath`; `progress` is called on the
// caller's thread.
QString FetchServerArchive(const TAppSettings& settings, const TAppPaths& paths, const QString& taskName,
                           const QString& archiveName, const QString& localPath,
                           const std::function<void(qint64, qint64)>& progress, std::stop_token stop);
