#include "remote/upload_stream.h"

#include <algorithm>

namespace arkwell::remote {

void TUploadStream::Attach(CURL* handle, std::int64_t handOverBytes) {
  Handle = handle;
  curl_easy_setopt(handle, CURLOPT_READFUNCTION, &TUploadStream::Read);
  curl_easy_setopt(handle, CURLOPT_READDATA, this);
  curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, &TUploadStream::Seek);
  curl_easy_setopt(handle, CURLOPT_SEEKDATA, this);
  curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(handOverBytes));
  // libcurl asks for more of the file only once its buffer has gone, which
  // on a slow line with a large buffer can take many seconds: the progress
  // and a stop are also looked at whenever libcurl reports on the transfer.
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &TUploadStream::Moved);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

bool TUploadStream::Restart(std::int64_t offset, std::int64_t length) {
  if (offset < 0 || offset > File.Size() || !File.Seek(offset)) return false;
  Start = Sent = offset;
  End = length < 0 ? File.Size() : std::min(File.Size(), offset + length);
  Failed = false;
  // A resumed upload goes on counting from where the server's copy ends.
  const bool ahead = BeganTransfer && offset > Reported;
  Reported = std::max(Reported, offset);
  if (ahead) Events.Work(Reported);
  return true;
}

std::int64_t TUploadStream::HandedOver() const {
  curl_off_t handedOver = 0;
  if (Handle == nullptr || curl_easy_getinfo(Handle, CURLINFO_SIZE_UPLOAD_T, &handedOver) != CURLE_OK) return Start;
  return std::min<std::int64_t>(Start + handedOver, Sent);
}

void TUploadStream::ReportProgress() {
  const std::int64_t through = HandedOver();
  const std::int64_t total = File.Size();
  while (Reported + TransferBlockSize <= through || (Reported < through && through == total)) {
    Reported = std::min(Reported + TransferBlockSize, through);
    Events.Work(Reported);
  }
}

int TUploadStream::Moved(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* stream = static_cast<TUploadStream*>(self);
  // Before the first read nothing of the file has moved (a log-in, an
  // authentication round, a seek back).
  if (!stream->BeganTransfer || stream->Failed) return 0;
  stream->ReportProgress();
  if (!stream->Events.StopRequested()) return 0;
  stream->Failed = true;
  return 1;
}

size_t TUploadStream::Read(char* buffer, size_t size, size_t count, void* self) {
  return static_cast<TUploadStream*>(self)->ReadBlock(buffer, size * count);
}

// libcurl seeks when it has to send the body again (an authentication
// round, a redirect) or skip to where a resumed upload starts.
int TUploadStream::Seek(void* self, curl_off_t offset, int origin) {
  auto* stream = static_cast<TUploadStream*>(self);
  if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  const std::int64_t at = stream->Start + offset;
  if (offset < 0 || at > stream->End || !stream->File.Seek(at)) return CURL_SEEKFUNC_FAIL;
  stream->Sent = at;
  return CURL_SEEKFUNC_OK;
}

// libcurl asks for more of the file when what it had has gone to the
// connection (all of it, or all but a remainder shorter than a block): that
// is when those blocks are reported. It gets whole blocks, as many as its
// upload buffer holds, and sends them with one system call: a call per 4 KiB
// block cost more than all the rest of the transfer.
size_t TUploadStream::ReadBlock(char* buffer, size_t room) {
  if (!BeganTransfer) {
    BeganTransfer = true;
    Events.WorkBegin(File.Size());
    if (Reported > 0) Events.Work(Reported);
  } else {
    ReportProgress();
  }
  if (Events.StopRequested()) {
    Failed = true;
    return CURL_READFUNC_ABORT;
  }
  const std::int64_t wholeBlocks =
      std::max<std::int64_t>(TransferBlockSize, static_cast<std::int64_t>(room) / TransferBlockSize * TransferBlockSize);
  const std::int64_t wanted = std::min<std::int64_t>({static_cast<std::int64_t>(room), wholeBlocks, End - Sent});
  if (wanted <= 0) return 0;
  const std::int64_t got = File.Read(buffer, wanted);
  if (got != wanted) {
    // The file shrank or cannot be read: the server must not take a
    // shortened file for a complete one.
    Failed = true;
    return CURL_READFUNC_ABORT;
  }
  Sent += got;
  return static_cast<size_t>(got);
}

}  // namespace arkwell::remote
