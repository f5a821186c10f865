/*
 * Builds the writer's messages to the user and turns a native error into an action by asking
 * through a callback. DefaultFailurePrompt picks the question and the buttons by error code,
 * passes them to the caller's ask function, and maps the button it gets back to an action.
 * LeftOutText and OverwritePromptText only compose strings.
 */
#include "archive/failure_prompt.h"

#include <iostream>

namespace arkwell::archive {

TZADialogButton AskUserOnStderr(const std::string& text, const std::vector<TZADialogButton>&) {
  std::cerr << text << '\n';
  // Answering None sends DefaultFailurePrompt to its default branch, so a prompt asked this way
  // ends in fxaAbort.
  return TZADialogButton::None;
}

TZAAction DefaultFailurePrompt(const TZAAskUser& ask, int nativeError, const std::string& errorText) {
  if (nativeError == 45) return TZAAction::fxaAbort;
  // With an empty ask function, the answer stays None and the switch below gives fxaAbort.
  TZADialogButton answer = TZADialogButton::None;
  if (nativeError == 61) {
    if (ask) answer = ask(errorText, {TZADialogButton::Abort, TZADialogButton::Ignore});
  } else {
    if (ask)
      answer = ask(errorText + ". File processing error, possibly disk is full",
                   {TZADialogButton::Abort, TZADialogButton::Retry, TZADialogButton::Ignore});
  }
  switch (answer) {
    case TZADialogButton::Retry:
      return TZAAction::fxaRetry;
    case TZADialogButton::Ignore:
      return TZAAction::fxaIgnore;
    // Abort, None and any button not offered all abort.
    default:
      return TZAAction::fxaAbort;
  }
}

std::string LeftOutText(TZASkipReason reason, const std::string& path) {
  const char* why = "not a regular file";
  switch (reason) {
    case TZASkipReason::BrokenLink:
      why = "a symbolic link whose target does not exist";
      break;
    case TZASkipReason::Fifo:
      why = "a named pipe (FIFO), not a regular file";
      break;
    case TZASkipReason::Socket:
      why = "a socket, not a regular file";
      break;
    case TZASkipReason::Device:
      why = "a device file, not a regular file";
      break;
    default:
      break;
  }
  return "Left out \"" + path + "\": " + why;
}

std::string OverwritePromptText(const std::string& destName, const std::string& sourcePath) {
  return "Overwrite file \"" + destName + "\" with \"" + sourcePath + "\"";
}

}  // namespace arkwell::archive
