/*
 * Drives one recorder and one disc image: it collects files and folders into the image builder,
 * lays the image out, finds and selects recorders through a transport made by the options'
 * factory, and starts a burn session that writes on its own thread. Setters that change the file
 * systems or boot image discard the layout, so PrepareImage must run again before StartBurn, which
 * refuses a burn without one. Counters are shared with the session for progress, and the end of
 * every burn, started or refused, reaches OnWriteDone through NotifyWriteDone.
 */
#include "disc/disc_burner.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <span>
#include <vector>

#include "disc/engine/session_readback.h"
#include "disc/image/directory_records.h"
#include "disc/mmc/recorder_probe.h"
#include "disc/mmc/scsi_commands.h"
#include "text/utf.h"

namespace arkwell::disc {

using text::Utf16ToUtf8;
using text::Utf8ToUtf16;

namespace {

constexpr const char* kVersion = "Arkwell Disc Burner 1.0";
constexpr std::size_t kInquiryBufferSize = 256;

bool IsBootImageSize(std::uint64_t size) {
  return size == 2048 || size == 1228800 || size == 1474560 || size == 2949120;
}

timespec SystemNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace

TDiscBurner::TDiscBurner(TBurnerOptions options)
    : Options(std::move(options)),
      Builder(Options.TreeLimits),
      Alive(std::make_shared<TDiscBurner*>(this)) {
  // Runs that inject a clock in the options have the device record use the same clock as the
  // burner.
  DeviceRecord.Clock = Options.Clock;
  ClearAll();
}

TDiscBurner::~TDiscBurner() {
  // A burn cut off half-way ruins a write-once disc: its writer is waited for.
  CurrentBurn.reset();
  // The session was created with this device record, so it is ended before the record is reset.
  DeviceRecord.Reset();
  ClearAll();
}

timespec TDiscBurner::Now() const { return Options.Clock ? Options.Clock() : SystemNow(); }

std::string TDiscBurner::VolumeID() const { return Utf16ToUtf8(Builder.Settings().VolumeID); }

void TDiscBurner::SetVolumeID(const std::string& value) {
  std::u16string id = Utf8ToUtf16(value);
  // Truncation counts UTF-16 code units, not UTF-8 bytes.
  if (id.size() > kMaxVolumeIdLength) id.resize(kMaxVolumeIdLength);
  Builder.Settings().VolumeID = std::move(id);
}

void TDiscBurner::SetCacheSize(std::uint32_t mebibytes) {
  // Clamps out-of-range values: a value below kMinCacheSizeMiB becomes kMinCacheSizeMiB, and one
  // above kMaxCacheSizeMiB becomes kMaxCacheSizeMiB.
  if (mebibytes < kMinCacheSizeMiB) mebibytes = kMinCacheSizeMiB;
  if (mebibytes > kMaxCacheSizeMiB) mebibytes = kMaxCacheSizeMiB;
  CacheBytes = mebibytes * kMiB;
}

void TDiscBurner::SetJolietFileSystem(bool value) {
  Builder.Settings().JolietFileSystem = value;
  // The old layout no longer matches the settings; a later StartBurn refuses until PrepareImage
  // lays the image out again.
  Builder.DiscardLayout();
}

void TDiscBurner::SetISO9660v1999FS(bool value) {
  Builder.Settings().ISO9660v1999FS = value;
  Builder.DiscardLayout();
}

void TDiscBurner::SetUDFBridge(bool value) {
  Builder.Settings().UDFBridge = value;
  Builder.DiscardLayout();
}

std::string TDiscBurner::Version() const { return kVersion; }

void TDiscBurner::SetBootImage(const std::string& path) {
  struct stat st {};
  // An empty path, a failed stat or a path that is not a regular file is ignored silently, and any
  // earlier boot image stays set.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Only the four sizes IsBootImageSize accepts are taken; any other size also leaves the settings
  // unchanged.
  if (!IsBootImageSize(size)) return;
  Builder.Settings().BootImage = path;
  Builder.Settings().BootImageSize = size;
  Builder.DiscardLayout();
}

int TDiscBurner::InitializeDevices(std::uint8_t Mode, const std::string& TransportLibrary,
                                   const std::string& LogFile) {
  DeviceRecord.Reset();
  if (!LogFile.empty()) {
    // Mode "wb" truncates the log of the previous initialization.
    DeviceRecord.CommandLog.reset(std::fopen(LogFile.c_str(), "wb"));
    if (DeviceRecord.CommandLog) {
      std::fprintf(DeviceRecord.CommandLog.get(), "%s\r\n", kVersion);
      std::fflush(DeviceRecord.CommandLog.get());  // the log is read to find out why a burn failed
    }
  }
  // Returns 0 when there is no factory, the factory gives no transport, or anything throws;
  // otherwise it returns 1, even when no recorder is found.
  if (!Options.TransportFactory) return 0;
  try {
    DeviceRecord.Transport = Options.TransportFactory(Mode, TransportLibrary);
    if (!DeviceRecord.Transport) return 0;
    for (const TDiscoveredRecorder& found : DeviceRecord.Transport->FindRecorders()) {
      // Slot indexes are uint8_t in DeviceName and SelectDevice, so the list stops at
      // kMaxDeviceSlots.
      if (DeviceRecord.Slots.size() >= kMaxDeviceSlots) break;  // further recorders are refused
      TDeviceSlot slot;
      slot.DriveLetter = found.DriveLetter;
      slot.DeviceType = found.DeviceType;
      slot.HostAdapter = found.HostAdapter;
      slot.Target = found.Target;
      slot.Lun = found.Lun;
      slot.DisplayName = FormatDisplayName(found.HostAdapter, found.Target, found.Lun,
                                           found.DriveLetter, found.Inquiry);
      DeviceRecord.Slots.push_back(std::move(slot));
    }
  } catch (const std::exception&) {
    // A failure part-way drops the recorders already listed, so no slot is left without its
    // transport.
    DeviceRecord.Transport.reset();
    DeviceRecord.Slots.clear();
    return 0;
  }
  return 1;
}

int TDiscBurner::DeviceCount() const { return static_cast<int>(DeviceRecord.Slots.size()); }

std::string TDiscBurner::DeviceName(std::uint8_t Index) const {
  if (Index >= DeviceRecord.Slots.size()) return {};
  return DeviceRecord.Slots[Index].DisplayName;
}

bool TDiscBurner::SelectDevice(std::uint8_t Index) {
  // The previous selection is dropped even when `Index` turns out to be out of range.
  DeviceRecord.ResetSelection();
  if (Index >= DeviceRecord.Slots.size() || !DeviceRecord.Transport) return false;
  const TDeviceSlot& slot = DeviceRecord.Slots[Index];
  DeviceRecord.HostAdapter = slot.HostAdapter;
  DeviceRecord.Target = slot.Target;
  DeviceRecord.Lun = slot.Lun;
  DeviceRecord.DriveLetter = slot.DriveLetter;
  DeviceRecord.DeviceType = slot.DeviceType;

  std::vector<std::uint8_t> answer(kInquiryBufferSize, 0);
  const bool answered = Inquiry(DeviceRecord, answer);
  // Vendor and product are read only from a successful answer: 8 bytes from offset 8 and 16 bytes
  // from offset 16. Capabilities are probed in either case, but the return value reflects only the
  // inquiry.
  if (answered) {
    DeviceRecord.Vendor.assign(reinterpret_cast<const char*>(answer.data()) + 8, 8);
    DeviceRecord.Product.assign(reinterpret_cast<const char*>(answer.data()) + 16, 16);
  }
  ProbeCapabilities(DeviceRecord);
  return answered;
}

void TDiscBurner::ClearAll() {
  const timespec now = Now();
  // The zone offset is taken from the clock at each clear and is passed to the builder's layout by
  // PrepareImage.
  ZoneOffset = ZoneOffsetQuarterHours(now.tv_sec);
  Builder.Clear();
}

TInsertResult TDiscBurner::InsertFile(const std::string& DiscFolder,
                                      const std::string& SourcePath) {
  TSkipFileHook skip;
  if (OnAddFile) {
    // Adapts the owner's OnAddFile handler, which sets an out flag, into a hook that returns that
    // flag; the handler is called with a null sender.
    skip = [this](const std::string& path, TFindData& fd) {
      bool Skip = false;
      OnAddFile(nullptr, path, fd, Skip);
      return Skip;
    };
  }
  try {
    return Builder.InsertFile(DiscFolder, SourcePath, skip);
  } catch (const std::exception&) {
    // Any exception from the builder is reported as an entry that was not added.
    return {TInsertOutcome::NotAdded, nullptr};
  }
}

TDirEntry* TDiscBurner::InsertFolder(const std::string& DiscFolder, const std::string& Name) {
  const timespec now = Now();
  try {
    // The new folder is stamped with the local time of the clock at the moment of insertion.
    return Builder.InsertFolder(DiscFolder, Name, LocalTimeOf(now));
  } catch (const std::exception&) {
    return nullptr;
  }
}

int TDiscBurner::PrepareImage() {
  // The state reads preparing only while the layout is built; it always returns to idle, including
  // when the layout fails.
  Counters.BurnState.store(kBurnPreparing, std::memory_order_relaxed);
  std::uint32_t sectors = 0;
  try {
    sectors = Builder.Prepare(ZoneOffset, Now());
  } catch (const std::exception&) {
    // A failed layout is discarded, so the returned count is 0 and TotalSectors is 0 too.
    Builder.DiscardLayout();
  }
  Counters.TotalSectors.store(Builder.LaidOut() ? Builder.Layout().TotalSectors : 0,
                              std::memory_order_relaxed);
  Counters.BurnState.store(kBurnIdle, std::memory_order_relaxed);
  return static_cast<int>(sectors);
}

namespace {

// The CRC-32 of the bytes a data source supplies for a file of `size` bytes.
std::optional<std::uint32_t> DataSourceCrc32(const TDataSource& source, std::uint64_t size) {
  std::vector<std::uint8_t> buffer(1048576);
  std::uint32_t crc = 0;
  // Reads the source in pieces of at most 1 MiB: a 2.5 MiB file takes reads of 1, 1 and 0.5 MiB. A
  // failed read gives no CRC; size 0 gives CRC 0 without any read.
  for (std::uint64_t offset = 0; offset < size;) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
    const std::span<std::uint8_t> into = std::span(buffer).first(piece);
    if (!source(offset, into)) return std::nullopt;
    crc = UpdateCrc32(crc, into);
    offset += piece;
  }
  return crc;
}

// The files of the root folder, as the burn's check reads them back (the
// program burns its archive there).
std::vector<TReadBackFile> RootFilesToReadBack(const TFileTree& tree) {
  std::vector<TReadBackFile> files;
  for (const TFileEntry* entry : tree.Root().Children) {
    // Only direct children of the root that are files are read back; entries in subfolders are not
    // checked.
    if (entry->IsDirectory()) continue;
    TReadBackFile file;
    file.JolietName = RecordName(*entry, TVolumeKind::Joliet, false);
    file.IsoName = RecordName(*entry, TVolumeKind::Iso, false);
    file.Size = entry->Size;
    if (entry->DataSource) {
      // The CRC is computed only when the session calls SourceCrc, not while the list is built.
      file.SourceCrc = [source = entry->DataSource, size = entry->Size] {
        return DataSourceCrc32(source, size);
      };
    } else if (entry->SourcePath) {
      file.SourceCrc = [path = *entry->SourcePath] { return FileCrc32(path); };
    } else {
      continue;  // nothing to compare with
    }
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace

bool TDiscBurner::StartBurn() {
  if (Burning()) return false;  // one burn at a time: the running one reports
  // Any earlier finished session is dropped here, so LastBurnOutcome and LastBurnStatistics
  // describe this burn from now on.
  CurrentBurn.reset();
  TBurnSettings settings;
  settings.TestWrite = DeviceRecord.TestWrite;
  settings.BurnProof = DeviceRecord.BurnProof;
  settings.FinalizeDisc = DeviceRecord.FinalizeDisc;
  settings.UdfBridge = Builder.Settings().UDFBridge;
  settings.CacheBytes = CacheBytes;
  settings.TotalSectors = Builder.LaidOut() ? Builder.Layout().TotalSectors : 0;
  settings.MetadataSectors = Builder.LaidOut() ? Builder.Layout().MetadataSectors : 0;
  settings.Timings = Options.Timings;
  // Without a layout the read-back list stays empty, and Start is never called below.
  if (Builder.LaidOut()) settings.ReadBack = RootFilesToReadBack(Builder.Tree());
  CurrentBurn = std::make_unique<TBurnSession>(DeviceRecord, Counters, settings);
  bool started = false;
  try {
    started = Builder.LaidOut() &&
              CurrentBurn->Start(
                  [this](const TSessionPlacement& placement) { return OpenImageStream(placement); },
                  [this](bool failed) { NotifyWriteDone(failed); });
  } catch (const std::exception&) {
    started = false;  // a thread that could not be made: nothing was written
  }
  // Records why nothing started when the cause is a missing layout; a Start that threw leaves no
  // refusal reason.
  if (!started && !Builder.LaidOut()) CurrentBurn->Refuse(TBurnFailure::NotLaidOut);
  if (!started) {
    Counters.BurnState.store(kBurnIdle, std::memory_order_relaxed);
    // Every refused burn still ends with a failed write-done call, so the owner gets one
    // completion per StartBurn that passed the Burning check.
    NotifyWriteDone(true);
  }
  return started;
}

TBurnOutcome TDiscBurner::LastBurnOutcome() const {
  return CurrentBurn ? CurrentBurn->Outcome() : TBurnOutcome{};
}

TBurnStatistics TDiscBurner::LastBurnStatistics() const {
  return CurrentBurn ? CurrentBurn->Statistics() : TBurnStatistics{};
}

std::unique_ptr<TImageStream> TDiscBurner::OpenImageStream(
    const TSessionPlacement& placement) const {
  try {
    // A builder exception gives the session a null stream instead of an exception on the burn
    // thread.
    return Builder.OpenStream(placement);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void TDiscBurner::NotifyWriteDone(bool WriteFailed) {
  if (!Options.PostToOwner) {
    // Without a way to post, the handler runs on the calling thread, which may be the burn thread.
    if (OnWriteDone) OnWriteDone(this, 0, WriteFailed);
    return;
  }
  // The posted call holds only a weak reference; once the burner is destroyed, its Alive pointer
  // is gone and the lock fails.
  std::weak_ptr<TDiscBurner*> alive = Alive;
  Options.PostToOwner([alive, WriteFailed] {
    const std::shared_ptr<TDiscBurner*> self = alive.lock();
    if (!self) return;  // the component is gone: nobody is left to tell
    TDiscBurner* burner = *self;
    if (burner->OnWriteDone) burner->OnWriteDone(burner, 0, WriteFailed);
  });
}

}  // namespace arkwell::disc
