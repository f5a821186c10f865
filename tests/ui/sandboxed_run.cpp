/*
 * Creates a uniquely named folder under the system temporary folder, points the program's data,
 * config, temporary, runtime, cache and autostart variables into it, runs every registered Google
 * Test inside one QApplication, then deletes the folder and returns the tests' result.
 */
#include "sandboxed_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <string>

int RunTestsInSandbox(int argc, char** argv, const char* sandbox_name) {
  std::string sandbox = QDir::tempPath().toStdString() + "/" + sandbox_name + "-XXXXXX";
  // mkdtemp fills in the six X's in place. If it fails, no test runs and 2 is returned.
  if (::mkdtemp(sandbox.data()) == nullptr) return 2;
  const QString root = QString::fromStdString(sandbox);
  for (const char* sub : {"home", "config", "tmp", "autostart"}) QDir(root).mkpath(sub);
  qputenv("ARKWELL_HOME", (root + "/home").toUtf8());
  qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
  qputenv("TMPDIR", (root + "/tmp").toUtf8());
  // The private temporary folder is made under these, never in the real ones.
  qputenv("XDG_RUNTIME_DIR", (root + "/run").toUtf8());
  qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
  qputenv("ARKWELL_AUTOSTART_DIR", (root + "/autostart").toUtf8());
  // A platform the caller has already chosen is kept. Otherwise windows are drawn offscreen, so no
  // display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  int result = 0;
  {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Arkwell"));
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  QDir(root).removeRecursively();
  return result;
}
