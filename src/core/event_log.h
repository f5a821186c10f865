#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class IClock;

// The event log: stamped lines, oldest first, shown in the log panel and kept
// in Log.txt when log saving is on. Lines are never removed while running.
class TEventLog {
 public:
  explicit TEventLog(const IClock& clock);

  // "dd.MM.yyyy hh:mm:ss" + message, the message unchanged.
  void Add(const QString& message);
  void AddPlain(const QString& text);
  // Replaces the last line; nothing on an empty log.
  void ReplaceLast(const QString& text);
  // Replaces line `index` (0 is the oldest), wherever later lines put it;
  // nothing when there is no such line.
  void Replace(qsizetype index, const QString& text);
  // Replaces the lines by the file's (CP1251 or UTF-8 with a byte-order mark;
  // lines end at CR, LF or CR LF). Returns false, leaving the lines as they
  // were, when the file cannot be read.
  bool LoadFromFile(const QString& path);
  // Writes every line ended by CR LF, atomically. Returns false on failure.
  bool SaveToFile(const QString& path) const;

  const QStringList& Lines() const { return LogLines; }

  // The 20-character stamp "dd.MM.yyyy hh:mm:ss" of the clock's current time.
  QString Stamp() const;

  // Called after every change, so the view can show the new state.
  std::function<void()> OnChange;

 private:
  void Changed() const;

  const IClock& Clock;
  QStringList LogLines;
};
