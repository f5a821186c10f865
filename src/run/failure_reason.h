#pragma once

#include <QString>
#include <exception>

// Why a file or the archive failed, told in this program's Russian words for
// the log: never a system text in English, always with the path concerned.

// The words for a system error number ("нет места на диске", "нет доступа к
// файлу", ...); an unknown number gets a generic text with the number.
QString ReasonForErrno(int error);

// The words for an archive writer's error code (NativeError); empty for the
// codes whose cause lies in the file system and has to be looked at there.
QString ReasonForWriterCode(int nativeError);

// Looks at a source file the writer could not open and tells why: gone, a
// link that leads nowhere, no access, ...
QString ReasonForUnopenedFile(const QString& path);

// A failure that ended a build: its words and the path it concerns.
struct TFailureReason {
  QString Words;
  QString Path;  // empty when the failure concerns no single file

  // "words: \"path\"" or just the words.
  QString Text() const;
};

// Explains an exception that ended a build. `archivePath` is the archive the
// build was writing: the file a writer error without a path of its own concerns.
TFailureReason ExplainBuildFailure(const std::exception& error, const QString& archivePath);
