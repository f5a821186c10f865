#include "disc/disc_burner.h"

#include <sys/stat.h>

#include <exception>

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
    : options_(std::move(options)),
      image_(options_.TreeLimits),
      alive_(std::make_shared<TDiscBurner*>(this)) {
  device_.Clock = options_.Clock;
  ClearAll();
}

TDiscBurner::~TDiscBurner() {
  // A burn cut off half-way ruins a write-once disc: its writer is waited for.
  burn_.reset();
  device_.Reset();
  ClearAll();
}

timespec TDiscBurner::Now() const { return options_.Clock ? options_.Clock() : SystemNow(); }

std::string TDiscBurner::VolumeID() const { return Utf16ToUtf8(image_.Settings().VolumeID); }

void TDiscBurner::SetVolumeID(const std::string& value) {
  std::u16string id = Utf8ToUtf16(value);
  if (id.size() > kMaxVolumeIdLength) id.resize(kMaxVolumeIdLength);
  image_.Settings().VolumeID = std::move(id);
}

void TDiscBurner::SetCacheSize(std::uint32_t mebibytes) {
  if (mebibytes < kMinCacheSizeMiB) mebibytes = kMinCacheSizeMiB;
  if (mebibytes > kMaxCacheSizeMiB) mebibytes = kMaxCacheSizeMiB;
  cache_size_bytes_ = mebibytes * kMiB;
}

void TDiscBurner::SetJolietFileSystem(bool value) {
  image_.Settings().JolietFileSystem = value;
  image_.DiscardLayout();
}

void TDiscBurner::SetISO9660v1999FS(bool value) {
  image_.Settings().ISO9660v1999FS = value;
  image_.DiscardLayout();
}

void TDiscBurner::SetUDFBridge(bool value) {
  image_.Settings().UDFBridge = value;
  image_.DiscardLayout();
}

std::string TDiscBurner::Version() const { return kVersion; }

void TDiscBurner::SetBootImage(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (!IsBootImageSize(size)) return;
  image_.Settings().BootImage = path;
  image_.Settings().BootImageSize = size;
  image_.DiscardLayout();
}

int TDiscBurner::InitializeDevices(std::uint8_t Mode, const std::string& TransportLibrary,
                                   const std::string& LogFile) {
  device_.Reset();
  if (!LogFile.empty()) {
    device_.CommandLog.reset(std::fopen(LogFile.c_str(), "wb"));
    if (device_.CommandLog) {
      std::fprintf(device_.CommandLog.get(), "%s\r\n", kVersion);
      std::fflush(device_.CommandLog.get());  // the log is read to find out why a burn failed
    }
  }
  if (!options_.TransportFactory) return 0;
  try {
    device_.Transport = options_.TransportFactory(Mode, TransportLibrary);
    if (!device_.Transport) return 0;
    for (const TDiscoveredRecorder& found : device_.Transport->FindRecorders()) {
      if (device_.Slots.size() >= kMaxDeviceSlots) break;  // further recorders are refused
      TDeviceSlot slot;
      slot.DriveLetter = found.DriveLetter;
      slot.DeviceType = found.DeviceType;
      slot.HostAdapter = found.HostAdapter;
      slot.Target = found.Target;
      slot.Lun = found.Lun;
      slot.DisplayName = FormatDisplayName(found.HostAdapter, found.Target, found.Lun,
                                           found.DriveLetter, found.Inquiry);
      device_.Slots.push_back(std::move(slot));
    }
  } catch (const std::exception&) {
    device_.Transport.reset();
    device_.Slots.clear();
    return 0;
  }
  return 1;
}

int TDiscBurner::DeviceCount() const { return static_cast<int>(device_.Slots.size()); }

std::string TDiscBurner::DeviceName(std::uint8_t Index) const {
  if (Index >= device_.Slots.size()) return {};
  return device_.Slots[Index].DisplayName;
}

bool TDiscBurner::SelectDevice(std::uint8_t Index) {
  device_.ResetSelection();
  if (Index >= device_.Slots.size() || !device_.Transport) return false;
  const TDeviceSlot& slot = device_.Slots[Index];
  device_.HostAdapter = slot.HostAdapter;
  device_.Target = slot.Target;
  device_.Lun = slot.Lun;
  device_.DriveLetter = slot.DriveLetter;
  device_.DeviceType = slot.DeviceType;

  std::vector<std::uint8_t> answer(kInquiryBufferSize, 0);
  const bool answered = Inquiry(device_, answer);
  if (answered) {
    device_.Vendor.assign(reinterpret_cast<const char*>(answer.data()) + 8, 8);
    device_.Product.assign(reinterpret_cast<const char*>(answer.data()) + 16, 16);
  }
  ProbeCapabilities(device_);
  return answered;
}

void TDiscBurner::ClearAll() {
  const timespec now = Now();
  time_zone_offset_ = ZoneOffsetQuarterHours(now.tv_sec);
  image_.Clear();
}

TInsertResult TDiscBurner::InsertFile(const std::string& DiscFolder,
                                      const std::string& SourcePath) {
  TSkipFileHook skip;
  if (OnAddFile) {
    skip = [this](const std::string& path, TFindData& fd) {
      bool Skip = false;
      OnAddFile(nullptr, path, fd, Skip);
      return Skip;
    };
  }
  try {
    return image_.InsertFile(DiscFolder, SourcePath, skip);
  } catch (const std::exception&) {
    return {TInsertOutcome::NotAdded, nullptr};
  }
}

TDirEntry* TDiscBurner::InsertFolder(const std::string& DiscFolder, const std::string& Name) {
  const timespec now = Now();
  try {
    return image_.InsertFolder(DiscFolder, Name, LocalTimeOf(now));
  } catch (const std::exception&) {
    return nullptr;
  }
}

int TDiscBurner::PrepareImage() {
  progress_.BurnState.store(kBurnPreparing, std::memory_order_relaxed);
  std::uint32_t sectors = 0;
  try {
    sectors = image_.Prepare(time_zone_offset_, Now());
  } catch (const std::exception&) {
    image_.DiscardLayout();
  }
  progress_.TotalSectors.store(image_.LaidOut() ? image_.Layout().TotalSectors : 0,
                               std::memory_order_relaxed);
  progress_.BurnState.store(kBurnIdle, std::memory_order_relaxed);
  return static_cast<int>(sectors);
}

bool TDiscBurner::StartBurn() {
  if (Burning()) return false;  // one burn at a time: the running one reports
  burn_.reset();
  TBurnSettings settings;
  settings.TestWrite = device_.TestWrite;
  settings.BurnProof = device_.BurnProof;
  settings.FinalizeDisc = device_.FinalizeDisc;
  settings.UdfBridge = image_.Settings().UDFBridge;
  settings.CacheBytes = cache_size_bytes_;
  settings.TotalSectors = image_.LaidOut() ? image_.Layout().TotalSectors : 0;
  settings.MetadataSectors = image_.LaidOut() ? image_.Layout().MetadataSectors : 0;
  settings.Timings = options_.Timings;
  burn_ = std::make_unique<TBurnSession>(device_, progress_, settings);
  bool started = false;
  try {
    started = image_.LaidOut() &&
              burn_->Start(
                  [this](const TSessionPlacement& placement) { return OpenImageStream(placement); },
                  [this](bool failed) { NotifyWriteDone(failed); });
  } catch (const std::exception&) {
    started = false;  // a thread that could not be made: nothing was written
  }
  if (!started && !image_.LaidOut()) burn_->Refuse(TBurnFailure::NotLaidOut);
  if (!started) {
    progress_.BurnState.store(kBurnIdle, std::memory_order_relaxed);
    NotifyWriteDone(true);
  }
  return started;
}

TBurnOutcome TDiscBurner::LastBurnOutcome() const {
  return burn_ ? burn_->Outcome() : TBurnOutcome{};
}

TBurnStatistics TDiscBurner::LastBurnStatistics() const {
  return burn_ ? burn_->Statistics() : TBurnStatistics{};
}

std::unique_ptr<TImageStream> TDiscBurner::OpenImageStream(
    const TSessionPlacement& placement) const {
  try {
    return image_.OpenStream(placement);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void TDiscBurner::NotifyWriteDone(bool WriteFailed) {
  if (!options_.PostToOwner) {
    if (OnWriteDone) OnWriteDone(this, 0, WriteFailed);
    return;
  }
  std::weak_ptr<TDiscBurner*> alive = alive_;
  options_.PostToOwner([alive, WriteFailed] {
    const std::shared_ptr<TDiscBurner*> self = alive.lock();
    if (!self) return;  // the component is gone: nobody is left to tell
    TDiscBurner* burner = *self;
    if (burner->OnWriteDone) burner->OnWriteDone(burner, 0, WriteFailed);
  });
}

}  // namespace arkwell::disc
