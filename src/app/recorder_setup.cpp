/*
 * Builds the emulated recorder transport from two environment variables. Each ';'-separated item
 * is split at its first ':' into a profile name, matched case-insensitively, and a medium path.
 * Malformed items, and recorders that report a problem after construction, add lines to `problems`
 * and do not stop the setup.
 */
#include "app/recorder_setup.h"

#include <QString>
#include <cstdlib>

#include "disc/emulated_recorder.h"

using namespace arkwell::disc;

std::unique_ptr<TScsiTransport> MakeRecorderTransport(QStringList& problems) {
  const QString list = qEnvironmentVariable("ARKWELL_EMULATED_RECORDERS");
  bool speedOk = false;
  // A missing or non-numeric speed leaves speedOk false, and every recorder then gets 0.
  const uint kibs = qEnvironmentVariable("ARKWELL_EMULATED_WRITE_KIBS").toUInt(&speedOk);
  std::vector<TEmulatedRecorderSpec> specs;
  for (const QString& item : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const qsizetype colon = item.indexOf(QLatin1Char(':'));
    // An item without ':' is taken whole as the profile name; its path stays empty, so it is
    // rejected below.
    const QString profileName = colon < 0 ? item : item.left(colon).trimmed();
    const QString path = colon < 0 ? QString() : item.mid(colon + 1);
    const std::optional<TEmulatedProfile> profile =
        ParseEmulatedProfile(profileName.toLower().toStdString());
    if (!profile || path.isEmpty()) {
      problems.append(QStringLiteral(" -> Эмулируемый привод \"") + item +
                      QStringLiteral("\" не подключён: ожидается ТИП:ПУТЬ, тип один из cd-r, "
                                     "cd-rw, dvd-r, dvd-rw, dvd+r, dvd+r-dl, dvd+rw, dvd-ram, "
                                     "bd-r, bd-re"));
      continue;
    }
    specs.push_back({*profile, path.toStdString(), speedOk ? kibs : 0});
  }
  // No usable item, including an unset variable, yields null.
  if (specs.empty()) return nullptr;
  auto transport = std::make_unique<TEmulatedTransport>(std::move(specs), 0);
  for (std::size_t i = 0; i < transport->Count(); ++i) {
    const std::string& problem = transport->Recorder(i).Problem();
    if (!problem.empty())
      problems.append(QStringLiteral(" -> Эмулируемый привод ") +
                      QString::fromStdString(transport->Recorder(i).Spec().MediumPath) +
                      QStringLiteral(": ") + QString::fromStdString(problem));
  }
  return transport;
}
