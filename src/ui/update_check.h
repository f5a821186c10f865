#pragma once

#include <QString>
#include <QUrl>

// The program's version as the update server states it: one integer.
inline constexpr int ProgramVersion = 3;

struct THttpResult {
  bool Ok = false;  // a 2xx answer arrived whole
  QString Body;     // the answer's body as UTF-8 text
  QString Error;    // why the request failed, for the developer
};

// HTTP or HTTPS GET of `url` through libcurl. Runs on the calling (window)
// thread and hands on pending timer and paint events while it waits, never
// user input, so the window stays drawn and nothing re-enters the check.
THttpResult HttpGet(const QString& url);

enum class TUpdateVerdict {
  Failed,    // no answer, an error status, or an answer that is not a number
  NoAnswer,  // an empty answer: nothing to say
  Latest,    // the server's number is ours or lower
  Newer,     // the server offers a higher number
};

// The server answers with a version number; white space around it is
// ignored. Numbers are compared as numbers, whatever their length.
TUpdateVerdict JudgeUpdateResponse(const THttpResult& result, int ourVersion);

// The update check's address: $ARKWELL_UPDATE_URL when set (tests), else
// the address the program was built with.
QString UpdateCheckAddress();

// The download page on the update server: same scheme, host and port,
// path "/arkwell.exe".
QUrl DownloadAddress(const QString& updateAddress);
