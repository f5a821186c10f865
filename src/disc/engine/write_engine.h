// The write engine: StartBurn's steps on the caller's thread, then the
// read-ahead (TCacheThread) filling the block queue from the image stream and
// the writer (TWriteThread) sending the blocks and the burn commands to the
// recorder, closing the disc as its type wants, and reporting the end.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "disc/engine/block_queue.h"
#include "disc/engine/image_stream.h"
#include "disc/engine/session_readback.h"
#include "disc/image/metadata_builder.h"
#include "disc/mmc/scsi_device.h"

namespace arkwell::disc {

// BurnState values.
enum TBurnStateValue : std::uint16_t {
  kBurnIdle = 0,
  kBurnWriting = 1,
  kBurnDataDone = 4,
  kBurnPreparing = 6,
  kBurnFailed = 9,
};

// The counters a burn updates and any thread may read without a lock.
struct TBurnProgress {
  std::atomic<std::uint16_t> BurnState{kBurnIdle};
  std::atomic<std::uint32_t> TotalSectors{0};
  std::atomic<std::uint32_t> WrittenSectors{0};
};

// How long the engine waits between questions to a recorder that is busy
// with something else, and for how long at most.
struct TBurnTimings {
  std::chrono::milliseconds NotReadyPoll{5000};    // format, closing: ask again after
  std::chrono::milliseconds WriteRetryDelay{100};  // a WRITE (10) the recorder was not ready for
  std::chrono::milliseconds FirstBlockDelay{200};  // the first block on rewritable media
  std::chrono::milliseconds PrimePoll{100};        // StartBurn looking at the read-ahead
  std::chrono::milliseconds EmptyQueuePoll{10};    // the writer waiting for a block
  // A recorder that stays not ready longer than this fails the burn instead of
  // holding it (and the program's shutdown) forever.
  std::chrono::milliseconds ReadyWaitLimit{std::chrono::minutes(20)};
};

// Why a burn failed, for the program's log line.
enum class TBurnFailure {
  None,
  NoRecorder,        // no recorder selected
  NoDisc,            // the recorder has no disc
  DiscClosed,        // the disc takes no further session
  NotEnoughSpace,    // the image does not fit
  WriteError,        // a WRITE (10) failed beyond the retry rules
  NotReady,          // the recorder stayed not ready beyond the limit
  SourceUnreadable,  // a source file could not be read
  NotLaidOut,        // StartBurn without PrepareImage, or a burn already running
  Stopped,           // the program stopped the burn (it closes the disc with what it wrote)
  UnfinishedSession,  // the disc's last session holds data and could not be closed
  NotReadBack,        // after closing, a reader finds no such file in the last session
  ReadBackDiffers,    // the file read back has another CRC-32 than its source
};

struct TBurnOutcome {
  TBurnFailure Failure = TBurnFailure::None;
  std::uint32_t Sector = 0;  // the sector of a failed write
  std::uint8_t Asc = 0;
  std::uint8_t Ascq = 0;
  std::uint32_t DiscCrc = 0;    // ReadBackDiffers: the CRC-32 read from the disc
  std::uint32_t SourceCrc = 0;  // ReadBackDiffers: the source's
};

// Figures one burn leaves for the benchmark and the tests.
struct TBurnStatistics {
  std::uint64_t BlocksWritten = 0;
  std::uint64_t QueueEmptyOnceWriting = 0;  // times the writer found no block after the first
  std::uint64_t WriteRetries = 0;
  std::uint32_t SessionStart = 0;
  std::uint32_t VolumeSizeAddend = 0;
};

struct TBurnSettings {
  bool TestWrite = false;
  bool BurnProof = true;
  bool FinalizeDisc = false;
  bool UdfBridge = false;
  std::uint32_t CacheBytes = 32 * 1048576;
  std::uint32_t TotalSectors = 0;
  std::uint32_t MetadataSectors = 0;
  TBurnTimings Timings;
  // Files read back after the closing step (not after a simulated burn).
  std::vector<TReadBackFile> ReadBack;
};

// Opens the image stream for a session placement (the burner's laid-out image).
using TStreamOpener = std::function<std::unique_ptr<TImageStream>(const TSessionPlacement&)>;
// Called once by the writer thread at the very end with WriteFailed.
using TBurnDone = std::function<void(bool failed)>;

// One burn: lives from StartBurn until its writer has reported. The burner
// keeps it and joins its threads before the next burn or its own end.
class TBurnSession {
 public:
  TBurnSession(TSCSIDevice& device, TBurnProgress& progress, TBurnSettings settings);
  ~TBurnSession();  // joins the threads
  TBurnSession(const TBurnSession&) = delete;
  TBurnSession& operator=(const TBurnSession&) = delete;

  // StartBurn's steps on the caller's thread. True when the writer thread was
  // started; false when the burn ended before writing (`done` not called:
  // the caller reports).
  bool Start(const TStreamOpener& open_stream, TBurnDone done);

  // Records why a burn was refused before it began.
  void Refuse(TBurnFailure failure) { Fail(failure); }
  // Stops the writer at its next block; the disc is closed as usual.
  void Stop();
  bool Running() const { return WriterRunning.load(); }
  TBurnOutcome Outcome() const;
  TBurnStatistics Statistics() const;

 private:
  bool PrepareDisc();
  bool UnfinishedSessionHoldsData();
  bool CloseUnfinishedSession();
  void ReadAhead(std::unique_ptr<TImageStream> stream);
  // What the writer's preparation leaves for the closing steps.
  struct TWritePlan {
    std::uint32_t CompleteSessions = 0;  // sessions on the disc before this one
    bool PollBuffer = true;              // READ BUFFER CAPACITY while writing
  };

  void Write();
  TWritePlan PrepareRecorder();
  void SendStreamingSize(std::uint8_t last_track);
  std::uint32_t WriteBlocks(bool poll_buffer);
  void EndData(std::uint32_t next);
  void Report();
  bool WriteFirstBlockAtZero(const TBlock& block);
  bool WriteBlock(const TBlock& block, std::uint32_t sector);
  void Close(std::uint32_t sessions);
  void ReadBackSession();
  bool WaitUntilReady();
  bool WaitUnitReady();
  void FormatDvdMinusRw();
  void Fail(TBurnFailure failure, std::uint32_t sector = 0);
  void SleepFor(std::chrono::milliseconds duration) const;

  TSCSIDevice& Device;
  TBurnProgress& Progress;
  TBurnSettings Settings;
  TDiscType DiscType = kDiscUnknown;
  std::uint32_t SessionStart = 0;
  std::uint32_t VolumeAddend = 0;
  std::unique_ptr<TBlockQueue> Queue;
  TBurnDone OnDone;
  std::thread ReadAheadThread;
  std::thread WriterThread;
  std::atomic<bool> WriterRunning{false};
  std::atomic<bool> Primed{false};
  bool Failed = false;  // writer thread only until it has ended
  mutable std::mutex OutcomeMutex;
  TBurnOutcome BurnOutcome;
  TBurnStatistics BurnStatistics;
};

}  // namespace arkwell::disc
