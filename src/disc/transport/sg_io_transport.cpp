/*
 * Discovers the CD/DVD recorders once, at construction, and sends SCSI commands to them through
 * the SG_IO ioctl. Discover stats each recorder node, opens it, sends INQUIRY, keeps only CD/DVD
 * devices and gives each one a unique adapter/target/unit address. Problems go to the caller's
 * list. FindRecorders reports the kept devices. Execute routes a command block by that address to
 * its device, opens the node lazily and, unless the block asks otherwise, closes it again after
 * the command. The handle used during discovery is not kept, so the first Execute on a device
 * opens its node anew.
 */
#include "disc/transport/sg_io_transport.h"

#include <fcntl.h>
#include <grp.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include "disc/file_handle.h"
#include "disc/mmc/operation_codes.h"
#include "disc/mmc/scsi_device.h"
#include "disc/transport/device_paths.h"

namespace arkwell::disc {

namespace {

// 12000 × 1000 = 12 000 000 ms, because SG_IO timeouts are given in milliseconds.
constexpr unsigned kCommandTimeoutMs = 12000u * 1000u;  // the burner's 12 000 seconds
// This is the INQUIRY allocation length and the size of each device's stored answer. It covers the
// 36 bytes FormatDisplayName reads.
constexpr std::size_t kInquiryLength = 64;

struct TSgDevice {
  std::string Path;
  std::uint8_t HostAdapter = 0;
  std::uint8_t Target = 0;
  std::uint8_t Lun = 0;
  std::vector<std::uint8_t> Inquiry;
  TFileHandle Handle;
};

// Read-write when the user may, else read-only; never blocking on an empty tray.
TFileHandle OpenDevice(const std::string& path, int& error) {
  // O_NONBLOCK lets the open succeed without a disc. `error` is written only on the read-only
  // attempt, so callers start it at 0.
  TFileHandle fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (fd.Valid()) return fd;
  fd = TFileHandle(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  error = fd.Valid() ? 0 : errno;
  return fd;
}

// One SG_IO round trip; fills the block's status, target status and sense.
int SendSgIo(int fd, TCommandBlock& block) {
  // Sense lands in this local 24-byte buffer first. The block's SenseLength is capped to that
  // size.
  sg_io_hdr_t io{};
  std::array<std::uint8_t, 24> sense{};
  io.interface_id = 'S';
  const bool in = (block.Flags & kFlagDataIn) != 0;
  const bool out = (block.Flags & kFlagDataOut) != 0;
  // When both data flags are set, data in wins.
  io.dxfer_direction = in ? SG_DXFER_FROM_DEV : out ? SG_DXFER_TO_DEV : SG_DXFER_NONE;
  io.cmd_len = std::min<std::uint8_t>(block.CdbLength, 16);
  io.mx_sb_len = static_cast<unsigned char>(std::min<std::size_t>(block.SenseLength, sense.size()));
  // A data flag with a null buffer still sends no data: length 0 and a null pointer.
  io.dxfer_len = (in || out) && block.Buffer != nullptr ? block.BufferLength : 0;
  io.dxferp = io.dxfer_len != 0 ? block.Buffer : nullptr;
  io.cmdp = block.Cdb.data();
  io.sbp = sense.data();
  io.timeout = kCommandTimeoutMs;
  int error = 0;
  int result;
  // A call interrupted by a signal is repeated, so EINTR never reaches the caller.
  do {
    result = ::ioctl(fd, SG_IO, &io);
  } while (result < 0 && errno == EINTR);
  // `error` stays 0 when the ioctl itself succeeded, even if the device, host or driver reported a
  // failure. In that case only Status shows the error.
  if (result < 0) error = errno;
  // Clearing Sense first means a reused block never keeps the sense of an earlier command.
  block.Sense.fill(0);
  if (result == 0 && io.status == 0 && io.host_status == 0 && io.driver_status == 0) {
    block.Status = kStatusCompleted;
    block.TargetStatus = 0;
    return error;
  }
  block.Status = kStatusError;
  // On a device failure this is the device's SCSI status byte, for example 8 for busy. It is 0
  // when the ioctl itself failed.
  block.TargetStatus = result == 0 ? io.status : 0;
  if (result == 0) {
    // Only the bytes the kernel reports as written are copied, at most 24.
    std::copy_n(sense.begin(), std::min<std::size_t>(io.sb_len_wr, block.Sense.size()),
                block.Sense.begin());
  }
  return error;
}

std::string GroupName(gid_t gid) {
  const group* g = ::getgrgid(gid);
  // A gid with no group entry is shown as its number.
  return g != nullptr ? g->gr_name : std::to_string(gid);
}

class TSgIoTransport : public TScsiTransport {
 public:
  explicit TSgIoTransport(std::vector<std::string>& problems) { Discover(problems); }

  // DriveLetter stays '?'. DeviceType is always CD/DVD because Discover kept no other type.
  std::vector<TDiscoveredRecorder> FindRecorders() override {
    std::vector<TDiscoveredRecorder> found;
    for (const TSgDevice& d : Devices) {
      TDiscoveredRecorder r;
      r.HostAdapter = d.HostAdapter;
      r.Target = d.Target;
      r.Lun = d.Lun;
      r.DeviceType = kPeripheralTypeCdDvd;
      r.Inquiry = d.Inquiry;
      found.push_back(std::move(r));
    }
    return found;
  }

  void Execute(TCommandBlock& block) override {
    // An address no device has fails with ENODEV, and nothing is opened.
    TSgDevice* device = Find(block.HostAdapter, block.Target, block.Lun);
    if (device == nullptr) {
      block.Status = kStatusError;
      block.TargetStatus = 0;
      block.Sense.fill(0);
      block.SystemError = ENODEV;
      return;
    }
    // The handle stays open across commands while blocks clear CloseAfterCommand. The next command
    // reopens it once it has been closed.
    if (!device->Handle.Valid()) {
      int error = 0;
      device->Handle = OpenDevice(device->Path, error);
      if (!device->Handle.Valid()) {
        block.Status = kStatusError;
        block.TargetStatus = 0;
        block.Sense.fill(0);
        block.SystemError = error;
        return;
      }
    }
    block.SystemError = SendSgIo(device->Handle.Get(), block);
    if (block.CloseAfterCommand) device->Handle.Close();
  }

 private:
  void Discover(std::vector<std::string>& problems) {
    // The scan stops after kMaxRecorderNodes nodes or once kMaxDeviceSlots devices are kept,
    // whichever comes first.
    for (unsigned n = 0; n < kMaxRecorderNodes && Devices.size() < kMaxDeviceSlots; ++n) {
      const std::string path = RecorderNodePath(n);
      struct stat st {};
      // A missing node, or one that is not a block device, is skipped without a problem line.
      if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
      int error = 0;
      TFileHandle fd = OpenDevice(path, error);
      if (!fd.Valid()) {
        // For a permission error the line names the node's owning group, taken from stat.
        if (error == EACCES || error == EPERM) {
          problems.push_back(" -> Привод " + path +
                             " недоступен: нет прав на устройство (оно принадлежит группе \"" +
                             GroupName(st.st_gid) +
                             "\"; добавьте пользователя в эту группу и войдите в систему заново)");
        } else {
          problems.push_back(" -> Привод " + path + " не открывается: " + std::strerror(error));
        }
        continue;
      }
      TSgDevice device;
      device.Path = path;
      // The buffer is zero-filled to 64 bytes before the command, so a short answer leaves zeros
      // after it.
      device.Inquiry.assign(kInquiryLength, 0);
      TCommandBlock inquiry;
      inquiry.Flags = kFlagDataIn | kFlagEventNotify;
      inquiry.CdbLength = 6;
      inquiry.Cdb[0] = kOpInquiry;
      // Byte 4 of the 6-byte INQUIRY CDB is the allocation length.
      inquiry.Cdb[4] = kInquiryLength;
      inquiry.Buffer = device.Inquiry.data();
      inquiry.BufferLength = kInquiryLength;
      const int inquiryError = SendSgIo(fd.Get(), inquiry);
      if (inquiry.Status != kStatusCompleted) {
        problems.push_back(
            " -> Привод " + path + " не ответил на запрос INQUIRY" +
            (inquiryError != 0 ? std::string(": ") + std::strerror(inquiryError) : std::string()));
        continue;
      }
      // A device that is not CD/DVD is dropped silently.
      if ((device.Inquiry[0] & 0x1F) != kPeripheralTypeCdDvd) continue;
      // Address runs before the push_back, so Find compares only against devices kept earlier.
      Address(fd.Get(), n, device);
      Devices.push_back(std::move(device));
    }
  }

  // Host, channel/target and unit from the kernel's SCSI address; kept
  // unique so each recorder has its own address in the burner's list.
  void Address(int fd, unsigned node, TSgDevice& device) {
    sg_scsi_id id{};
    // When both ioctls fail, the address is host = node number with channel, target and unit 0.
    int host = static_cast<int>(node), channel = 0, target = 0, lun = 0;
    if (::ioctl(fd, SG_GET_SCSI_ID, &id) == 0) {
      host = id.host_no;
      channel = id.channel;
      target = id.scsi_id;
      lun = id.lun;
    } else {
      int idlun[2] = {0, 0};
      if (::ioctl(fd, SCSI_IOCTL_GET_IDLUN, idlun) == 0) {
        // SCSI_IOCTL_GET_IDLUN packs target, unit, channel and host into bytes 0 to 3 of the first
        // int.
        target = idlun[0] & 0xFF;
        lun = (idlun[0] >> 8) & 0xFF;
        channel = (idlun[0] >> 16) & 0xFF;
        host = (idlun[0] >> 24) & 0xFF;
      }
    }
    device.HostAdapter = static_cast<std::uint8_t>(host);
    // Channel and target share one byte. For example, channel 1, target 2 gives 1 × 16 + 2 = 18.
    device.Target = static_cast<std::uint8_t>(channel * 16 + target);
    device.Lun = static_cast<std::uint8_t>(lun);
    // A clash moves the target up. For example, a second device also reporting host 2, target 0,
    // unit 0 becomes 2:1:0. The address also never equals kNoneSelected.
    while (Find(device.HostAdapter, device.Target, device.Lun) != nullptr ||
           device.Target == kNoneSelected) {
      ++device.Target;
    }
  }

  // Linear search that returns the first device with that exact address.
  TSgDevice* Find(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
    for (TSgDevice& d : Devices) {
      if (d.HostAdapter == adapter && d.Target == target && d.Lun == lun) return &d;
    }
    return nullptr;
  }

  std::vector<TSgDevice> Devices;
};

}  // namespace

std::unique_ptr<TScsiTransport> MakeSgIoTransport(std::vector<std::string>& problems) {
  // Discovery runs inside the constructor, so `problems` is complete when this returns.
  return std::make_unique<TSgIoTransport>(problems);
}

}  // namespace arkwell::disc
