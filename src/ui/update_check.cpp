/*
 * Fetches the update server's answer over HTTP with libcurl and judges whether it names a newer
 * version. HttpGet collects the body through CollectBody, capped at 64 KiB, and lets the Qt event
 * loop run from curl's progress callback. JudgeUpdateResponse then reads the trimmed body as a
 * digit string and compares it with ours. UpdateCheckAddress and DownloadAddress supply the two
 * URLs.
 */
#include "ui/update_check.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <curl/curl.h>
#include <memory>

namespace {

// The answer is one number; anything much longer is not an answer.
constexpr size_t MaxBodyBytes = 64 * 1024;
// The request blocks the check, not the window; these only end a check that
// would otherwise wait forever on a silent server.
constexpr long ConnectTimeoutSeconds = 30;
// With LOW_SPEED_LIMIT at 1 byte/s, a transfer that moves less than that for 60 seconds in a row
// is aborted.
constexpr long StallSeconds = 60;

struct TCurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using TCurlHandle = std::unique_ptr<CURL, TCurlDeleter>;

// This is the write callback: curl passes size*count bytes, and returning any other count ends
// curl_easy_perform with an error.
size_t CollectBody(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<QByteArray*>(target);
  const size_t bytes = size * count;
  if (static_cast<size_t>(body->size()) + bytes > MaxBodyBytes) return 0;  // aborts the transfer
  body->append(data, static_cast<qsizetype>(bytes));
  return bytes;
}

// Progress callback, enabled by NOPROGRESS 0 and called repeatedly during the transfer; returning
// 0 lets the transfer go on.
int PumpEvents(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  return 0;
}

// Strips leading zeros so that digit strings compare by length, then text.
QString Significant(const QString& digits) {
  qsizetype first = 0;
  while (first + 1 < digits.size() && digits[first] == QLatin1Char('0')) ++first;
  return digits.mid(first);
}

bool IsDigits(const QString& text) {
  if (text.isEmpty()) return false;
  for (QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

}  // namespace

THttpResult HttpGet(const QString& url) {
  THttpResult result;
  TCurlHandle curl(curl_easy_init());
  if (!curl) {
    result.Error = QStringLiteral("libcurl could not start a request");
    return result;
  }
  const QByteArray address = url.toUtf8();
  QByteArray body;
  // Zero-filled so that an empty first byte means curl wrote no message, and the error path then
  // falls back to curl_easy_strerror.
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, address.constData());
  // Only HTTP and HTTPS are allowed, for the first request and every redirect, with at most five
  // redirects followed.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, StallSeconds);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Arkwell/3");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, PumpEvents);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);

  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    result.Error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
    return result;
  }
  // Redirects are followed, so this is the status of the last response.
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    result.Error = QStringLiteral("HTTP status %1").arg(status);
    return result;
  }
  result.Ok = true;
  result.Body = QString::fromUtf8(body);
  return result;
}

TUpdateVerdict JudgeUpdateResponse(const THttpResult& result, int ourVersion) {
  if (!result.Ok) return TUpdateVerdict::Failed;
  const QString answer = result.Body.trimmed();
  if (answer.isEmpty()) return TUpdateVerdict::NoAnswer;
  // Any non-digit is Failed, e.g. "3.1", "-1" or "v4"; leading zeros are allowed.
  if (!IsDigits(answer)) return TUpdateVerdict::Failed;
  const QString theirs = Significant(answer);
  const QString ours = QString::number(ourVersion);
  // A longer significant string is the larger number, so nothing is converted and huge answers
  // cannot overflow. For example, "10" against our "3" is Newer. At equal length, text order
  // equals numeric order: "4" gives Newer, "3" gives Latest.
  if (theirs.size() != ours.size())
    return theirs.size() > ours.size() ? TUpdateVerdict::Newer : TUpdateVerdict::Latest;
  return theirs > ours ? TUpdateVerdict::Newer : TUpdateVerdict::Latest;
}

QString UpdateCheckAddress() {
  const QString fromEnvironment = qEnvironmentVariable("ARKWELL_UPDATE_URL");
  if (!fromEnvironment.isEmpty()) return fromEnvironment;
  // The build-time address, used when the variable is unset or empty.
  return QStringLiteral(ARKWELL_UPDATE_URL);
}

QUrl DownloadAddress(const QString& updateAddress) {
  QUrl url(updateAddress);
  url.setPath(QStringLiteral("/arkwell.exe"));
  url.setQuery(QString());
  url.setFragment(QString());
  url.setUserInfo(QString());
  return url;
}
