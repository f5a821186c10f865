#pragma once

#include <QPlainTextEdit>
#include <QStringList>

// The read-only log panel. The event log only grows, apart from one line
// being rewritten (disc progress) and a wholesale load at start-up, so the view
// appends or rewrites that line instead of refilling thousands of lines.
class TLogView final : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TLogView(QWidget* parent = nullptr);

  // Shows `lines`. While the view is scrolled to the bottom (as it is
  // until the user scrolls up) it stays there, so new lines are in view.
  void ShowLines(const QStringList& lines);

  const QStringList& ShownLines() const { return Shown; }

 private:
  void AppendLines(const QStringList& lines, qsizetype from);
  void ReplaceLine(qsizetype index, const QString& text);

  QStringList Shown;
  bool FollowsEnd = true;
};
