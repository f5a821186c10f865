/*
 * Reads and writes the user's XDG autostart entry for this program. ReadEntry parses the [Desktop
 * Entry] group of an entry file for Hidden and the first Exec. ReadAutostart prefers the user's
 * entry and otherwise takes the first machine-wide one that exists. To turn autostart on,
 * WriteAutostart writes a full entry. To turn it off, it deletes the user's entry or, when a
 * visible machine-wide entry exists, writes a hidden one. Exec values pass two layers of escaping,
 * the string escapes of every value and then command-line quoting, and DesktopExecValue and
 * DesktopExecProgram undo each other.
 */
#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/stored_text.h"

namespace {

const QString EntryName = QStringLiteral("arkwell.desktop");

QString EntryIn(const QString& folder) { return folder + QLatin1Char('/') + EntryName; }

QString EntryPath() { return EntryIn(AutostartFolder()); }

// An XDG base folder from the environment; relative values are invalid and
// ignored.
QString AbsoluteOr(const QString& value, const QString& fallback) {
  // An empty or relative value gives the fallback; an absolute one is cleaned, so /home/u//.cfg/
  // becomes /home/u/.cfg.
  return !value.isEmpty() && QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : fallback;
}

// What an entry file says: whether it exists, whether it is hidden, and the
// program it starts.
struct TEntry {
  bool Exists = false;
  bool Hidden = false;
  QString Program;
};

TEntry ReadEntry(const QString& path) {
  TEntry entry;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    // An entry that is there but unreadable still hides a machine-wide one.
    entry.Exists = QFileInfo::exists(path);
    // Setting Hidden makes ReadAutostart report no program for an entry it cannot read.
    entry.Hidden = entry.Exists;
    return entry;
  }
  entry.Exists = true;
  // Lines are split on LF only; trimmed() also removes the CR that ends a CRLF line.
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  bool inMainGroup = false;
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      // Any other group header, such as a Desktop Action, ends the main group, so Exec and Hidden
      // keys under it are ignored.
      inMainGroup = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inMainGroup) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    // Hidden counts only with the exact value true, and only the first Exec line gives the
    // program.
    if (key == QLatin1String("Hidden") && value == QLatin1String("true")) entry.Hidden = true;
    if (key == QLatin1String("Exec") && entry.Program.isEmpty())
      entry.Program = DesktopExecProgram(value);
  }
  return entry;
}

// The first machine-wide entry, as the desktop finds it.
TEntry ReadSystemEntry() {
  // Folders are tried in the order SystemAutostartFolders gives; the first file that exists
  // decides, even a hidden one.
  for (const QString& folder : SystemAutostartFolders()) {
    const TEntry entry = ReadEntry(EntryIn(folder));
    if (entry.Exists) return entry;
  }
  return TEntry();
}

void SetError(QString* error, const QString& text) {
  if (error != nullptr) *error = text;
}

// The string escapes every desktop entry value goes through.
QString EscapeString(const QString& text) {
  QString out;
  for (const QChar c : text) {
    if (c == QLatin1Char('\\'))
      out += QLatin1String("\\\\");
    else if (c == QLatin1Char('\n'))
      out += QLatin1String("\\n");
    else if (c == QLatin1Char('\t'))
      out += QLatin1String("\\t");
    else if (c == QLatin1Char('\r'))
      out += QLatin1String("\\r");
    else
      out += c;
  }
  return out;
}

QString UnescapeString(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (c != QLatin1Char('\\') || i + 1 == text.size()) {
      out += c;
      continue;
    }
    const QChar next = text.at(++i);
    if (next == QLatin1Char('s'))
      out += QLatin1Char(' ');
    else if (next == QLatin1Char('n'))
      out += QLatin1Char('\n');
    else if (next == QLatin1Char('t'))
      out += QLatin1Char('\t');
    else if (next == QLatin1Char('r'))
      out += QLatin1Char('\r');
    else if (next == QLatin1Char('\\'))
      out += QLatin1Char('\\');
    else
      out += QLatin1Char('\\') + next;  // not an escape: kept for the next stage
  }
  return out;
}

// Only space, tab and newline separate Exec arguments here.
bool IsExecBlank(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

// Reads the first argument of an unescaped Exec value, honouring double
// quotes and the backslash escapes allowed inside them; "%%" is a literal "%".
QString FirstArgument(const QString& exec) {
  qsizetype i = 0;
  while (i < exec.size() && IsExecBlank(exec.at(i))) ++i;
  QString arg;
  bool quoted = false;
  for (; i < exec.size(); ++i) {
    const QChar c = exec.at(i);
    // Inside quotes a backslash takes the next character as it is, so the quoted text /a\$b yields
    // /a$b. Outside quotes a backslash is an ordinary character.
    if (quoted) {
      if (c == QLatin1Char('"')) {
        quoted = false;
      } else if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
        arg += exec.at(++i);
      } else {
        arg += c;
      }
    } else if (c == QLatin1Char('"')) {
      quoted = true;
    } else if (IsExecBlank(c)) {
      // The first blank outside quotes ends the argument, so "/opt/my app/run" --x gives /opt/my
      // app/run.
      break;
    } else {
      arg += c;
    }
  }
  // %% turns into % only after the quotes and backslashes are gone.
  return arg.replace(QLatin1String("%%"), QLatin1String("%"));
}

}  // namespace

QString AutostartFolder() {
  // This override is used as it stands, without the absolute-path check the XDG variable gets.
  const QString folder = qEnvironmentVariable("ARKWELL_AUTOSTART_DIR");
  if (!folder.isEmpty()) return folder;
  const QString config = AbsoluteOr(qEnvironmentVariable("XDG_CONFIG_HOME"),
                                    QDir::homePath() + QStringLiteral("/.config"));
  return config + QStringLiteral("/autostart");
}

QStringList SystemAutostartFolders() {
  QStringList folders;
  const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
  // Relative entries are dropped, and /etc/xdg/autostart is used only when no absolute entry
  // remains.
  for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    if (QDir::isAbsolutePath(dir))
      folders.append(QDir::cleanPath(dir) + QStringLiteral("/autostart"));
  }
  if (folders.isEmpty()) folders.append(QStringLiteral("/etc/xdg/autostart"));
  return folders;
}

QString DesktopExecValue(const QString& executablePath) {
  // The path is always quoted, so blanks and the reserved characters need no
  // thought; inside quotes only ", `, $ and \ take a backslash. A literal
  // "%" is doubled so it is not read as a field code.
  QString quoted = QStringLiteral("\"");
  // For /a/b$c%d, the % is doubled first to give /a/b$c%%d. The loop then escapes $ inside the
  // quotes, and EscapeString doubles that backslash, so the stored value is "/a/b\\$c%%d".
  // DesktopExecProgram reverses these steps back to /a/b$c%d.
  const QString withPercents =
      QString(executablePath).replace(QLatin1String("%"), QLatin1String("%%"));
  for (const QChar c : withPercents) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
        c == QLatin1Char('\\')) {
      quoted += QLatin1Char('\\');
    }
    quoted += c;
  }
  quoted += QLatin1Char('"');
  return EscapeString(quoted);
}

QString DesktopExecProgram(const QString& execValue) {
  return FirstArgument(UnescapeString(execValue));
}

QString ReadAutostart() {
  const TEntry own = ReadEntry(EntryPath());
  // A user's entry that exists, even a hidden or unreadable one, shadows every machine-wide entry.
  const TEntry entry = own.Exists ? own : ReadSystemEntry();
  return entry.Hidden ? QString() : entry.Program;
}

bool WriteAutostart(bool on, const QString& executablePath, QString* error) {
  const QString folder = AutostartFolder();
  const QString path = EntryPath();
  if (!on) {
    const TEntry system = ReadSystemEntry();
    // A hidden machine-wide entry is already off, so deleting the user's entry below leaves
    // autostart off.
    if (system.Exists && !system.Hidden) {
      // The machine-wide entry is not ours to delete; a hidden entry of the
      // same name turns it off for this user.
      QString writeError;
      const QByteArray hidden = "[Desktop Entry]\nType=Application\nName=Arkwell\nHidden=true\n";
      // When mkpath fails the write is skipped, so an empty writeError means the folder itself
      // could not be made.
      if (QDir().mkpath(folder) && WriteFileAtomically(path, hidden, &writeError)) return true;
      SetError(error, QStringLiteral("Не удалось отключить автозапуск в папке \"%1\": %2")
                          .arg(folder, writeError.isEmpty() ? QStringLiteral("папку нельзя создать")
                                                            : writeError));
      return false;
    }
    // QFileInfo::exists follows links and is false for a dangling one; the isSymLink check lets a
    // broken link still be removed. Nothing to remove counts as success.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return true;
    QFile file(path);
    if (file.remove()) return true;
    SetError(error, QStringLiteral("Не удалось удалить элемент автозапуска \"%1\": %2")
                        .arg(path, file.errorString()));
    return false;
  }
  if (executablePath.isEmpty()) {
    SetError(error, QStringLiteral("Не удалось включить автозапуск: путь к программе неизвестен"));
    return false;
  }
  // isDir confirms the path is a folder before the entry is written into it.
  if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
    SetError(
        error,
        QStringLiteral("Не удалось включить автозапуск: нельзя создать папку \"%1\"").arg(folder));
    return false;
  }
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Arkwell\n"
                            "Exec=%1\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n")
                            .arg(DesktopExecValue(executablePath));
  QString writeError;
  // Because the user's entry shadows machine-wide ones, this is the entry the desktop runs.
  if (!WriteFileAtomically(path, entry.toUtf8(), &writeError)) {
    SetError(error, QStringLiteral("Не удалось включить автозапуск: %1").arg(writeError));
    return false;
  }
  return true;
}
