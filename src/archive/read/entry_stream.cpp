/*
 * Reads one entry's data from the archive and hands its plain bytes to a sink, checking them on
 * the way. Read checks the method and encryption and finds where the data starts. For an encrypted
 * entry, it tries each password form whose header check fits. Pass streams the data through the
 * decrypter and, for deflate, the inflater, counting size and CRC-32. Authenticated then checks an
 * AES entry's code. The form that last read an entry whole is tried first on the next entry.
 */
#include "archive/read/entry_stream.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "archive/format/crc32.h"
#include "archive/format/zip_records.h"
#include "archive/read/restore_texts.h"
#include "archive/write/entry_check.h"

namespace arkwell::archive {

namespace {

constexpr size_t kBufferBytes = 256 << 10;

TEntryReadOutcome Outcome(TEntryReadResult result, std::string why = {}) { return {result, std::move(why)}; }

TEntryReadOutcome Damaged(const char* why) { return Outcome(TEntryReadResult::Damaged, why); }

// The method of the data under the encryption.
uint16_t DataMethod(const TZipEntry& entry) { return entry.Method == kMethodAes ? entry.AesMethod : entry.Method; }

// AE-2 stores 0 for the CRC-32: its authentication code protects the data.
bool HasCrc(const TZipEntry& entry) { return entry.Method != kMethodAes || entry.AesVersion != 2; }

}  // namespace

TEntryStream::TEntryStream(const TZipReader& archive, std::vector<std::string> passwordForms)
    : Archive(archive), PasswordForms(std::move(passwordForms)), In(kBufferBytes), Out(kBufferBytes) {}

TEntryReadOutcome TEntryStream::DataStart(const TZipEntry& entry, uint64_t& start) const {
  const std::optional<uint64_t> at = EntryDataStart(Archive.File(), entry.LocalOffset);
  if (!at) return Damaged(restore_texts::kNoLocalHeader);
  // The check compares by subtraction so that a huge CompressedSize cannot overflow. With a
  // 1000-byte file and data at 900, a CompressedSize of 200 exceeds the 100 bytes left and counts
  // as truncated.
  if (*at > Archive.FileSize() || entry.CompressedSize > Archive.FileSize() - *at)
    return Damaged(restore_texts::kTruncated);
  start = *at;
  return {};
}

std::vector<size_t> TEntryStream::FormOrder() const {
  std::vector<size_t> order;
  // With two forms and form 1 fitting last, the order is 1, 0; a LastFittingForm past the end of
  // the list leaves plain order.
  if (LastFittingForm < PasswordForms.size()) order.push_back(LastFittingForm);
  for (size_t k = 0; k < PasswordForms.size(); ++k)
    if (k != LastFittingForm) order.push_back(k);
  return order;
}

// Checks only the password header and reads no data, so a traditional entry that passes may still
// fail in Read; an unencrypted entry always passes.
TEntryReadOutcome TEntryStream::CheckPassword(const TZipEntry& entry) {
  if (!entry.Encrypted) return {};
  if (!TEntryDecrypter::Supported(entry))
    return Outcome(TEntryReadResult::Unsupported, restore_texts::kUnknownEncryption);
  uint64_t start = 0;
  if (auto fault = DataStart(entry, start); fault.Result != TEntryReadResult::Ok) return fault;
  std::array<uint8_t, 64> header;
  const size_t headerSize = TEntryDecrypter::HeaderSize(entry);
  // The 64-byte buffer bounds the header, and the entry must hold at least the header and trailer
  // before its data size can be taken.
  if (headerSize > header.size() || entry.CompressedSize < headerSize + TEntryDecrypter::TrailerSize(entry))
    return Damaged(restore_texts::kTruncated);
  if (!Archive.File().ReadAt(start, header.data(), headerSize)) return Damaged(restore_texts::kReadFailed);
  for (size_t k : FormOrder())
    if (TEntryDecrypter::Start(entry, PasswordForms[k], header.data())) return {};
  return Outcome(TEntryReadResult::WrongPassword);
}

TEntryReadOutcome TEntryStream::Read(const TZipEntry& entry, const TSink& sink, const TRewind& rewind,
                                     std::stop_token stop, std::atomic<uint64_t>* progress) {
  // An AES method on an entry without the encrypted flag cannot be read either.
  if (entry.Encrypted ? !TEntryDecrypter::Supported(entry) : entry.Method == kMethodAes)
    return Outcome(TEntryReadResult::Unsupported, restore_texts::kUnknownEncryption);
  const uint16_t method = DataMethod(entry);
  if (method != kMethodStored && method != kMethodDeflated)
    return Outcome(TEntryReadResult::Unsupported, restore_texts::UnknownMethod(method));
  uint64_t at = 0;
  if (auto fault = DataStart(entry, at); fault.Result != TEntryReadResult::Ok) return fault;
  uint64_t produced = 0;
  if (!entry.Encrypted) return Pass(entry, at, nullptr, sink, stop, progress, produced);

  std::array<uint8_t, 64> header;
  const size_t headerSize = TEntryDecrypter::HeaderSize(entry);
  if (headerSize > header.size() || entry.CompressedSize < headerSize + TEntryDecrypter::TrailerSize(entry))
    return Damaged(restore_texts::kTruncated);
  if (!Archive.File().ReadAt(at, header.data(), headerSize)) return Damaged(restore_texts::kReadFailed);
  // Each form whose check fits the header reads the data, until one reads
  // it whole; an AES key costs a thousand rounds of HMAC-SHA1, so the forms
  // are tried one at a time rather than all up front.
  TEntryReadOutcome outcome = Outcome(TEntryReadResult::WrongPassword);
  bool fitted = false;
  for (size_t k : FormOrder()) {
    std::optional<TEntryDecrypter> decrypter = TEntryDecrypter::Start(entry, PasswordForms[k], header.data());
    if (!decrypter) continue;
    if (fitted) {
      // The form before only seemed to fit: its bytes go, and this one
      // reads the entry again from its start.
      if (progress) progress->fetch_sub(produced, std::memory_order_relaxed);
      produced = 0;
      // Without a rewind, the sink already holds the wrong bytes, so reading stops.
      if (!rewind || !rewind()) return Outcome(TEntryReadResult::SinkFailed);
    }
    fitted = true;
    outcome = Pass(entry, at + headerSize, &*decrypter, sink, stop, progress, produced);
    if (outcome.Result == TEntryReadResult::Ok) LastFittingForm = k;
    // A form that only seemed to fit shows up as damage, so only Damaged moves on to the next
    // form. If every fitting form ends damaged, the last damage is returned.
    if (outcome.Result != TEntryReadResult::Damaged) break;
  }
  return outcome;
}

TEntryReadOutcome TEntryStream::Pass(const TZipEntry& entry, uint64_t at, TEntryDecrypter* decrypter,
                                     const TSink& sink, std::stop_token stop, std::atomic<uint64_t>* progress,
                                     uint64_t& produced) {
  // These are the data bytes between header and trailer; Read has already checked that
  // CompressedSize holds both.
  uint64_t left = entry.CompressedSize -
                  (decrypter ? TEntryDecrypter::HeaderSize(entry) + TEntryDecrypter::TrailerSize(entry) : 0);
  TZACrc32 crc;
  // Every produced byte goes through here, so the CRC, the count that Read may undo and the
  // progress all see the same bytes.
  const auto hand = [&](const uint8_t* data, size_t size) {
    if (size == 0) return true;
    crc.Update(data, size);
    produced += size;
    if (progress) progress->fetch_add(size, std::memory_order_relaxed);
    return sink(data, size);
  };

  const bool deflated = DataMethod(entry) == kMethodDeflated;
  if (deflated) Inflater.Reset();
  // An empty entry some writers mark deflated without a single byte of data.
  bool ended = !deflated || (left == 0 && entry.Size == 0);
  // A deflated entry keeps looping after its last read until the inflater reports the end, so
  // output still held inside the inflater comes out.
  while (left > 0 || (deflated && !ended)) {
    if (stop.stop_requested()) return Outcome(TEntryReadResult::Stopped);
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, In.size()));
    if (piece > 0) {
      if (!Archive.File().ReadAt(at, In.data(), piece)) return Damaged(restore_texts::kReadFailed);
      if (decrypter) decrypter->Decrypt(In.data(), piece);
      at += piece;
      left -= piece;
    }
    if (!deflated) {
      if (!hand(In.data(), piece)) return Outcome(TEntryReadResult::SinkFailed);
      continue;
    }
    // Everything read is inflated before more is read; a piece that gives
    // neither output nor an end is a stream cut short.
    std::span<const uint8_t> rest(In.data(), piece);
    for (;;) {
      const TZARawInflater::TStep step = Inflater.Inflate(rest, Out);
      rest = rest.subspan(step.Used);
      if (!hand(Out.data(), step.Produced)) return Outcome(TEntryReadResult::SinkFailed);
      if (step.Damaged) return Authenticated(entry, Damaged(restore_texts::kBadDeflate), decrypter, at, left);
      if (step.Ended) {
        ended = true;
        break;
      }
      if (step.Used == 0 && step.Produced == 0) {
        // No progress with nothing left to read means the stream was cut short; with data left,
        // the outer loop reads the next piece.
        if (left == 0) return Authenticated(entry, Damaged(restore_texts::kBadDeflate), decrypter, at, left);
        break;
      }
      // All input used with room to spare means the inflater wants more input; a full Out may mean
      // more output is waiting, so the loop runs again.
      if (rest.empty() && step.Produced < Out.size()) break;
      if (stop.stop_requested()) return Outcome(TEntryReadResult::Stopped);
    }
    if (ended) break;
  }
  TEntryReadOutcome verdict;
  // Size is checked before the CRC, so a short entry reports the size mismatch.
  if (produced != entry.Size)
    verdict = Damaged(restore_texts::kSizeMismatch);
  else if (HasCrc(entry) && crc.Value() != entry.Crc32)
    verdict = Damaged(restore_texts::kCrcMismatch);
  // Even a good verdict passes through Authenticated, because AES data is accepted only once its
  // code matches.
  return Authenticated(entry, std::move(verdict), decrypter, at, left);
}

TEntryReadOutcome TEntryStream::Authenticated(const TZipEntry& entry, TEntryReadOutcome verdict,
                                              TEntryDecrypter* decrypter, uint64_t at, uint64_t left) {
  const size_t trailer = TEntryDecrypter::TrailerSize(entry);
  if (!decrypter || trailer == 0) return verdict;
  // After an early stop, the rest of the data still runs through the decrypter, so the code covers
  // every encrypted byte.
  while (left > 0) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, In.size()));
    if (!Archive.File().ReadAt(at, In.data(), piece)) return Damaged(restore_texts::kReadFailed);
    decrypter->Decrypt(In.data(), piece);
    at += piece;
    left -= piece;
  }
  std::array<uint8_t, kAesMacSize> code;
  if (trailer > code.size() || !Archive.File().ReadAt(at, code.data(), trailer))
    return Damaged(restore_texts::kReadFailed);
  // A mismatched code replaces whatever the verdict was.
  if (!decrypter->Authentic(code.data())) return Damaged(restore_texts::kCodeMismatch);
  return verdict;
}

}  // namespace arkwell::archive
