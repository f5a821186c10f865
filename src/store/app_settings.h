#pragma once

#include <QString>

// The settings record; values before the first load are the defaults.
struct TAppSettings {
  bool ShowToolbar = true;
  bool ShowLog = true;
  QString TempDir;  // ends with a path separator once set
  QString FtpHost;
  QString FtpPort;
  QString FtpUser;
  QString FtpPassword;  // plain in memory, protected in the file
  QString FtpPath;
  bool FtpPassive = false;
  bool LogSave = false;
  bool Hide = false;
  bool SoundOn = false;
  bool TrayOn = false;
  bool EmailOn = false;
  QString TaskStart;
  QString TaskStop;
  QString SmtpHost;
  QString SmtpUser;
  QString SmtpPassword;  // plain in memory, protected in the file
  QString SmtpPort;
  QString MailTo;
  QString Autostart;  // what the autostart entry starts; "" = off
};

// settings.ini beside the executable (or in ARKWELL_HOME).
class TSettingsStore {
 public:
  explicit TSettingsStore(QString settingsIniPath);

  // Reads every key into `s` (a missing key or file leaves the field as it
  // is; a boolean that is not a number stays as it is), then the autostart value.
  void LoadSettings(TAppSettings& s) const;
  // Erases and rewrites the four sections the program owns ("General" is
  // never written). Returns false when the file could not be written.
  bool SaveSettings(const TAppSettings& s) const;
  // Writes or removes the autostart entry for `executablePath`.
  static bool SetAutostart(bool on, const QString& executablePath, QString* error);

 private:
  QString Path;
};
