// TDiscBurner: the component that puts local files on a CD, DVD or BD. It
// keeps the recorder list, the tree of files to write and its settings, lays
// the image out (PrepareImage) and reports progress and the end of a burn.
// The program holds one tmycd for its whole run.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "disc/engine/image_stream.h"
#include "disc/engine/write_engine.h"
#include "disc/image/file_tree.h"
#include "disc/image/find_data.h"
#include "disc/image/image_builder.h"
#include "disc/image/metadata_builder.h"
#include "disc/mmc/scsi_device.h"
#include "disc/transport/scsi_transport.h"

namespace arkwell::disc {

class TDiscBurner;

// Events. Sender is the component, except for OnAddFile where it is null.
using TAddFileEvent =
    std::function<void(TDiscBurner* Sender, const std::string& Path, TFindData& fd, bool& Skip)>;
using TWriteDoneEvent =
    std::function<void(TDiscBurner* Sender, std::uint8_t DeviceId, bool WriteFailed)>;
using TEraseDoneEvent =
    std::function<void(TDiscBurner* Sender, std::uint8_t DeviceId, bool EraseFailed)>;
using TVerifyDoneEvent = std::function<void(TDiscBurner* Sender, std::uint8_t DeviceId,
                                            std::int32_t FileId, bool Failed)>;
using TSmartRefGenDoneEvent =
    std::function<void(TDiscBurner* Sender, bool Failed, std::int32_t CanSaveBytes)>;

// Queues a call onto the thread that owns the component (the application
// passes one that posts to its event loop).
using TPostToOwner = std::function<void(std::function<void()>)>;
// Makes the transport for InitializeDevices: the mode and the transport name
// the caller passed (empty for the default). Null when none can be set up.
using TTransportFactory =
    std::function<std::unique_ptr<TScsiTransport>(std::uint8_t mode, const std::string& name)>;
// The current time (UTC).
using TClock = std::function<timespec()>;

struct TBurnerOptions {
  TPostToOwner PostToOwner;            // empty: events are raised on the thread that reports them
  TTransportFactory TransportFactory;  // empty: no recorders
  TClock Clock;                        // empty: the system clock
  TTreeLimits TreeLimits;
  TBurnTimings Timings;  // waits of the write engine
};

inline constexpr std::uint32_t kMiB = 1048576;
inline constexpr std::uint32_t kMinCacheSizeMiB = 2;
// The block queue holds at most 10 000 blocks of 64 KiB.
inline constexpr std::uint32_t kMaxCacheSizeMiB = 625;
inline constexpr std::size_t kMaxVolumeIdLength = 31;

class TDiscBurner {
 public:
  explicit TDiscBurner(TBurnerOptions options = {});
  virtual ~TDiscBurner();
  TDiscBurner(const TDiscBurner&) = delete;
  TDiscBurner& operator=(const TDiscBurner&) = delete;

  // Properties.
  bool BurnProof() const { return DeviceRecord.BurnProof; }
  void SetBurnProof(bool value) { DeviceRecord.BurnProof = value; }
  bool TestWrite() const { return DeviceRecord.TestWrite; }
  void SetTestWrite(bool value) { DeviceRecord.TestWrite = value; }
  bool FinalizeDisc() const { return DeviceRecord.FinalizeDisc; }
  void SetFinalizeDisc(bool value) { DeviceRecord.FinalizeDisc = value; }
  bool ReplaceFile() const { return Builder.Settings().ReplaceFile; }
  void SetReplaceFile(bool value) { Builder.Settings().ReplaceFile = value; }
  // Volume label, at most 31 characters (longer values are cut).
  std::string VolumeID() const;
  void SetVolumeID(const std::string& value);
  // Read-ahead cache in MiB, kept in bytes; raised to 2 MiB, limited to 625 MiB.
  std::uint32_t CacheSize() const { return CacheBytes / kMiB; }
  void SetCacheSize(std::uint32_t mebibytes);
  std::uint32_t CacheSizeBytes() const { return CacheBytes; }
  bool JolietFileSystem() const { return Builder.Settings().JolietFileSystem; }
  void SetJolietFileSystem(bool value);
  bool ISO9660v1999FS() const { return Builder.Settings().ISO9660v1999FS; }
  void SetISO9660v1999FS(bool value);
  bool UDFBridge() const { return Builder.Settings().UDFBridge; }
  void SetUDFBridge(bool value);
  std::string Version() const;
  // El Torito boot image: taken only when the file is 2048, 1 228 800,
  // 1 474 560 or 2 949 120 bytes long; otherwise the property stays as it was.
  const std::string& BootImage() const { return Builder.Settings().BootImage; }
  void SetBootImage(const std::string& path);

  TAddFileEvent OnAddFile;
  TWriteDoneEvent OnWriteDone;
  TEraseDoneEvent OnEraseDone;
  TVerifyDoneEvent OnVerifyDone;
  TSmartRefGenDoneEvent OnGenerateSmartReferencesDone;

  // Recorders. Mode and TransportLibrary are handed to the transport factory;
  // LogFile, when named, is created with the version line. 1 when the scan
  // ran, 0 when no transport could be set up (the list is then empty).
  int InitializeDevices(std::uint8_t Mode, const std::string& TransportLibrary,
                        const std::string& LogFile);
  int DeviceCount() const;
  std::string DeviceName(std::uint8_t Index) const;
  bool SelectDevice(std::uint8_t Index);

  // The file tree.
  void ClearAll();
  TInsertResult InsertFile(const std::string& DiscFolder, const std::string& SourcePath);
  // Adds a folder to the tree (the program itself only writes into the root).
  TDirEntry* InsertFolder(const std::string& DiscFolder, const std::string& Name);
  // Lays the image out; the image size in sectors before rounding (metadata,
  // files, plus 1 with the UDF bridge). Fixes TotalSectors.
  int PrepareImage();

  // Reads the disc, prepares the recorder, starts the read-ahead and, once
  // the cache is primed, the writer. False when the burn ended before writing
  // (OnWriteDone then reports WriteFailed too); also refused while a burn runs
  // or when the tree is not laid out.
  bool StartBurn();
  // A burn's writer is still at work (until just before OnWriteDone is posted).
  bool Burning() const { return CurrentBurn && CurrentBurn->Running(); }
  // Stops a running burn at its next block; the disc is still closed and
  // OnWriteDone reports WriteFailed.
  void StopBurn() {
    if (CurrentBurn) CurrentBurn->Stop();
  }
  // Why the last burn failed, and its figures.
  TBurnOutcome LastBurnOutcome() const;
  TBurnStatistics LastBurnStatistics() const;

  // Progress.
  std::uint16_t BurnState() const { return Counters.BurnState.load(std::memory_order_relaxed); }
  std::uint32_t TotalSectors() const {
    return Counters.TotalSectors.load(std::memory_order_relaxed);
  }
  std::uint32_t WrittenSectors() const {
    return Counters.WrittenSectors.load(std::memory_order_relaxed);
  }

  // For the write engine and image writers: the laid-out image as a stream of
  // 64 KiB blocks for a session at `placement`. Null when PrepareImage has not
  // run since the tree last changed.
  std::unique_ptr<TImageStream> OpenImageStream(const TSessionPlacement& placement) const;
  TBurnProgress& Progress() { return Counters; }
  TSCSIDevice& Device() { return DeviceRecord; }
  const TImageBuilder& Image() const { return Builder; }
  TImageBuilder& Image() { return Builder; }
  std::int8_t TimeZoneOffset() const { return ZoneOffset; }
  // Delivers the end of a burn: OnWriteDone(this, 0, WriteFailed) on the
  // owner's thread when a post function was given, else on the calling thread.
  void NotifyWriteDone(bool WriteFailed);

 private:
  timespec Now() const;

  TBurnerOptions Options;
  TImageBuilder Builder;
  TSCSIDevice DeviceRecord;
  TBurnProgress Counters;
  std::uint32_t CacheBytes = 32 * kMiB;
  std::int8_t ZoneOffset = 0;
  // Posted events check this before touching a component that may be gone.
  std::shared_ptr<TDiscBurner*> Alive;
  // The current or last burn; joined before the next one and at the end.
  std::unique_ptr<TBurnSession> CurrentBurn;
};

// The program's burner: exactly the component.
class tmycd : public TDiscBurner {
 public:
  using TDiscBurner::TDiscBurner;
};

}  // namespace arkwell::disc
