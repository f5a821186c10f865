#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/za_types.h"

namespace arkwell::archive {

class TZABaseArchiver;

// Event types of the writer. A handler left empty gets the default behaviour
// of its dispatcher (see TZABaseArchiver).
using TZAProgressEvent = std::function<void(TZABaseArchiver& Sender, double Progress, TZAProcessOperation Operation,
                                            TZAProgressPhase ProgressPhase, bool& Cancel)>;
using TZAFileProgressEvent =
    std::function<void(TZABaseArchiver& Sender, const std::string& FileName, double Progress,
                       TZAProcessOperation Operation, TZAProgressPhase ProgressPhase, bool& Cancel)>;
using TZAConfirmProcessFileEvent = std::function<void(TZABaseArchiver& Sender, const std::string& FileName,
                                                      TZAProcessOperation Operation, bool& Confirm)>;
// The name the handler sees and leaves uses "/" as separator.
using TZAOnStoreFileEvent = std::function<void(TZABaseArchiver& Sender, std::string& FileName, uint32_t& FileAttr,
                                               std::string& Comment, const std::string& OriginalFileName)>;
using TZAConfirmOverwriteEvent = std::function<void(TZABaseArchiver& Sender, const std::string& SourceFileName,
                                                    std::string& DestFileName, bool& Confirm)>;
using TZAProcessFileFailureEvent =
    std::function<void(TZABaseArchiver& Sender, const std::string& FileName, TZAProcessOperation Operation,
                       int NativeError, int ErrorCode, const std::string& ErrorMessage, TZAAction& Action)>;
using TZAOnDiskFullEvent = std::function<void(TZABaseArchiver& Sender, int VolumeNumber,
                                              const std::string& VolumeFileName, bool& Cancel)>;
using TZANotifyEvent = std::function<void(TZABaseArchiver& Sender)>;

// Why a file that the search found is not in the archive after this run (a
// replaced entry that is left out keeps its earlier data).
enum class TZASkipReason : uint8_t {
  Unreadable = 0,        // no access or a read error; also a folder that cannot be listed
  Vanished = 1,          // found by the search, gone when its data was to be read
  BrokenLink = 2,        // a symbolic link whose target does not exist
  ChangedWhileRead = 3,  // kept changing while it was read, so no consistent copy could be taken
  IgnoredByUser = 4,     // the failure prompt answered Ignore to some other failure
  // Items that hold no data of their own a backup could take; reading a
  // FIFO or a device could also wait for ever.
  Fifo = 5,
  Socket = 6,
  Device = 7,
};

// One file left out. `ByUser` is true when the failure prompt was asked and
// answered Ignore; false when the writer left the file out by itself (a
// link that leads nowhere, a FIFO, socket or device, a folder it may not
// list, a file that kept changing). `Message` is the writer's own error
// text, for diagnostics. `OldCopyKept`: the archive holds the file's entry
// from an earlier run, which stays as it was.
struct TZASkippedFile {
  std::string Path;
  TZASkipReason Reason = TZASkipReason::Unreadable;
  bool ByUser = false;
  std::string Message;
  bool OldCopyKept = false;
};
using TZAFileSkippedEvent = std::function<void(TZABaseArchiver& Sender, const TZASkippedFile& File)>;

// Buttons of the writer's questions (failure prompt, overwrite confirmation).
enum class TZADialogButton : uint8_t { None = 0, Abort, Retry, Ignore, Yes, No, NoToAll, YesToAll };

// Shows `text` with `buttons` to the user and returns the button pressed, or
// None when the question could not be put (which answers as Abort / No). The
// application installs a message box; the library's default cannot show one.
using TZAAskUser = std::function<TZADialogButton(const std::string& text, const std::vector<TZADialogButton>& buttons)>;

}  // namespace arkwell::archive
