#include "platform/autostart.h"

#include <QFile>
#include <QFileInfo>

#include "platform/stored_text.h"

namespace {

const QString EntryName = QStringLiteral("arkwell.desktop");

QString EntryPath() { return AutostartFolder() + QLatin1Char('/') + EntryName; }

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
      break;
    } else {
      arg += c;
    }
  }
  return arg.replace(QLatin1String("%%"), QLatin1String("%"));
}

}  // namespace

QString AutostartFolder() {
  const QString folder = qEnvironmentVariable("ARKWELL_AUTOSTART_DIR");
  return folder.isEmpty() ? QStringLiteral("/etc/xdg/autostart") : folder;
}

QString DesktopExecValue(const QString& executablePath) {
  // The path is always quoted, so blanks and the reserved characters need no
  // thought; inside quotes only ", `, $ and \ take a backslash. A literal
  // "%" is doubled so it is not read as a field code.
  QString quoted = QStringLiteral("\"");
  const QString withPercents = QString(executablePath).replace(QLatin1String("%"), QLatin1String("%%"));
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
  QFile file(EntryPath());
  if (!file.open(QIODevice::ReadOnly)) return QString();
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  bool inMainGroup = false;
  QString program;
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      inMainGroup = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inMainGroup) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    if (key == QLatin1String("Hidden") && value == QLatin1String("true")) return QString();
    if (key == QLatin1String("Exec") && program.isEmpty()) program = DesktopExecProgram(value);
  }
  return program;
}

bool WriteAutostart(bool on, const QString& executablePath, QString* error) {
  const QString folder = AutostartFolder();
  const QString path = EntryPath();
  if (!on) {
    if (!QFileInfo::exists(path)) return true;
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
  if (!QFileInfo(folder).isDir()) {
    SetError(error, QStringLiteral("Не удалось включить автозапуск: нет папки \"%1\"").arg(folder));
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
  if (!WriteFileAtomically(path, entry.toUtf8(), &writeError)) {
    SetError(error, QStringLiteral("Не удалось включить автозапуск: %1").arg(writeError));
    return false;
  }
  // The entry is read by every user's session.
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ReadGroup | QFileDevice::ReadOther);
  return true;
}
