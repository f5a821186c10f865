/*
 * Defaults for folder clients: resume from the size Stat reports, or 0 on failure. Copy is
 * refused. A failed upload is removed only where files do not appear whole.
 */
#include "remote/folder_client.h"

#include <algorithm>

namespace arkwell::remote {

std::int64_t IFolderClient::ResumeOffset(const std::string& name) {
  TRemoteEntry entry;
  return Stat(name, entry).Ok() ? std::max<std::int64_t>(entry.Size, 0) : 0;
}

TStep IFolderClient::Copy(const std::string&, const std::string&) {
  return TStep{TTransferOutcome::TransferRefused, false, false, "copy is not supported", {}, {}};
}

void IFolderClient::Abandon(const std::string& name) {
  if (!AppearsWhole()) Remove(name);
}

}  // namespace arkwell::remote
