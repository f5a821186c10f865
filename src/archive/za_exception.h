#pragma once

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace arkwell::archive {

// The archive writer's error: NativeError is the code of the place that
// raised it (0..66), ErrorCode the index of its message in the message table.
class EZAException : public std::runtime_error {
 public:
  // `args` fill the message's "%s" / "%d" places in order.
  explicit EZAException(int nativeError, const std::vector<std::string>& args = {},
                        const std::string& componentName = {});

  int NativeError() const { return NativeErrorValue; }
  int ErrorCode() const { return ErrorCodeValue; }

  // Index of the message used by a native error code (0 for an unknown code).
  static int ErrorCodeFor(int nativeError);
  // The unformatted message of a message index.
  static const char* MessageText(int errorCode);
  // Full text: optional "Name: ", the formatted message, " - Native error: 00033".
  static std::string FormatText(int nativeError, const std::vector<std::string>& args,
                                const std::string& componentName);

 private:
  int NativeErrorValue;
  int ErrorCodeValue;
};

// A file that could not be created or opened as the archive ("Cannot create
// file ..." / "Cannot open file ..." with the system's message).
class EZAFileError : public std::runtime_error {
 public:
  explicit EZAFileError(const std::string& what, int systemError = 0, const std::string& filePath = {})
      : std::runtime_error(what), SystemErrorValue(systemError), FilePathValue(filePath) {}
  // The errno of the refused open (0 when the file was not a usable archive
  // for another reason), so the caller can say why in its own words.
  int SystemError() const { return SystemErrorValue; }
  // The file concerned when it is not the archive itself (its journal or
  // tail copy); empty for the archive.
  const std::string& FilePath() const { return FilePathValue; }

 private:
  int SystemErrorValue;
  std::string FilePathValue;
};

// A system error of one of an update's own files (the journal, the tail
// copy), with that file's path; what() is "<verb> <path>: <system text>".
class EZAUpdateFileError : public std::system_error {
 public:
  EZAUpdateFileError(int error, const std::string& verb, const std::string& path)
      : std::system_error(error, std::generic_category(), verb + " " + path), PathValue(path) {}
  const std::string& FilePath() const { return PathValue; }

 private:
  std::string PathValue;
};

// An armed journal of an interrupted update whose copy of the archive's tail
// is gone (a reboot emptied its folder, or someone removed it): the update
// can be neither undone nor known to have finished. The archive is not
// opened, and the archive and the journal are left exactly as they are.
class EZAJournalError : public std::runtime_error {
 public:
  EZAJournalError(const std::string& journalPath, const std::string& tailPath)
      : std::runtime_error("The journal \"" + journalPath + "\" of an interrupted update has lost its copy \"" +
                           tailPath + "\" of the archive's tail; the archive and the journal are left as they are"),
        JournalPathValue(journalPath),
        TailPathValue(tailPath) {}
  const std::string& JournalPath() const { return JournalPathValue; }
  const std::string& TailPath() const { return TailPathValue; }

 private:
  std::string JournalPathValue;
  std::string TailPathValue;
};

}  // namespace arkwell::archive
