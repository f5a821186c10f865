/*
 * Sends one mail through libcurl's SMTP support. Send checks the recipients and builds the server
 * URL with libcurl's URL parser. It then sets TLS, timeouts and LOGIN authentication, turns the
 * message into envelope addresses, a header list and one quoted-printable text part, and performs
 * the transfer. Each libcurl object is held by a unique_ptr whose deleter frees it, so an early
 * return releases whatever was made so far. Header text loses its line breaks and, when it is not
 * printable ASCII, is written as RFC 2047 encoded words. Error text passes through HidePassword
 * before it reaches the caller.
 */
#include "notify/smtp_client.h"

#include <curl/curl.h>

#include <memory>

namespace {

struct TCurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct TCurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct TCurlMimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct TCurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using TCurlEasy = std::unique_ptr<CURL, TCurlEasyDeleter>;
using TCurlList = std::unique_ptr<curl_slist, TCurlListDeleter>;
using TCurlMime = std::unique_ptr<curl_mime, TCurlMimeDeleter>;
using TCurlUrl = std::unique_ptr<CURLU, TCurlUrlDeleter>;

// A line break inside a header value or an address would let the settings
// add headers or SMTP commands of their own.
QString SingleLine(QString text) {
  text.remove(QLatin1Char('\r'));
  text.remove(QLatin1Char('\n'));
  return text;
}

bool IsPrintableAscii(const QString& text) {
  for (const QChar c : text) {
    // Anything below space or above tilde counts as not printable, including a tab and every
    // non-ASCII character, and that sends the text to encoded words.
    if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
  }
  return true;
}

// RFC 2047 encoded words, each short enough for one header line.
QByteArray EncodedWords(const QString& text) {
  QByteArray result;
  qsizetype start = 0;
  while (start < text.size()) {
    // Ten UTF-16 units per word keep each word short: ten Cyrillic letters are 20 UTF-8 bytes, or
    // 28 base64 characters. A 25-character subject becomes three words of 10, 10 and 5 units,
    // joined by spaces.
    qsizetype length = qMin<qsizetype>(10, text.size() - start);
    // Never split a surrogate pair between two words.
    if (start + length < text.size() && text.at(start + length - 1).isHighSurrogate()) ++length;
    if (!result.isEmpty()) result += ' ';
    result += "=?UTF-8?B?" + text.mid(start, length).toUtf8().toBase64() + "?=";
    start += length;
  }
  return result;
}

QByteArray DisplayName(const QString& name) {
  // A non-ASCII name goes out as encoded words without quotes. An ASCII name is quoted, with
  // backslashes and quotes escaped, so Bob "B" becomes "Bob \"B\"".
  if (!IsPrintableAscii(name)) return EncodedWords(name);
  QString quoted = name;
  quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
  quoted.replace(QStringLiteral("\""), QStringLiteral("\\\""));
  return '"' + quoted.toUtf8() + '"';
}

QByteArray HeaderText(const QString& text) {
  return IsPrintableAscii(text) ? text.toUtf8() : EncodedWords(text);
}

// The address itself is not escaped; only its line breaks are removed before the angle brackets go
// round it.
QByteArray AngleAddress(const QString& address) { return '<' + SingleLine(address).toUtf8() + '>'; }

bool Append(TCurlList& list, const QByteArray& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.constData());
  if (grown == nullptr) return false;
  // Once the list is non-empty, the returned head is the same node the pointer already owns.
  // Calling reset straight to that pointer would free the list, so release comes first.
  list.release();
  list.reset(grown);
  return true;
}

QString CurlMessage(CURLcode code, const char* detail) {
  // The error buffer libcurl filled takes precedence; when it is empty, the generic text for the
  // code is used.
  const QString text = QString::fromUtf8(detail).trimmed();
  return text.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : text;
}

}  // namespace

QString TSmtpClient::HidePassword(QString text) const {
  // Every occurrence of the password in a libcurl or parser message becomes ***.
  if (!Password.isEmpty()) text.replace(Password, QStringLiteral("***"));
  return text;
}

bool TSmtpClient::Send(const TMailMessage& message, QString* error) const {
  // Every failure path returns through fail, so the password is masked in each error text and a
  // null error pointer is allowed.
  auto fail = [&](const QString& text) {
    if (error != nullptr) *error = HidePassword(text);
    return false;
  };
  if (message.Recipients.isEmpty()) return fail(QStringLiteral("Не указан получатель"));

  TCurlEasy curl(curl_easy_init());
  if (!curl) return fail(QStringLiteral("Не удалось создать соединение"));

  // The address is put together by the URL parser, which refuses a host
  // name that would change anything but the host.
  TCurlUrl url(curl_url());
  if (!url) return fail(QStringLiteral("Не удалось создать соединение"));
  // Only the exact port 465 selects the smtps scheme with TLS from the first byte; every other
  // port uses smtp and asks for STARTTLS below.
  const bool implicitTls = Port == ImplicitTlsPort;
  if (curl_url_set(url.get(), CURLUPART_SCHEME, implicitTls ? "smtps" : "smtp", 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_HOST, Host.toUtf8().constData(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_PORT, QByteArray::number(Port).constData(), 0) !=
          CURLUE_OK) {
    return fail(QStringLiteral("Недопустимое имя хоста \"%1\"").arg(Host));
  }

  // libcurl writes its detailed error here during perform; the buffer lives until Send returns,
  // past the last libcurl call.
  char detail[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  // NOSIGNAL stops libcurl from using signals for its timeouts.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CURLU, url.get());
  // With the protocols limited to smtp and smtps, the URL cannot start a transfer of any other
  // kind.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  if (!implicitTls) curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  if (!CaFile.isEmpty()) curl_easy_setopt(h, CURLOPT_CAINFO, CaFile.toUtf8().constData());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeoutMs));
  // The response timeout is given in seconds, while the connect timeout is in milliseconds.
  curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(ResponseTimeoutSeconds));

  const QByteArray user = User.toUtf8();
  const QByteArray password = Password.toUtf8();
  curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
  curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
  // AUTH=LOGIN makes libcurl use only the SASL LOGIN mechanism rather than picking one from the
  // server's EHLO list.
  curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");

  // The bracketed sender goes both to MAIL FROM and after the display name in the From header.
  const QByteArray from = AngleAddress(message.SenderAddress);
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
  TCurlList recipients;
  QStringList recipientTexts;
  for (const QString& address : message.Recipients) {
    if (!Append(recipients, AngleAddress(address)))
      return fail(QStringLiteral("Недостаточно памяти"));
    // The To header lists the addresses bare, while the envelope list above gets them in angle
    // brackets.
    recipientTexts.append(SingleLine(address));
  }
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());

  TCurlList headers;
  bool headersMade = true;
  if (message.Date.isValid()) {
    headersMade &= Append(headers, "Date: " + message.Date.toString(Qt::RFC2822Date).toUtf8());
  }
  headersMade &=
      Append(headers, "From: " + DisplayName(SingleLine(message.SenderName)) + ' ' + from);
  headersMade &= Append(headers, "To: " + recipientTexts.join(QStringLiteral(", ")).toUtf8());
  headersMade &= Append(headers, "Subject: " + HeaderText(SingleLine(message.Subject)));
  // The &= chain keeps trying after a failure and reports once; a partly built list is freed with
  // headers.
  if (!headersMade) return fail(QStringLiteral("Недостаточно памяти"));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  TCurlMime mime(curl_mime_init(h));
  curl_mimepart* part = mime ? curl_mime_addpart(mime.get()) : nullptr;
  if (part == nullptr) return fail(QStringLiteral("Недостаточно памяти"));
  // Body lines are joined with CRLF as SMTP expects, and the quoted-printable encoder keeps the
  // UTF-8 text 7-bit on the wire.
  const QByteArray body = message.BodyLines.join(QStringLiteral("\r\n")).toUtf8();
  curl_mime_data(part, body.constData(), static_cast<size_t>(body.size()));
  curl_mime_type(part, "text/plain; charset=UTF-8");
  curl_mime_encoder(part, "quoted-printable");
  curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());

  const CURLcode code = curl_easy_perform(h);
  // Connection, TLS, authentication and server refusals all arrive here as one code; the detail
  // buffer says which.
  if (code != CURLE_OK) return fail(CurlMessage(code, detail));
  return true;
}
