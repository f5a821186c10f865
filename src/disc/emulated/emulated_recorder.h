// An MMC recorder that burns into a file: the product's emulated recorder.
// The medium is a sparse file (sector N at byte N x 2048); the disc's state
// (blank / appendable / closed, sessions, tracks, next writable address,
// formatted or not) lives in a sidecar file next to it, written atomically
// under a lock, so it survives a restart and is shared between processes that
// reach the same medium. The drive's volatile state (mode pages, a cue sheet,
// injected faults, the last sense) lives in the object, as in a real drive.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "disc/emulated/emulated_profiles.h"
#include "disc/mmc/sense_codes.h"
#include "disc/transport/scsi_transport.h"

namespace arkwell::disc {

struct TEmulatedRecorderSpec {
  TEmulatedProfile Profile = TEmulatedProfile::CdR;
  std::string MediumPath;
  std::uint32_t WriteKiBs = 0;  // 0 = unlimited
};

struct TEmulatedDrive;  // the drive's volatile state

class TEmulatedRecorder {
 public:
  // Opens (or creates blank) the medium. A medium that cannot be opened, or
  // whose state names another kind of disc, leaves the recorder with a
  // Problem() and every command answering "medium not present".
  explicit TEmulatedRecorder(TEmulatedRecorderSpec spec);
  ~TEmulatedRecorder();
  TEmulatedRecorder(const TEmulatedRecorder&) = delete;
  TEmulatedRecorder& operator=(const TEmulatedRecorder&) = delete;

  const TEmulatedRecorderSpec& Spec() const { return RecorderSpec; }
  // Empty when the medium is usable; else a Russian sentence saying why not.
  const std::string& Problem() const { return ProblemText; }

  // Executes one command as an MMC drive does: Status 1, or 4 with
  // TargetStatus 2 (check condition, Sense filled) or 8 (busy).
  void Execute(TCommandBlock& block);

  // Fault injection (thread-safe; a test may inject while a burn runs).
  // NOT READY, ASC 04h ASCQ 01h, for the next `commands` media commands.
  void InjectNotReadyCommands(unsigned commands);
  // NOT READY, ASC 04h ASCQ 01h, until `duration` from now.
  void InjectNotReadyFor(std::chrono::milliseconds duration);
  // Target status BUSY for the next `commands` commands.
  void InjectBusyCommands(unsigned commands);
  // One UNIT ATTENTION (6h) with this ASC/ASCQ at the next command
  // (28h/00h: medium may have changed; 29h/00h: reset).
  void InjectUnitAttention(std::uint8_t asc = kAscMediumMayHaveChanged, std::uint8_t ascq = 0x00);
  // A DVD+RW that is not formatted and, unlike a drive with background
  // formatting, rejects writes with 30h/05h until FORMAT UNIT formats it.
  void InjectUnformatted();
  // WRITE covering `sector` fails with MEDIUM ERROR 0Ch/00h (write error),
  // `times` times (0: every time).
  void InjectWriteError(std::int64_t sector, unsigned times = 0);
  // WRITE covering `sector` reports success but records that sector's first
  // byte inverted, as a disc with a bad spot does.
  void InjectSilentCorruption(std::int64_t sector);
  // How long an immediate operation (format, blank, closing, cache flush)
  // keeps the drive NOT READY with progress; default 300 ms.
  void SetOperationDuration(std::chrono::milliseconds duration);
  // MODE SENSE answers with an 8-byte block descriptor (some drives do).
  void SetModeBlockDescriptor(bool on);

  // The standard INQUIRY answer (36 bytes), as discovery wants it.
  std::vector<std::uint8_t> Inquiry() const;

 private:
  TEmulatedRecorderSpec RecorderSpec;
  std::string ProblemText;
  std::mutex Mutex;
  std::unique_ptr<TEmulatedDrive> Drive;
};

}  // namespace arkwell::disc
