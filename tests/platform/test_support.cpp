/*
 * Implements the shared test helpers. Scoped environment variables and a scoped file size cap
 * restore what they changed when destroyed, and TTestHome builds a fake home tree and points the
 * environment at it. Small helpers read and write files, detect root, list leftover entries and
 * print values for failure messages.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>

TScopedEnv::TScopedEnv(const char* name, const QString& value) : Name(name) {
  // The previous value is kept only if the variable existed, so the destructor can tell an unset
  // variable from an empty one and unset it again.
  if (qEnvironmentVariableIsSet(name)) Previous = qgetenv(name);
  qputenv(name, value.toLocal8Bit());
}

TScopedEnv::~TScopedEnv() {
  if (Previous) {
    qputenv(Name, *Previous);
  } else {
    qunsetenv(Name);
  }
}

TFileSizeLimit::TFileSizeLimit(long bytes) {
  std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  PreviousSoft = static_cast<long>(limit.rlim_cur);
  // Only the soft limit is lowered and the hard limit stays, which lets the destructor raise the
  // soft limit back to PreviousSoft.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

TFileSizeLimit::~TFileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(PreviousSoft);
  setrlimit(RLIMIT_FSIZE, &limit);
}

TTestHome::TTestHome() {
  EXPECT_TRUE(Dir.isValid());
  QDir().mkpath(Home());
  QDir().mkpath(Config());
  QDir().mkpath(Autostart());
  // The variables are set only after the folders exist; as optional members they restore the
  // previous environment when the object is destroyed.
  HomeEnv.emplace("ARKWELL_HOME", Home());
  ConfigEnv.emplace("XDG_CONFIG_HOME", Config());
  AutostartEnv.emplace("ARKWELL_AUTOSTART_DIR", Autostart());
  SystemConfigEnv.emplace("XDG_CONFIG_DIRS", SystemConfig());
}

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

bool RunningAsRoot() { return ::geteuid() == 0; }

QStringList OtherEntries(const QString& folder, const QStringList& keep) {
  QStringList names =
      QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : keep) names.removeAll(name);
  return names;
}

void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

void PrintTo(const QByteArray& bytes, std::ostream* out) {
  *out << '"' << bytes.toPercentEncoding(" []=;:/.,-_*\"'$").toStdString() << '"';
}
