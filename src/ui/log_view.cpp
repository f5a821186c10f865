#include "ui/log_view.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace {

bool SameLine(const QString& a, const QString& b) {
  // Lines handed on unchanged share their data, which spares the comparison.
  return a.constData() == b.constData() || a == b;
}

}  // namespace

TLogView::TLogView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setUndoRedoEnabled(false);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

  // Sticks to the end: new lines and resizes keep the last line in view
  // until the user scrolls up, and again once they scroll back down.
  QScrollBar* bar = verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this,
          [this, bar](int value) { FollowsEnd = value >= bar->maximum(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (FollowsEnd) bar->setValue(maximum);
  });
}

void TLogView::ShowLines(const QStringList& lines) {
  qsizetype common = 0;
  const qsizetype limit = std::min(lines.size(), Shown.size());
  while (common < limit && SameLine(lines[common], Shown[common])) ++common;

  // One line rewritten (the disc progress line, which later lines may follow).
  auto onlyOneChanged = [&] {
    if (lines.size() < Shown.size()) return false;
    for (qsizetype i = common + 1; i < Shown.size(); ++i) {
      if (!SameLine(lines[i], Shown[i])) return false;
    }
    return true;
  };
  if (common == Shown.size()) {
    AppendLines(lines, common);
  } else if (onlyOneChanged()) {
    ReplaceLine(common, lines[common]);
    AppendLines(lines, Shown.size());
  } else {
    setPlainText(lines.join(QLatin1Char('\n')));
  }
  Shown = lines;
}

void TLogView::AppendLines(const QStringList& lines, qsizetype from) {
  if (from >= lines.size()) return;
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.beginEditBlock();
  for (qsizetype i = from; i < lines.size(); ++i) {
    // The document of an empty log has one empty block that the first line fills.
    if (i > 0) cursor.insertBlock();
    cursor.insertText(lines[i]);
  }
  cursor.endEditBlock();
}

void TLogView::ReplaceLine(qsizetype index, const QString& text) {
  QTextCursor cursor(document()->findBlockByNumber(static_cast<int>(index)));
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  cursor.insertText(text);
}

