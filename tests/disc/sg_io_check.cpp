// Drives the first recorder the system transport finds (the SG_IO ones first): lists the recorders,
// then burns a file as one track at the next writable address and closes the
// session. Run by the tests with the fake /dev/sr library preloaded.
//   sg_io_check FILE   -> prints what it saw and "burned" or "failed: ..."
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bytes/fields.h"
#include "disc/transport/recorder_transports.h"

using namespace arkwell::disc;
using arkwell::GetBE16;
using arkwell::GetBE32;
using arkwell::PutBE32;

namespace {

struct TDrive {
  TScsiTransport& Transport;
  TDiscoveredRecorder Where;

  // While true, each block asks the transport to keep the device open after the command, so the
  // write loop does not reopen it for each chunk.
  bool KeepOpen = false;

  bool Run(const char* what, std::vector<std::uint8_t> cdb, std::uint8_t* data = nullptr,
           std::uint32_t length = 0, std::uint8_t direction = 0) {
    TCommandBlock block;
    block.CloseAfterCommand = !KeepOpen;
    block.HostAdapter = Where.HostAdapter;
    block.Target = Where.Target;
    block.Lun = Where.Lun;
    block.Flags = static_cast<std::uint8_t>(kFlagEventNotify | direction);
    block.CdbLength = static_cast<std::uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), block.Cdb.begin());
    block.Buffer = data;
    block.BufferLength = length;
    Transport.Execute(block);
    if (block.Status == kStatusCompleted) return true;
    // Prints the sense key (low nibble of sense byte 2), ASC and ASCQ.
    std::printf("failed: %s status %d target %d sense %x/%02x/%02x errno %d\n", what, block.Status,
                block.TargetStatus, block.Sense[2] & 0x0F, block.Sense[12], block.Sense[13],
                block.SystemError);
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), {});
  // Pads with zeros to whole 64 KiB chunks, each 32 sectors of 2048 bytes: 100 000 bytes become
  // 131 072, i.e. two writes. An empty file sends no writes.
  image.resize((image.size() + 65535) / 65536 * 65536, 0);

  // A second exclusive open of a recorder fails as the kernel's does.
  const int first = ::open("/dev/sr0", O_RDONLY | O_NONBLOCK | O_EXCL);
  const int second = ::open("/dev/sr0", O_RDONLY | O_NONBLOCK | O_EXCL);
  std::printf("exclusive: %s\n", first >= 0 && second < 0 && errno == EBUSY ? "busy" : "not busy");
  if (first >= 0) ::close(first);
  if (second >= 0) ::close(second);

  std::vector<std::string> problems;
  std::unique_ptr<TScsiTransport> transport = MakeSystemTransport(problems);
  for (const std::string& p : problems) std::printf("problem:%s\n", p.c_str());
  const std::vector<TDiscoveredRecorder> recorders = transport->FindRecorders();
  std::printf("recorders: %zu\n", recorders.size());
  for (const TDiscoveredRecorder& r : recorders) {
    std::printf(
        "name: %s\n",
        FormatDisplayName(r.HostAdapter, r.Target, r.Lun, r.DriveLetter, r.Inquiry).c_str());
  }
  if (recorders.empty()) return 1;
  TDrive drive{*transport, recorders.front()};

  std::vector<std::uint8_t> config(8);
  // An 8-byte buffer returns only the header, whose bytes 6 and 7 hold the current profile.
  if (!drive.Run("GET CONFIGURATION", {0x46, 0x02, 0, 0, 0, 0, 0, 0, 8, 0}, config.data(), 8,
                 kFlagDataIn)) {
    return 1;
  }
  std::printf("profile: %04x\n", GetBE16(config, 6));
  std::vector<std::uint8_t> track(48);
  if (!drive.Run("READ TRACK INFORMATION", {0x52, 1, 0, 0, 0, 0xFF, 0, 0, 48, 0}, track.data(), 48,
                 kFlagDataIn)) {
    return 1;
  }
  // The next writable address is the big-endian value at bytes 12 to 15 of the track information.
  std::uint32_t lba = GetBE32(track, 12);
  std::printf("next writable: %u\n", lba);

  drive.KeepOpen = true;
  // Each WRITE (10) sends 32 sectors, so the LBA advances by 32 for each 65536 bytes.
  for (std::size_t at = 0; at < image.size(); at += 65536, lba += 32) {
    std::vector<std::uint8_t> cdb{0x2A, 0, 0, 0, 0, 0, 0, 0, 32, 0};
    PutBE32(cdb, 2, lba);
    if (!drive.Run("WRITE (10)", cdb, image.data() + at, 65536, kFlagDataOut)) return 1;
  }
  // Cleared before the last commands so that the final one closes the device.
  drive.KeepOpen = false;
  // The calls short-circuit, so the first failure stops the chain; CLOSE TRACK takes byte 2 of the
  // track information as its track number.
  if (!drive.Run("SYNCHRONIZE CACHE", {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}) ||
      !drive.Run("CLOSE TRACK", {0x5B, 0, 1, 0, 0, track[2], 0, 0, 0, 0}) ||
      !drive.Run("CLOSE SESSION", {0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0})) {
    return 1;
  }
  std::printf("burned\n");
  return 0;
}
