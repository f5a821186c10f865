#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "archive/format/raw_inflate.h"
#include "archive/read/entry_decrypter.h"
#include "archive/zip_reader.h"

namespace arkwell::archive {

enum class TEntryReadResult {
  Ok,
  WrongPassword,  // the header check refused every form of the password
  Damaged,        // the data is not what the directory says (Why says how)
  Unsupported,    // a compression or encryption method this reader lacks
  SinkFailed,     // the sink refused a piece (its own error is its own)
  Stopped,        // the stop token was set
};

struct TEntryReadOutcome {
  TEntryReadResult Result = TEntryReadResult::Ok;
  std::string Why;  // Russian, for Damaged and Unsupported
};

// Reads entries' plain bytes, piece by piece, checking them against the
// directory's CRC-32 and size, and an AES entry's against its
// authentication code. One object per thread: it owns its buffers (a
// quarter megabyte each way) and its inflater (its state and window, under
// 100 KiB), and reuses them.
class TEntryStream {
 public:
  // `passwordForms`: TEntryDecrypter::PasswordForms of the password.
  TEntryStream(const TZipReader& archive, std::vector<std::string> passwordForms);

  // Takes each piece of plain data; returns false to give up (a failed write).
  using TSink = std::function<bool(const uint8_t* data, size_t size)>;
  // Throws away what the sink took so far, for a read from the start;
  // false when it cannot.
  using TRewind = std::function<bool()>;
  // `progress` (if any) grows by the plain bytes handed to the sink. An
  // encrypted entry whose header fits more than one form of the password is
  // read with each in turn until one gives the right CRC-32 (or
  // authentication code), the sink rewound in between. The sink has taken
  // the data before its last check: Ok alone makes it good.
  TEntryReadOutcome Read(const TZipEntry& entry, const TSink& sink, const TRewind& rewind, std::stop_token stop,
                         std::atomic<uint64_t>* progress = nullptr);

  // Only the header check of an encrypted entry: Ok, WrongPassword, Damaged
  // (the header cannot be read) or Unsupported.
  TEntryReadOutcome CheckPassword(const TZipEntry& entry);

 private:
  // Where the entry's data begins; Damaged when its local header is not there.
  TEntryReadOutcome DataStart(const TZipEntry& entry, uint64_t& start) const;
  // The indices of the password's forms, the one that fitted an entry
  // before first (an archive has one password).
  std::vector<size_t> FormOrder() const;
  // One pass over the data from `at` (after the encryption header):
  // `produced` counts what the sink took.
  TEntryReadOutcome Pass(const TZipEntry& entry, uint64_t at, TEntryDecrypter* decrypter, const TSink& sink,
                         std::stop_token stop, std::atomic<uint64_t>* progress, uint64_t& produced);
  // `verdict` on an entry's data, read up to `at` with `left` bytes to go,
  // once its authentication code (if any) has had its say: the rest of the
  // data goes through the code first, so that a changed byte of an AES
  // entry is named as what it is, whatever it did to the deflate stream.
  TEntryReadOutcome Authenticated(const TZipEntry& entry, TEntryReadOutcome verdict, TEntryDecrypter* decrypter,
                                  uint64_t at, uint64_t left);

  const TZipReader& Archive;
  std::vector<std::string> PasswordForms;
  size_t LastFittingForm = 0;
  std::vector<uint8_t> In;
  std::vector<uint8_t> Out;
  TZARawInflater Inflater;
};

}  // namespace arkwell::archive
