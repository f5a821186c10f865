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
  // The server's protocol: "ftp", "ftps", "sftp", "webdav" or "s3" (absent: ftp).
  QString FtpProtocol = QStringLiteral("ftp");
  bool FtpTls = true;                              // WebDAV and S3: https (else http)
  QString FtpRegion = QStringLiteral("us-east-1");  // S3
  QString FtpKeyFile;                              // SFTP: the private key; empty: the password
  int FtpKeepRemote = 0;                           // earlier archives kept on the server
  bool LogSave = false;
  bool Hide = false;
  bool SoundOn = false;
  bool TrayOn = false;
  bool EmailOn = false;
  QString TaskStart;
  QString TaskStop;
  // At start, run once what fell due while the program was not running.
  bool RunMissed = false;
  QString SmtpHost;
  QString SmtpUser;
  QString SmtpPassword;  // plain in memory, protected in the file
  QString SmtpPort;
  QString MailTo;
  QString Autostart;  // what the autostart entry starts; "" = off
  // Why a stored password cannot be opened (lost key, another user's or
  // machine's file); "" when it can. Set by every load.
  QString FtpPasswordProblem;
  QString SmtpPasswordProblem;
};

// settings.ini beside the executable (or in ARKWELL_HOME).
class TSettingsStore {
 public:
  explicit TSettingsStore(QString settingsIniPath);

  // Reads every key into `s` (a missing key or file leaves the field as it
  // is; a boolean that is not a number stays as it is), then the autostart
  // value. A protected password that cannot be opened (another user's key)
  // leaves its field as it is.
  void LoadSettings(TAppSettings& s) const;
  // Erases and rewrites the four sections the program owns ("General" and any
  // other content is kept, never written). The file is written whole and
  // atomically: on failure it is left as it was, and false is returned with
  // a reason in `error`. A password field left empty does not overwrite a
  // protected value this user cannot open.
  bool SaveSettings(const TAppSettings& s, QString* error = nullptr) const;
  // Writes or removes the autostart entry for `executablePath`.
  static bool SetAutostart(bool on, const QString& executablePath, QString* error);

 private:
  QString Path;
};
