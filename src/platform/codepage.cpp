#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>

namespace {

// One iconv conversion descriptor, closed when it goes out of scope.
class TIconv {
 public:
  TIconv(const char* to, const char* from) : Cd(iconv_open(to, from)) {}
  ~TIconv() {
    if (Valid()) iconv_close(Cd);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  bool Valid() const { return Cd != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return Cd; }

 private:
  iconv_t Cd;
};

// Runs `in` through the descriptor into `out`. A byte sequence the target
// cannot hold either stops the conversion (returns false) or, with
// `replacement`, is replaced by it and skipped one input byte at a time.
bool Convert(const TIconv& cd, const QByteArray& in, QByteArray& out,
             const QByteArray* replacement) {
  out.clear();
  if (!cd.Valid()) return false;
  out.reserve(in.size() * 2 + 16);
  char* inPtr = const_cast<char*>(in.constData());
  size_t inLeft = static_cast<size_t>(in.size());
  char buffer[4096];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t result = iconv(cd.Get(), &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
    if (result != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if ((errno == EILSEQ || errno == EINVAL) && replacement != nullptr) {
      out.append(*replacement);
      ++inPtr;
      --inLeft;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

bool EncodeCp1251(const QString& text, QByteArray& out) {
  const TIconv cd("CP1251", "UTF-8");
  return Convert(cd, text.toUtf8(), out, nullptr);
}

QString DecodeCp1251(const QByteArray& bytes) {
  const TIconv cd("UTF-8", "CP1251");
  // The one byte CP1251 leaves undefined (0x98) becomes U+FFFD.
  const QByteArray replacement = QString(QChar::ReplacementCharacter).toUtf8();
  QByteArray utf8;
  Convert(cd, bytes, utf8, &replacement);
  return QString::fromUtf8(utf8);
}
