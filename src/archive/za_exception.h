#pragma once

#include <stdexcept>
#include <string>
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
  explicit EZAFileError(const std::string& what, int systemError = 0)
      : std::runtime_error(what), SystemErrorValue(systemError) {}
  // The errno of the refused open (0 when the file was not a usable archive
  // for another reason), so the caller can say why in its own words.
  int SystemError() const { return SystemErrorValue; }

 private:
  int SystemErrorValue;
};

}  // namespace arkwell::archive
