#pragma once

#include <string>
#include <vector>

#include "archive/za_events.h"

namespace arkwell::archive {

// The default TZAAskUser: writes the question to stderr and returns None.
TZADialogButton AskUserOnStderr(const std::string& text, const std::vector<TZADialogButton>& buttons);

// The failure prompt with the writer's own texts and answer mapping, asked
// through `ask`: NativeError 45 aborts without asking; 61 offers Abort and
// Ignore with the error's text; anything else offers Abort, Retry and Ignore
// with "<text>. File processing error, possibly disk is full". Retry gives
// fxaRetry, Ignore fxaIgnore, anything else fxaAbort.
TZAAction DefaultFailurePrompt(const TZAAskUser& ask, int nativeError, const std::string& errorText);

// The writer's text for a source it leaves out without asking: a link that
// leads nowhere, a FIFO, a socket or a device ("Left out \"<path>\": ...").
std::string LeftOutText(TZASkipReason reason, const std::string& path);

// The overwrite confirmation text "Overwrite file \"<dest>\" with \"<source>\"".
std::string OverwritePromptText(const std::string& destName, const std::string& sourcePath);

}  // namespace arkwell::archive
