#include "run/mask_parser.h"

namespace {

// Characters up to and including the full stop separate tokens; they are
// never part of a mask.
bool EndsToken(QChar c) { return c.unicode() <= 46; }

}  // namespace

QStringList ParseMasks(const QString& text) {
  QStringList masks;
  QString token;
  const auto flush = [&] {
    if (!token.isEmpty()) {
      masks.append(QStringLiteral("*.") + token);
      token.clear();
    }
  };
  for (const QChar c : text) {
    if (EndsToken(c))
      flush();
    else
      token.append(c);
  }
  flush();
  return masks;
}
