/*
 * Holds the log's lines in memory and moves them to and from a text file. Every mutator changes
 * LogLines and then calls Changed, which runs OnChange when one is set, so the listener sees each
 * change. Loading turns every line break into LF before splitting; saving ends each line with CR
 * LF.
 */
#include "core/event_log.h"

#include <QFile>

#include "platform/clock.h"
#include "platform/stored_text.h"

TEventLog::TEventLog(const IClock& clock) : Clock(clock) {}

QString TEventLog::Stamp() const {
  // Fixed patterns, not the locale's: the stamp is part of Log.txt's format.
  return Clock.Now().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

void TEventLog::Add(const QString& message) {
  LogLines.append(Stamp() + message);
  Changed();
}

void TEventLog::AddPlain(const QString& text) {
  LogLines.append(text);
  Changed();
}

void TEventLog::ReplaceLast(const QString& text) {
  if (LogLines.isEmpty()) return;
  LogLines.last() = text;
  Changed();
}

void TEventLog::Replace(qsizetype index, const QString& text) {
  if (index < 0 || index >= LogLines.size()) return;
  LogLines[index] = text;
  Changed();
}

bool TEventLog::LoadFromFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  // A read error after opening also leaves the lines as they were.
  if (file.error() != QFileDevice::NoError) return false;

  QString text = DecodeStoredText(bytes);
  // CR LF goes first: turning lone CRs first would make "a\r\nb" three lines, with an empty one
  // between.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = text.split(QLatin1Char('\n'));
  // The last line ends with a line break, which leaves one empty piece.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  LogLines = lines;
  Changed();
  return true;
}

bool TEventLog::SaveToFile(const QString& path) const {
  QString text;
  for (const QString& line : LogLines) {
    text += line;
    text += QStringLiteral("\r\n");
  }
  return WriteFileIfChanged(path, EncodeStoredText(text));
}

void TEventLog::Changed() const {
  if (OnChange) OnChange();
}
