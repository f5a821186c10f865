// The S3 client's requests as a strict server would check them: each one,
// as it arrived at a recording server, is signed again here from its
// method, path, query, signed headers and payload hash, following the SigV4
// rules (the query sorted and escaped, "uploads" as "uploads="), with the
// secret key, and the result must be the signature the request carries.
// The payload hash it names must be the body's own unless it says the
// payload is unsigned, and every "x-amz-" header must be signed. Checked
// for an upload in parts, and for the copies, deletions and listings that
// keep earlier archives and the download a restore makes. s3rver does not
// check signatures closely enough.
// The same server shows how an upload is cut into parts.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "peer_process.h"
#include "remote/remote_client.h"

namespace {

using namespace arkwell::remote;

const QByteArray AccessKey = "AKIAARKWELLTEST";
const QByteArray SecretKey = "wJalr/Secret+Key=ForTests";
const QByteArray Region = "eu-central-1";

// SigV4's escaping: everything but unreserved characters, upper-case hex.
QByteArray AwsEscaped(const QByteArray& raw) { return QUrl::toPercentEncoding(QString::fromUtf8(raw), {}, {}); }

QByteArray CanonicalQuery(const QByteArray& query) {
  std::vector<std::pair<QByteArray, QByteArray>> pairs;
  for (const QByteArray& item : query.split('&')) {
    if (item.isEmpty()) continue;
    const qsizetype equals = item.indexOf('=');
    const QByteArray name = QByteArray::fromPercentEncoding(equals < 0 ? item : item.left(equals));
    const QByteArray value = equals < 0 ? QByteArray() : QByteArray::fromPercentEncoding(item.mid(equals + 1));
    pairs.emplace_back(AwsEscaped(name), AwsEscaped(value));
  }
  std::sort(pairs.begin(), pairs.end());
  QByteArrayList parts;
  for (const auto& [name, value] : pairs) parts << name + '=' + value;
  return parts.join('&');
}

QByteArray CanonicalPath(const QByteArray& path) {
  QByteArrayList parts;
  for (const QByteArray& part : path.split('/')) parts << AwsEscaped(QByteArray::fromPercentEncoding(part));
  return parts.join('/');
}

QByteArray Hmac(const QByteArray& key, const QByteArray& message) {
  return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

struct TRecorded {
  QByteArray Method;
  QByteArray Path;
  QJsonObject Headers;
  QByteArray BodySha256;
};

// The signature the request should carry, or why it cannot be made.
QByteArray ExpectedSignature(const TRecorded& request, QString& problem) {
  const QByteArray authorization = request.Headers.value(QStringLiteral("authorization")).toString().toUtf8();
  const QRegularExpression form(QStringLiteral(
      "^AWS4-HMAC-SHA256 Credential=([^/]+)/(\\d{8})/([^/]+)/s3/aws4_request, ?SignedHeaders=([^,]+), ?Signature=([0-9a-f]{64})$"));
  const QRegularExpressionMatch match = form.match(QString::fromUtf8(authorization));
  if (!match.hasMatch()) {
    problem = QStringLiteral("no SigV4 authorization: ") + QString::fromUtf8(authorization);
    return {};
  }
  if (match.captured(1).toUtf8() != AccessKey || match.captured(3).toUtf8() != Region) {
    problem = QStringLiteral("wrong credential scope: ") + QString::fromUtf8(authorization);
    return {};
  }
  const QByteArray date = request.Headers.value(QStringLiteral("x-amz-date")).toString().toUtf8();
  if (!date.startsWith(match.captured(2).toUtf8())) {
    problem = QStringLiteral("the date differs from the scope's");
    return {};
  }
  const QByteArray signedHeaders = match.captured(4).toUtf8();
  QByteArray headers;
  for (const QByteArray& name : signedHeaders.split(';'))
    headers += name + ':' + request.Headers.value(QString::fromUtf8(name)).toString().trimmed().toUtf8() + '\n';
  const QByteArray payload = request.Headers.value(QStringLiteral("x-amz-content-sha256")).toString().toUtf8();
  const qsizetype question = request.Path.indexOf('?');
  const QByteArray canonical = request.Method + '\n' + CanonicalPath(question < 0 ? request.Path : request.Path.left(question)) +
                               '\n' + CanonicalQuery(question < 0 ? QByteArray() : request.Path.mid(question + 1)) +
                               '\n' + headers + '\n' + signedHeaders + '\n' + payload;
  const QByteArray scope = date.left(8) + '/' + Region + "/s3/aws4_request";
  const QByteArray toSign = "AWS4-HMAC-SHA256\n" + date + '\n' + scope + '\n' +
                            QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex();
  QByteArray key = Hmac("AWS4" + SecretKey, date.left(8));
  key = Hmac(key, Region);
  key = Hmac(key, "s3");
  key = Hmac(key, "aws4_request");
  return Hmac(key, toSign).toHex();
}

// Each request's signature as recomputed here, its payload hash against its
// body, and every "x-amz-" header among those signed (a server refuses a
// request whose copy source, say, could be changed on the way).
void ExpectSignedAsAStrictServerWould(const std::vector<TRecorded>& requests) {
  for (const TRecorded& request : requests) {
    SCOPED_TRACE(request.Method.toStdString() + " " + request.Path.toStdString());
    QString problem;
    const QByteArray expected = ExpectedSignature(request, problem);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    const QByteArray authorization = request.Headers.value(QStringLiteral("authorization")).toString().toUtf8();
    EXPECT_TRUE(authorization.endsWith("Signature=" + expected)) << authorization.toStdString();
    const QByteArray payload = request.Headers.value(QStringLiteral("x-amz-content-sha256")).toString().toUtf8();
    if (payload != "UNSIGNED-PAYLOAD") {
      EXPECT_EQ(payload, request.BodySha256);
    }
    const qsizetype from = authorization.indexOf("SignedHeaders=") + 14;
    const QByteArrayList signedHeaders = authorization.mid(from, authorization.indexOf(',', from) - from).split(';');
    for (const QString& name : request.Headers.keys())
      if (name.startsWith(QStringLiteral("x-amz-"))) {
        EXPECT_TRUE(signedHeaders.contains(name.toUtf8())) << name.toStdString() << " is not signed";
      }
  }
}

class TQuietEvents final : public ITransferEvents {
 public:
  void LoggedIn() override {}
  void FolderEntered() override {}
  void WorkBegin(std::int64_t) override {}
  void Work(std::int64_t) override {}
};

class S3SignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Folder.isValid());
    Log = Folder.filePath(QStringLiteral("requests.log"));
    QString error;
    ASSERT_TRUE(Peer.StartPythonPeer(QStringLiteral("s3_capture_server.py"), {QStringLiteral("--log"), Log}, &error))
        << error.toStdString();
  }

  TServer Server() const {
    TServer server;
    server.Protocol = TProtocol::S3;
    server.Tls = false;
    server.Host = "127.0.0.1";
    server.Port = Peer.Port();
    server.User = AccessKey.toStdString();
    server.Password = SecretKey.toStdString();
    server.Region = Region.toStdString();
    return server;
  }

  std::vector<TRecorded> Recorded() const {
    std::vector<TRecorded> requests;
    QFile file(Log);
    if (!file.open(QIODevice::ReadOnly)) return requests;
    for (const QByteArray& line : file.readAll().split('\n')) {
      if (line.isEmpty()) continue;
      const QJsonObject entry = QJsonDocument::fromJson(line).object();
      requests.push_back(TRecorded{entry.value(QStringLiteral("method")).toString().toUtf8(),
                                   entry.value(QStringLiteral("path")).toString().toUtf8(),
                                   entry.value(QStringLiteral("headers")).toObject(),
                                   entry.value(QStringLiteral("body_sha256")).toString().toUtf8()});
    }
    return requests;
  }

  QTemporaryDir Folder;
  QString Log;
  TPeerProcess Peer;
};

TEST_F(S3SignatureTest, EveryRequestOfAnUploadInPartsCarriesTheSignatureAStrictServerExpects) {
  // Over the part size, so it goes up in parts; a prefix and a name that
  // need escaping in the path.
  const QString local = Folder.filePath(QStringLiteral("archive"));
  QFile file(local);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  QByteArray content(11 * 1024 * 1024, Qt::Uninitialized);
  QRandomGenerator generator(7);
  for (char& b : content) b = static_cast<char>(generator.bounded(256));
  ASSERT_EQ(file.write(content), content.size());
  file.close();

  TUploadOptions options;
  options.RetryWaits.clear();
  options.KeepEarlier = 1;
  options.MultipartThreshold = 5 * 1024 * 1024;
  options.PartSize = 5 * 1024 * 1024;
  TQuietEvents events;
  const TTransferResult result =
      TRemoteClient(Server(), options).Upload(local.toStdString(), "backups/Офис и дом", "Задача 1+1.zip", events);
  ASSERT_EQ(result.Outcome, TTransferOutcome::Completed) << result.Detail << " / " << result.ServerReply;

  const std::vector<TRecorded> requests = Recorded();
  QByteArrayList methods;
  for (const TRecorded& request : requests) methods << request.Method + ' ' + request.Path.left(request.Path.indexOf('?'));
  // Three parts (5 + 5 + 1 MiB) between the start and the completion.
  ASSERT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const TRecorded& r) { return r.Method == "PUT" && r.Path.contains("partNumber="); }),
            3)
      << methods.join('\n').toStdString();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                          [](const TRecorded& r) { return r.Method == "POST" && r.Path.endsWith("?uploads="); }));
  ExpectSignedAsAStrictServerWould(requests);
  for (const TRecorded& request : requests) {
    EXPECT_TRUE(request.Path.startsWith("/backups/%D0%9E%D1%84%D0%B8%D1%81%20%D0%B8%20%D0%B4%D0%BE%D0%BC/") ||
                request.Path.startsWith("/backups?"))
        << request.Path.toStdString();
  }
}

TEST_F(S3SignatureTest, KeepingEarlierArchivesListingAndDownloadingAreSignedAsAStrictServerExpects) {
  // Three uploads keeping one earlier archive: the second and third copy the
  // archive before it is replaced, the third deletes the oldest copy after
  // a listing of two pages; then the restore's listing and download.
  const QString local = Folder.filePath(QStringLiteral("archive"));
  QFile file(local);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(QByteArray(70000, 'z')), 70000);
  file.close();
  TUploadOptions options;
  options.RetryWaits.clear();
  options.KeepEarlier = 1;
  TQuietEvents events;
  const std::string folder = "backups/Офис и дом";
  const std::string name = "Задача 1+1.zip";
  for (int upload = 0; upload < 3; ++upload) {
    const TTransferResult result = TRemoteClient(Server(), options).Upload(local.toStdString(), folder, name, events);
    ASSERT_EQ(result.Outcome, TTransferOutcome::Completed) << upload << ": " << result.Detail << " / " << result.ServerReply;
    EXPECT_TRUE(result.NotRemoved.empty());
  }
  std::vector<TRemoteArchive> archives;
  TTransferResult result = TRemoteClient(Server()).ListArchives(folder, name, archives, events);
  ASSERT_EQ(result.Outcome, TTransferOutcome::Completed) << result.Detail << " / " << result.ServerReply;
  // The copy kept is of the second upload's archive, written third (two hours on).
  ASSERT_EQ(archives.size(), 2u);
  EXPECT_TRUE(archives[0].Current);
  EXPECT_EQ(archives[1].Time, QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC).toSecsSinceEpoch());
  result = TRemoteClient(Server()).Download(folder, archives[1].Name, Folder.filePath(QStringLiteral("back")).toStdString(),
                                            events);
  ASSERT_EQ(result.Outcome, TTransferOutcome::Completed) << result.Detail << " / " << result.ServerReply;

  const std::vector<TRecorded> requests = Recorded();
  const auto count = [&](const std::function<bool(const TRecorded&)>& match) {
    return std::count_if(requests.begin(), requests.end(), match);
  };
  const QByteArray object = "/backups/%D0%9E%D1%84%D0%B8%D1%81%20%D0%B8%20%D0%B4%D0%BE%D0%BC/";
  EXPECT_EQ(count([](const TRecorded& r) { return r.Method == "PUT" && r.Headers.contains("x-amz-copy-source"); }), 2);
  EXPECT_EQ(count([&](const TRecorded& r) { return r.Method == "DELETE" && r.Path.startsWith(object) && !r.Path.contains('?'); }),
            1);
  EXPECT_GE(count([](const TRecorded& r) { return r.Method == "GET" && r.Path.contains("continuation-token="); }), 1);
  EXPECT_EQ(count([&](const TRecorded& r) { return r.Method == "GET" && r.Path.startsWith(object); }), 1);
  ExpectSignedAsAStrictServerWould(requests);
}

// S3 takes at most 10 000 parts in one upload: a file that would need more
// goes up in fewer, larger parts of whole MiB (here the limit is 3).
TEST_F(S3SignatureTest, AFileOverThePartLimitGoesUpInLargerPartsOfWholeMebibytes) {
  const QString local = Folder.filePath(QStringLiteral("archive"));
  QFile file(local);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(QByteArray(15 * 1024 * 1024 + 1, 'a')), 15 * 1024 * 1024 + 1);
  file.close();

  TUploadOptions options;
  options.RetryWaits.clear();
  options.MultipartThreshold = 5 * 1024 * 1024;
  options.PartSize = 5 * 1024 * 1024;
  options.MaxParts = 3;
  TQuietEvents events;
  const TTransferResult result = TRemoteClient(Server(), options).Upload(local.toStdString(), "backups", "a.zip", events);
  ASSERT_EQ(result.Outcome, TTransferOutcome::Completed) << result.Detail << " / " << result.ServerReply;
  QStringList parts;
  for (const TRecorded& request : Recorded())
    if (request.Method == "PUT" && request.Path.contains("partNumber="))
      parts << request.Headers.value(QStringLiteral("content-length")).toString();
  EXPECT_EQ(parts, (QStringList{QStringLiteral("6291456"), QStringLiteral("6291456"), QStringLiteral("3145729")}));
}

}  // namespace
