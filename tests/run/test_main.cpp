// Runs the tests of the backup runner inside a QCoreApplication (the runner
// hands events on while it works), with every folder the program could write
// to pointed at a temporary folder of this run.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv) {
  QTemporaryDir sandbox(QDir::tempPath() + QStringLiteral("/arkwell-run-tests-XXXXXX"));
  if (!sandbox.isValid()) return 2;
  for (const char* name : {"home", "config", "tmp", "run", "cache"}) QDir(sandbox.path()).mkpath(QString::fromLatin1(name));
  qputenv("ARKWELL_HOME", (sandbox.path() + QStringLiteral("/home")).toUtf8());
  qputenv("XDG_CONFIG_HOME", (sandbox.path() + QStringLiteral("/config")).toUtf8());
  qputenv("TMPDIR", (sandbox.path() + QStringLiteral("/tmp")).toUtf8());
  qputenv("XDG_RUNTIME_DIR", (sandbox.path() + QStringLiteral("/run")).toUtf8());
  qputenv("XDG_CACHE_HOME", (sandbox.path() + QStringLiteral("/cache")).toUtf8());

  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
