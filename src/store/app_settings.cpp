/*
 * Keeps the settings record in step with an ini file. Each load reads every key afresh; small
 * readers leave a field as it was when its key is missing or its text does not parse. A save
 * erases the four sections the program owns and writes all their keys back in one fixed order.
 * Passwords go through the platform's secret protection in both directions, and autostart is read
 * and written by the platform rather than kept in the file.
 */
#include "store/app_settings.h"

#include "platform/autostart.h"
#include "platform/credential_protection.h"
#include "store/crypt_mem_ini_file.h"
#include "store/profile_ini_file.h"

namespace {

// The field's current value is the default, so a missing key keeps what the record already held.
void ReadText(const TProfileIniFile& ini, const char* section, const char* key, QString& field) {
  field = ini.ReadString(QLatin1String(section), QLatin1String(key), field);
}

// "1"/"0" are written; any integer reads (0 false, else true); anything else
// leaves the field alone.
void ReadBool(const TProfileIniFile& ini, const char* section, const char* key, bool& field) {
  int value = 0;
  // ParseStoredInteger also accepts a sign and the "$" or "0x" hex forms, so "$1" reads as true;
  // the empty text of a missing key fails the parse.
  if (ParseStoredInteger(ini.ReadString(QLatin1String(section), QLatin1String(key), QString()),
                         value)) {
    field = value != 0;
  }
}

// A count: a non-negative integer; anything else leaves the field alone.
void ReadCount(const TProfileIniFile& ini, const char* section, const char* key, int& field) {
  int value = 0;
  // "-1" parses as an integer but fails the value >= 0 test, so the field keeps its earlier count.
  if (ParseStoredInteger(ini.ReadString(QLatin1String(section), QLatin1String(key), QString()), value) &&
      value >= 0) {
    field = value;
  }
}

void ReadPassword(const TProfileIniFile& ini, const char* section, const char* key,
                  QString& field, QString& problem) {
  // Cleared first, so an absent key reports no problem and leaves the field as it was.
  problem.clear();
  if (!ini.HasKey(QLatin1String(section), QLatin1String(key))) return;
  QString plain;
  if (TryUnprotectSecret(ini.ReadString(QLatin1String(section), QLatin1String(key), QString()),
                         plain, &problem)) {
    field = plain;
    problem.clear();
  } else if (problem.isEmpty()) {
    problem = QStringLiteral("Сохранённый пароль повреждён");
  }
}

// The value to store for a password field.
QString StoredPassword(const TProfileIniFile& previous, const char* section, const char* key,
                       const QString& plain) {
  // An empty field keeps the old stored text only when it is protected and this user cannot open
  // it. An old value that opens, or one that is not protected, is dropped, so clearing the field
  // really clears the password.
  if (plain.isEmpty()) {
    const QString old = previous.ReadString(QLatin1String(section), QLatin1String(key), QString());
    QString opened;
    if (IsProtectedSecret(old) && !TryUnprotectSecret(old, opened)) return old;
    return QString();
  }
  return ProtectSecret(plain);
}

QString Flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace

TSettingsStore::TSettingsStore(QString settingsIniPath) : Path(std::move(settingsIniPath)) {}

void TSettingsStore::LoadSettings(TAppSettings& s) const {
  // Reloaded on every call, so each load reads the file as it stands now.
  TProfileIniFile ini(Path);
  ini.Reload();
  ReadBool(ini, "Okno", "Instruments", s.ShowToolbar);
  ReadBool(ini, "Okno", "Status", s.ShowLog);
  ReadText(ini, "General", "TempDir", s.TempDir);
  ReadText(ini, "FTP", "Host", s.FtpHost);
  ReadText(ini, "FTP", "Port", s.FtpPort);
  ReadText(ini, "FTP", "User", s.FtpUser);
  ReadPassword(ini, "FTP", "Password", s.FtpPassword, s.FtpPasswordProblem);
  ReadText(ini, "FTP", "Path", s.FtpPath);
  ReadBool(ini, "FTP", "Passive", s.FtpPassive);
  ReadText(ini, "FTP", "Protocol", s.FtpProtocol);
  ReadBool(ini, "FTP", "Tls", s.FtpTls);
  ReadText(ini, "FTP", "Region", s.FtpRegion);
  ReadText(ini, "FTP", "KeyFile", s.FtpKeyFile);
  ReadCount(ini, "FTP", "KeepRemote", s.FtpKeepRemote);
  ReadBool(ini, "Settings", "LogSave", s.LogSave);
  ReadBool(ini, "Settings", "Hide", s.Hide);
  ReadBool(ini, "Settings", "SoundOn", s.SoundOn);
  ReadBool(ini, "Settings", "TrayOn", s.TrayOn);
  ReadBool(ini, "Settings", "EmailOn", s.EmailOn);
  ReadText(ini, "Email", "SMTP", s.SmtpHost);
  ReadText(ini, "Email", "UserName", s.SmtpUser);
  ReadPassword(ini, "Email", "Password", s.SmtpPassword, s.SmtpPasswordProblem);
  ReadText(ini, "Email", "Port", s.SmtpPort);
  ReadText(ini, "Email", "To", s.MailTo);
  ReadText(ini, "Settings", "TaskStart", s.TaskStart);
  ReadText(ini, "Settings", "TaskStop", s.TaskStop);
  ReadBool(ini, "Settings", "RunMissed", s.RunMissed);
  // Autostart comes from the platform, not from the ini file.
  s.Autostart = ReadAutostart();
}

bool TSettingsStore::SaveSettings(const TAppSettings& s, QString* error) const {
  TProfileIniFile ini(Path);
  ini.Reload();
  // Both passwords are worked out before any section is erased, because StoredPassword reads the
  // old values from this same ini. A TSecretError from either call ends the save with nothing
  // changed.
  QString ftpPassword;
  QString smtpPassword;
  try {
    ftpPassword = StoredPassword(ini, "FTP", "Password", s.FtpPassword);
    smtpPassword = StoredPassword(ini, "Email", "Password", s.SmtpPassword);
  } catch (const TSecretError& e) {
    if (error != nullptr) {
      *error = QStringLiteral("Настройки не сохранены: %1").arg(QString::fromStdString(e.what()));
    }
    return false;
  }

  // Erasing first drops keys the record no longer writes; "General", which holds TempDir, is never
  // erased or written here.
  for (const char* section : {"Okno", "FTP", "Settings", "Email"})
    ini.EraseSection(QLatin1String(section));
  // Keys and values pair up by index: entry 5, FTP/Password, takes ftpPassword. The static_assert
  // checks only that the counts match, not the order.
  const std::pair<const char*, const char*> keys[] = {
      {"Okno", "Instruments"},   {"Okno", "Status"},       {"FTP", "Host"},
      {"FTP", "Port"},           {"FTP", "User"},          {"FTP", "Password"},
      {"FTP", "Path"},           {"FTP", "Passive"},       {"FTP", "Protocol"},
      {"FTP", "Tls"},            {"FTP", "Region"},        {"FTP", "KeyFile"},
      {"FTP", "KeepRemote"},     {"Settings", "SoundOn"},
      {"Settings", "TrayOn"},    {"Settings", "EmailOn"},  {"Settings", "LogSave"},
      {"Settings", "Hide"},      {"Email", "SMTP"},        {"Email", "UserName"},
      {"Email", "Password"},     {"Email", "Port"},        {"Email", "To"},
      {"Settings", "TaskStart"}, {"Settings", "TaskStop"},  {"Settings", "RunMissed"},
  };
  const QString values[] = {
      Flag(s.ShowToolbar), Flag(s.ShowLog), s.FtpHost,          s.FtpPort,       s.FtpUser,
      ftpPassword,         s.FtpPath,       Flag(s.FtpPassive), s.FtpProtocol,   Flag(s.FtpTls),
      s.FtpRegion,         s.FtpKeyFile,    QString::number(s.FtpKeepRemote),   Flag(s.SoundOn), Flag(s.TrayOn),
      Flag(s.EmailOn),     Flag(s.LogSave), Flag(s.Hide),       s.SmtpHost,      s.SmtpUser,
      smtpPassword,        s.SmtpPort,      s.MailTo,           s.TaskStart,     s.TaskStop,
      Flag(s.RunMissed),
  };
  static_assert(std::size(keys) == std::size(values));
  for (size_t i = 0; i < std::size(keys); ++i) {
    // The first value WriteString refuses returns before Save, so nothing reaches the file.
    if (!ini.WriteString(QLatin1String(keys[i].first), QLatin1String(keys[i].second), values[i])) {
      if (error != nullptr) {
        *error = QStringLiteral("Настройки не сохранены: перевод строки в значении [%1] %2")
                     .arg(QLatin1String(keys[i].first), QLatin1String(keys[i].second));
      }
      return false;
    }
  }
  // Only here does the file change; Save fills `error` itself when it fails.
  return ini.Save(error);
}

bool TSettingsStore::SetAutostart(bool on, const QString& executablePath, QString* error) {
  return WriteAutostart(on, executablePath, error);
}
