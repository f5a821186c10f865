#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <optional>
#include <ostream>

// Helpers the platform and store tests share.

// Sets an environment variable for the life of the object, then puts the
// previous value back.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const QString& value);
  ~TScopedEnv();
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  const char* Name;
  std::optional<QByteArray> Previous;
};

// Caps the size of any file this process writes (RLIMIT_FSIZE), so a write
// past `bytes` fails half-way like a full disk; lifted again on destruction.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(long bytes);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  long PreviousSoft = 0;
};

// A temporary folder holding the data folder ("home"), the config folder
// (key), the autostart folder and a machine-wide config folder, with the
// environment pointing at them.
class TTestHome {
 public:
  TTestHome();
  QString Root() const { return Dir.path(); }
  QString Home() const { return Dir.path() + QStringLiteral("/home/"); }
  QString Config() const { return Dir.path() + QStringLiteral("/config"); }
  QString Autostart() const { return Dir.path() + QStringLiteral("/autostart"); }
  // Stands in for /etc/xdg: the machine-wide autostart folder is under it.
  QString SystemConfig() const { return Dir.path() + QStringLiteral("/xdg"); }

 private:
  QTemporaryDir Dir;
  std::optional<TScopedEnv> HomeEnv, ConfigEnv, AutostartEnv, SystemConfigEnv;
};

QByteArray ReadBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& bytes);
bool RunningAsRoot();
// Names in `folder` other than `keep` (leftover temporary files).
QStringList OtherEntries(const QString& folder, const QStringList& keep);

// Readable values in test failure messages.
void PrintTo(const QString& text, std::ostream* out);
void PrintTo(const QByteArray& bytes, std::ostream* out);
