// The Russian desktop tests run under the "C" locale, as on a machine set up
// in English: whatever Qt draws must still speak Russian.
#include <QByteArray>
#include <QtGlobal>
#include <clocale>

#include "sandboxed_run.h"

int main(int argc, char** argv) {
  qputenv("LANG", "C");
  qputenv("LC_ALL", "C");
  qunsetenv("LANGUAGE");
  std::setlocale(LC_ALL, "C");
  return RunTestsInSandbox(argc, argv, "arkwell-russian");
}
