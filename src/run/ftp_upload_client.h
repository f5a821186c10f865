#pragma once

#include <QString>
#include <QtGlobal>

// Where and as whom an upload logs in.
struct TFtpServer {
  QString Host;
  int Port = 21;
  QString User;
  QString Password;
  bool Passive = false;  // false: the server opens the data connection (active mode)
};

// Steps of one upload as the server confirms them, and the transfer events.
// All are called on the caller's thread, inside TFtpUploadClient::Upload.
class IFtpUploadEvents {
 public:
  virtual ~IFtpUploadEvents() = default;
  // The server accepted the log-in.
  virtual void FtpLoggedIn() = 0;
  // The server changed into the requested folder.
  virtual void FtpFolderEntered() = 0;
  // Once, before the first byte of the file is sent.
  virtual void FtpWorkBegin(qint64 total) = 0;
  // After each block of SendBlockSize bytes (the last may be shorter) has
  // been handed to the connection: bytes sent so far. Several blocks may go
  // out together; each still gets its own event, in order.
  virtual void FtpWork(qint64 sent) = 0;
  // Asked after each block: true ends the transfer there (the program is
  // closing); the upload then ends cut short.
  virtual bool FtpStopRequested() { return false; }
};

enum class TFtpUploadOutcome {
  Completed,         // every byte sent and confirmed by the server
  LocalFileError,    // the local file could not be opened; nothing was connected
  BadRemotePath,     // control characters in the folder or file name; nothing was connected
  CannotConnect,     // no connection (host, port, network, greeting)
  LoginRefused,      // the server refused the user name or password
  FolderRefused,     // the server refused to change into the folder
  TransferRefused,   // connected and in the folder, but the transfer never started
  TransferCutShort,  // the transfer started but not every byte arrived
};

struct TFtpUploadResult {
  TFtpUploadOutcome Outcome = TFtpUploadOutcome::CannotConnect;
  bool TransferStarted = false;  // FtpWorkBegin was raised
  qint64 Total = 0;
  qint64 Sent = 0;  // bytes handed to the connection
  // What went wrong, in the transfer library's words; never holds the password.
  QString Detail;
  // The server's last reply when the upload failed ("553 ..."), for the log:
  // the server's own words, quoted as such.
  QString ServerReply;
};

// Uploads one file per call over its own connection: connect, log in, CWD
// into the folder (sent as it is), TYPE I, STOR under the remote name
// (replacing a file of that name). Progress is counted in blocks of
// SendBlockSize bytes; whole blocks go to the connection several at a time.
// The connection is closed before Upload returns, whatever happened.
class TFtpUploadClient {
 public:
  static constexpr qint64 SendBlockSize = 4096;

  explicit TFtpUploadClient(TFtpServer server);

  TFtpUploadResult Upload(const QString& localPath, const QString& serverFolder,
                          const QString& remoteName, IFtpUploadEvents& events) const;

 private:
  TFtpServer Server;
};
