// The command layer against a transport that records every block and answers
// from a script: the CDB bytes of the catalogue, the sense the device record
// keeps, disc type detection, the write parameters page and the command log.
#include "disc/mmc/scsi_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "disc/disc_burner.h"
#include "disc/mmc/recorder_probe.h"
#include "disc_test_support.h"

namespace arkwell::disc {
namespace {

using test::TTempDir;

// What the scripted recorder answers to one command.
struct TReply {
  // The defaults give a completed command with no data and no sense; a SystemError of -1 leaves
  // the errno field out of the command log.
  std::uint8_t Status = kStatusCompleted;
  std::vector<std::uint8_t> Data;
  std::uint8_t Asc = 0, Ascq = 0, TargetStatus = 0;
  int SystemError = -1;
};

// Records every block and every data-out buffer in order, and answers each command with the script
// entry for its opcode.
class TScriptedTransport : public TScsiTransport {
 public:
  // Always reports exactly one recorder, at 2:1:0, the same address TDeviceFixture selects.
  std::vector<TDiscoveredRecorder> FindRecorders() override {
    TDiscoveredRecorder r;
    r.HostAdapter = 2;
    r.Target = 1;
    r.Lun = 0;
    return {r};
  }
  void Execute(TCommandBlock& block) override {
    Sent.push_back(block);
    // SentData stays index-aligned with Sent: commands without data-out get an empty entry.
    SentData.emplace_back();
    if (block.Flags & kFlagDataOut)
      SentData.back().assign(block.Buffer, block.Buffer + block.BufferLength);
    TReply reply;
    // Opcodes without a script entry get a default TReply, so they complete with no data.
    if (auto it = Replies.find(block.Cdb[0]); it != Replies.end()) reply = it->second(block);
    // At most BufferLength bytes are copied, so a scripted answer longer than the caller's buffer
    // is cut short.
    std::copy_n(reply.Data.begin(), std::min<std::size_t>(reply.Data.size(), block.BufferLength),
                block.Buffer);
    block.Status = reply.Status;
    block.TargetStatus = reply.TargetStatus;
    block.SystemError = reply.SystemError;
    // Sense is filled only when ASC or ASCQ is non-zero; 70h is the fixed-format current-error
    // response code, which carries ASC at byte 12 and ASCQ at byte 13.
    if (reply.Asc != 0 || reply.Ascq != 0) {
      block.Sense[0] = 0x70;
      block.Sense[12] = reply.Asc;
      block.Sense[13] = reply.Ascq;
    }
  }
  // Keyed by CDB byte 0, so a second script entry for the same opcode replaces the first.
  std::map<std::uint8_t, std::function<TReply(const TCommandBlock&)>> Replies;
  std::vector<TCommandBlock> Sent;
  std::vector<std::vector<std::uint8_t>> SentData;
};

// Target status 2 is SCSI CHECK CONDITION, which is not busy, so the device's Busy flag must stay
// clear.
TReply Fails(std::uint8_t asc, std::uint8_t ascq = 0) {
  TReply r;
  r.Status = kStatusError;
  r.TargetStatus = 2;
  r.Asc = asc;
  r.Ascq = ascq;
  return r;
}

// A device record with the scripted transport and recorder 2:1:0 selected.
struct TDeviceFixture {
  // The raw pointer is kept before ownership moves into the device record, so tests can script and
  // inspect the transport that the record owns.
  TDeviceFixture() {
    auto made = std::make_unique<TScriptedTransport>();
    transport = made.get();
    device.Transport = std::move(made);
    device.HostAdapter = 2;
    device.Target = 1;
    device.Lun = 0;
  }
  TSCSIDevice device;
  TScriptedTransport* transport;
};

// Only the first CdbLength bytes are returned, so unused trailing CDB bytes do not enter the
// comparison.
std::vector<std::uint8_t> Cdb(const TCommandBlock& block) {
  return {block.Cdb.begin(), block.Cdb.begin() + block.CdbLength};
}

TEST(ExecuteCommand, WithoutTransportOrSelectionNothingIsSentAndSenseIsCleared) {
  TDeviceFixture f;
  f.device.Busy = true;
  f.device.LastSense[12] = 0x04;
  // With no host adapter selected, ExecuteCommand must fail before the transport and still clear
  // Busy and the stored sense.
  f.device.HostAdapter = kNoneSelected;
  TCommandBlock block;
  block.CdbLength = 6;
  EXPECT_EQ(ExecuteCommand(f.device, block), kStatusError);
  EXPECT_TRUE(f.transport->Sent.empty());
  EXPECT_FALSE(f.device.Busy);
  EXPECT_EQ(f.device.LastSense[12], 0);

  f.device.HostAdapter = 2;
  // An unselected target blocks the command in the same way.
  f.device.Target = kNoneSelected;
  EXPECT_FALSE(TestUnitReady(f.device));
  EXPECT_TRUE(f.transport->Sent.empty());

  // A record whose address is set but that has no transport must also fail without crashing.
  TSCSIDevice bare;  // no transport at all
  bare.HostAdapter = bare.Target = bare.Lun = 0;
  EXPECT_FALSE(TestUnitReady(bare));
}

TEST(ExecuteCommand, KeepsSenseAscAscqTheLastErrorWordAndTheBusyFlag) {
  TDeviceFixture f;
  f.transport->Replies[kOpTestUnitReady] = [](const TCommandBlock&) { return Fails(0x04, 0x01); };
  EXPECT_FALSE(TestUnitReady(f.device));
  EXPECT_EQ(f.device.Asc, 0x04);
  EXPECT_EQ(f.device.Ascq, 0x01);
  EXPECT_EQ(f.device.LastSense[0], 0x70);
  // LastError packs ASC in the high byte and ASCQ in the low one: 04h and 01h give 0401h.
  EXPECT_EQ(f.device.LastError, 0x0401);
  EXPECT_FALSE(f.device.Busy) << "target status 2 is not busy";

  f.transport->Replies[kOpTestUnitReady] = [](const TCommandBlock&) {
    TReply r;
    r.Status = kStatusError;
    // A busy target status sets Busy even though it brings no sense.
    r.TargetStatus = kTargetStatusBusy;
    return r;
  };
  EXPECT_FALSE(TestUnitReady(f.device));
  EXPECT_TRUE(f.device.Busy);
  EXPECT_EQ(f.device.Asc, 0);
  EXPECT_EQ(f.device.LastError, 0x0401) << "a command without ASC keeps the last error word";

  // With no script entries left, TEST UNIT READY completes and Busy is cleared again.
  f.transport->Replies.clear();
  EXPECT_TRUE(TestUnitReady(f.device));
  EXPECT_FALSE(f.device.Busy);
  const TCommandBlock& sent = f.transport->Sent.back();
  EXPECT_EQ(sent.CommandCode, 2);
  EXPECT_EQ(sent.HostAdapter, 2);
  EXPECT_EQ(sent.Target, 1);
  EXPECT_EQ(sent.SenseLength, 24);
  EXPECT_EQ(sent.Flags, kFlagEventNotify);
  EXPECT_TRUE(sent.CloseAfterCommand);
}

// Each entry calls one helper and expects exactly one block with these CDB bytes, data direction
// and buffer length; kFlagEventNotify is added to every expected direction.
TEST(CommandCatalogue, EachCommandCarriesItsCdbBytesDirectionAndLength) {
  TDeviceFixture f;
  std::array<std::uint8_t, 64> in64{};
  std::vector<std::uint8_t> io(2 * 2048);
  // The format list is 12 bytes, so FORMAT UNIT must send a data-out buffer of length 12.
  const std::array<std::uint8_t, 12> format{0, 0x82, 0, 8, 0, 0, 0, 0, 0x4C, 0, 0, 0x10};
  std::array<std::uint8_t, 32> capacity{};
  std::array<std::uint8_t, 28> streaming{};
  std::vector<std::uint8_t> structure(22);
  std::vector<std::uint8_t> select(60);
  std::array<std::uint8_t, 30> toc{};
  std::array<std::uint8_t, 112> config{};

  const struct {
    std::function<void()> send;
    std::vector<std::uint8_t> cdb;
    std::uint8_t direction;
    std::uint32_t length;
  } cases[] = {
      {[&] { TestUnitReady(f.device); }, {0, 0, 0, 0, 0, 0}, 0, 0},
      {[&] { RewindUnit(f.device); }, {1, 0, 0, 0, 0, 0}, 0, 0},
      {[&] { Inquiry(f.device, in64); }, {0x12, 0, 0, 0, 64, 0}, kFlagDataIn, 64},
      {[&] { StartStopUnit(f.device, true); }, {0x1B, 1, 0, 0, 3, 0}, 0, 0},
      {[&] { StartStopUnit(f.device, false); }, {0x1B, 0, 0, 0, 3, 0}, 0, 0},
      {[&] { AllowRemoval(f.device); }, {0x1E, 0, 0, 0, 0, 0}, 0, 0},
      {[&] { FormatUnit(f.device, format); }, {0x04, 0x11, 0, 0, 0, 0}, kFlagDataOut, 12},
      {[&] { Read10(f.device, 0x01020304, 2, io); },
       {0x28, 0, 1, 2, 3, 4, 0, 0, 2, 0},
       kFlagDataIn,
       4096},
      {[&] { Write10(f.device, 0x00ABCDEF, 2, io); },
       {0x2A, 0, 0, 0xAB, 0xCD, 0xEF, 0, 0, 2, 0},
       kFlagDataOut,
       4096},
      {[&] { SynchronizeCache(f.device, true); }, {0x35, 2, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
      {[&] { SynchronizeCache(f.device, false); }, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
      {[&] { ReadToc(f.device, true, 4, 0, toc); },
       {0x43, 2, 4, 0, 0, 0, 0, 0, 30, 0},
       kFlagDataIn,
       30},
      {[&] { GetConfiguration(f.device, 0x2F, config); },
       {0x46, 2, 0, 0x2F, 0, 0, 0, 0, 112, 0},
       kFlagDataIn,
       112},
      {[&] { ReadDiscInformation(f.device, 42); },
       {0x51, 0, 0, 0, 0, 0, 0, 0, 42, 0},
       kFlagDataIn,
       42},
      {[&] { ReadTrackInformation(f.device, 7); },
       {0x52, 1, 0, 0, 0, 7, 0, 0, 38, 0},
       kFlagDataIn,
       38},
      {[&] { ReserveTrack(f.device, 0x00012345); },
       {0x53, 0, 0, 0, 0, 0, 0x01, 0x23, 0x45, 0},
       0,
       0},
      {[&] { ModeSelect10(f.device, select); },
       {0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0},
       kFlagDataOut,
       60},
      {[&] { ModeSense10(f.device, 0x2A, true, config); },
       {0x5A, 0, 0xAA, 0, 0, 0, 0, 0, 112, 0},
       kFlagDataIn,
       112},
      {[&] { CloseTrackSession(f.device, true, 2, 0x0102); },
       {0x5B, 1, 2, 0, 1, 2, 0, 0, 0, 0},
       0,
       0},
      {[&] { ReadBufferCapacity(f.device, capacity); },
       {0x5C, 0, 0, 0, 0, 0, 0, 0, 32, 0},
       kFlagDataIn,
       32},
      {[&] { SetStreaming(f.device, streaming); },
       {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0},
       kFlagDataOut,
       28},
      {[&] { SetCdSpeedMaximum(f.device); },
       {0xBB, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
       0,
       0},
      {[&] { SendDvdStructure(f.device, 0x0F, structure); },
       {0xBF, 0, 0, 0, 0, 0, 0, 0x0F, 0, 22, 0, 0},
       kFlagDataOut,
       22},
  };
  for (const auto& c : cases) {
    f.transport->Sent.clear();
    c.send();
    ASSERT_EQ(f.transport->Sent.size(), 1u);
    const TCommandBlock& sent = f.transport->Sent.front();
    // The trace names the command of any entry that fails.
    SCOPED_TRACE(CommandName(sent.Cdb[0]));
    EXPECT_EQ(Cdb(sent), c.cdb);
    EXPECT_EQ(sent.Flags, c.direction | kFlagEventNotify);
    EXPECT_EQ(sent.BufferLength, c.length);
  }
}

TEST(CommandCatalogue, TrackInformationIsKeptInHostOrder) {
  TDeviceFixture f;
  f.transport->Replies[kOpReadTrackInformation] = [](const TCommandBlock&) {
    TReply r;
    r.Data.assign(38, 0);
    // Sets the low byte of each big-endian 32-bit field from byte 8 onward to 10h + index; byte 12
    // makes the second field 01000011h, which shows that all four bytes are read in big-endian
    // order.
    for (int field = 0; field < 6; ++field) r.Data[8 + field * 4 + 3] = 0x10 + field;
    r.Data[12] = 0x01;  // next writable address 01000011h
    return r;
  };
  ASSERT_TRUE(ReadTrackInformation(f.device, 1));
  const TTrackInfo& t = f.device.TrackInformation;
  EXPECT_EQ(t.TrackStart, 0x10u);
  EXPECT_EQ(t.NextWritable, 0x01000011u);
  EXPECT_EQ(t.FreeBlocks, 0x12u);
  EXPECT_EQ(t.FixedPacketSize, 0x13u);
  EXPECT_EQ(t.TrackSize, 0x14u);
  EXPECT_EQ(t.LastRecorded, 0x15u);
}

// The current profile comes from bytes 6 and 7 of a 114-byte GET CONFIGURATION answer; 0015h and
// 0000h both have to come back as unknown.
TEST(DiscTypeDetection, ProfilesAndEveryFallback) {
  const struct {
    std::uint16_t profile;
    TDiscType type;
  } profiles[] = {{0x0008, kDiscCdRom},
                  {0x0009, kDiscCdR},
                  {0x000A, kDiscCdRw},
                  {0x0011, kDiscDvdMinusR},
                  {0x0012, kDiscDvdRam},
                  {0x0013, kDiscDvdMinusRwRestricted},
                  {0x0014, kDiscDvdMinusRwSequential},
                  {0x0015, kDiscUnknown},
                  {0x001A, kDiscDvdPlusRw},
                  {0x001B, kDiscDvdPlusR},
                  {0x002B, kDiscDvdPlusRDoubleLayer},
                  {0x0041, kDiscBdRSequential},
                  {0x0043, kDiscBdRe},
                  {0x0052, kDiscHdDvdRam},
                  {0x0022, kDiscDdCdRw},
                  {0x0000, kDiscUnknown}};
  for (const auto& p : profiles) {
    TDeviceFixture f;
    f.transport->Replies[kOpGetConfiguration] = [&](const TCommandBlock& block) {
      EXPECT_EQ(block.BufferLength, 114u);
      TReply r;
      r.Data.assign(114, 0);
      r.Data[6] = static_cast<std::uint8_t>(p.profile >> 8);
      r.Data[7] = static_cast<std::uint8_t>(p.profile);
      return r;
    };
    EXPECT_EQ(DetectDiscType(f.device), p.type) << std::hex << p.profile;
    EXPECT_EQ(f.device.DiscType, p.type);
  }

  // Without GET CONFIGURATION: the ATIP, then the disc information, then TEST UNIT READY.
  const struct {
    bool atip_works;
    std::uint8_t atip_byte6;
    bool disc_info_works;
    std::uint8_t disc_info_byte2;
    bool unit_ready;
    TDiscType type;
  } fallbacks[] = {
      {true, 0xC0, false, 0, false, kDiscCdRw},  {true, 0x80, false, 0, false, kDiscCdR},
      {true, 0x40, false, 0, false, kDiscCdRom}, {false, 0, true, 0x10, false, kDiscCdRw},
      {false, 0, true, 0x0E, false, kDiscCdR},   {false, 0, false, 0, true, kDiscCdRom},
      {false, 0, false, 0, false, kDiscUnknown},
  };
  // Each row answers GET CONFIGURATION with an error so that the fallbacks run. In the table, ATIP
  // byte 6 C0h, 80h and 40h mean CD-RW, CD-R and CD-ROM; disc information byte 2 10h and 0Eh mean
  // CD-RW and CD-R; a ready unit alone means CD-ROM.
  for (const auto& c : fallbacks) {
    TDeviceFixture f;
    auto& r = f.transport->Replies;
    r[kOpGetConfiguration] = [](const TCommandBlock&) { return Fails(0x20); };
    // The ATIP must be asked for with READ TOC, format 4 in byte 2 and a 30-byte allocation in
    // byte 8.
    r[kOpReadToc] = [&](const TCommandBlock& block) {
      EXPECT_EQ(block.Cdb[1], 2);
      EXPECT_EQ(block.Cdb[2], 4);
      EXPECT_EQ(block.Cdb[8], 30);
      if (!c.atip_works) return Fails(0x24);
      TReply ok;
      ok.Data.assign(30, 0);
      ok.Data[6] = c.atip_byte6;
      return ok;
    };
    r[kOpReadDiscInformation] = [&](const TCommandBlock&) {
      if (!c.disc_info_works) return Fails(0x24);
      TReply ok;
      ok.Data.assign(64, 0);
      ok.Data[2] = c.disc_info_byte2;
      return ok;
    };
    r[kOpTestUnitReady] = [&](const TCommandBlock&) {
      // An empty TReply is a completed command, so the unit reports ready.
      return c.unit_ready ? TReply{} : Fails(0x3A);
    };
    EXPECT_EQ(DetectDiscType(f.device), c.type)
        << c.atip_works << c.disc_info_works << c.unit_ready;
  }
}

// A MODE SENSE answer of page 05h with a recorder's page of length 32h, with
// or without one block descriptor, its last two bytes AA BB.
std::vector<std::uint8_t> ModeSenseAnswer(bool block_descriptor) {
  // The page starts after the 8-byte header, plus 8 more when a block descriptor is present.
  const std::size_t at = block_descriptor ? 16 : 8;
  std::vector<std::uint8_t> answer(512, 0);
  // The mode data length leaves out its own two bytes: the whole answer is at + 34h bytes, so with
  // no descriptor it is 8 + 52 − 2 = 58.
  answer[1] = static_cast<std::uint8_t>(at + 0x32 + 2 - 2);
  answer[7] = block_descriptor ? 8 : 0;
  answer[at] = 0x05;
  answer[at + 1] = 0x32;
  // The body is filled with 5Ah so the test can tell which bytes the burner overwrote and which it
  // kept.
  for (std::size_t i = 2; i < 0x34; ++i) answer[at + i] = 0x5A;  // the recorder's values
  answer[at + 0x32] = 0xAA;
  answer[at + 0x33] = 0xBB;
  return answer;
}

// In the rows, byte 2 gains 40h only when burnproof is asked for and the drive supports BUFE
// (never for DVD+R DL), and a test write adds 10h: CD-RW test gives 51h where CD-R gives 41h.
TEST(WriteParametersPage, TableOfDiscTypesAndOptions) {
  // page bytes 2, 3, 5, 6, 10-13 (packet size), 14-15
  struct TExpect {
    std::uint8_t b2, b3, b5;
    std::uint32_t packet;
  };
  const struct {
    std::uint8_t type;
    bool test, burnproof, next, bufe_supported;
    TExpect e;
  } cases[] = {
      // CD-R, the program's case: track at once, mode 1, multi-session by the close mode.
      {kDiscCdR, false, true, true, true, {0x41, 0xC4, 0, 0}},
      {kDiscCdR, false, true, false, true, {0x41, 0x04, 0, 0}},
      {kDiscCdR, false, true, false, false, {0x01, 0x04, 0, 0}},
      {kDiscCdR, false, false, true, true, {0x01, 0xC4, 0, 0}},
      {kDiscCdRw, true, true, false, true, {0x51, 0xC4, 0, 0}},
      // DVD-R: incremental, fixed packets of 16, link size 16.
      {kDiscDvdMinusR, false, true, false, true, {0x60, 0xE5, 16, 16}},
      {kDiscDvdMinusRwSequential, false, false, false, true, {0x20, 0xC5, 16, 16}},
      {kDiscDvdMinusRwRestricted, true, false, true, false, {0x30, 0xC5, 16, 16}},
      // DVD+RW and DVD+R.
      {kDiscDvdPlusRw, false, false, false, true, {0x22, 0x04, 16, 0}},
      {kDiscDvdPlusR, false, false, true, true, {0x22, 0xE4, 16, 16}},
      {kDiscDvdPlusR, false, false, false, true, {0x22, 0x04, 0, 0}},
      {kDiscDvdPlusR, false, true, true, true, {0x62, 0xE4, 16, 16}},
      // DVD+R DL: multi-session by the close mode even in a test write; never BUFE.
      {kDiscDvdPlusRDoubleLayer, true, true, false, true, {0x32, 0x04, 0, 0}},
      {kDiscDvdPlusRDoubleLayer, false, true, true, true, {0x22, 0xC4, 0, 0}},
      // DDCD-RW: session at once, mode 2.
      {kDiscDdCdRw, false, false, false, false, {0x02, 0x05, 0, 0}},
      {kDiscBdRe, false, true, false, true, {0x41, 0x04, 0, 0}},
  };
  // Every row runs with and without a block descriptor, so the page must be found at either
  // offset.
  for (bool block_descriptor : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "type " << int(c.type) << " test " << c.test << " bp " << c.burnproof
                   << " next " << c.next << " bd " << block_descriptor);
      TDeviceFixture f;
      f.device.BufferUnderrunFree = c.bufe_supported;
      f.transport->Replies[kOpModeSense10] = [&](const TCommandBlock& block) {
        EXPECT_EQ(block.Cdb[2], 0x05);
        EXPECT_EQ(block.BufferLength, 512u);
        TReply r;
        r.Data = ModeSenseAnswer(block_descriptor);
        return r;
      };
      ASSERT_TRUE(SendWriteParameters(f.device, {c.test, c.burnproof, c.type, c.next}));
      // The burner must send exactly a MODE SENSE followed by a MODE SELECT.
      ASSERT_EQ(f.transport->Sent.size(), 2u);
      const TCommandBlock& select = f.transport->Sent[1];
      const std::vector<std::uint8_t>& list = f.transport->SentData[1];
      const std::size_t at = block_descriptor ? 16 : 8;
      EXPECT_EQ(select.Cdb[0], 0x55);
      EXPECT_EQ(select.Cdb[1], 0x10);
      // The parameter list holds the header, any descriptor, and the full 34h-byte page.
      ASSERT_EQ(list.size(), at + 0x34);
      EXPECT_EQ(select.Cdb[8], at + 0x34);
      const std::uint8_t* p = list.data() + at;
      EXPECT_EQ(p[0], 0x05);
      EXPECT_EQ(p[1], 0x32);
      EXPECT_EQ(p[2], c.e.b2);
      EXPECT_EQ(p[3], c.e.b3);
      EXPECT_EQ(p[4], 0x08);
      EXPECT_EQ(p[5], c.e.b5);
      EXPECT_EQ(p[6], 0);
      EXPECT_EQ(p[8], 0);
      // The packet size is read big-endian from bytes 10 to 13.
      EXPECT_EQ((p[10] << 24) | (p[11] << 16) | (p[12] << 8) | p[13], static_cast<int>(c.e.packet));
      EXPECT_EQ(p[14], 0x00);
      EXPECT_EQ(p[15], 0x96);
      EXPECT_EQ(p[31], 0x90);
      // These bytes came in as 5Ah and must go out as zero.
      for (int i : {7, 9, 16, 30, 32, 49}) EXPECT_EQ(p[i], 0) << "byte " << i;
      EXPECT_EQ(p[0x32], 0xAA) << "the last two bytes keep the recorder's values";
      EXPECT_EQ(p[0x33], 0xBB);
      if (block_descriptor) {
        EXPECT_EQ(list[7], 8) << "the block descriptor goes back as it came";
      }
      EXPECT_EQ(list[0], 0);
      // Bytes 0 and 1 are sent as zero even though the MODE SENSE answer had a length there.
      EXPECT_EQ(list[1], 0) << "mode data length is reserved in MODE SELECT";
    }
  }
}

TEST(WriteParametersPage, AFailedModeSenseSendsNothing) {
  TDeviceFixture f;
  f.transport->Replies[kOpModeSense10] = [](const TCommandBlock&) { return Fails(0x24); };
  EXPECT_FALSE(SendWriteParameters(f.device, {false, true, kDiscCdR, true}));
  // When MODE SENSE fails, only that command may reach the transport, and no MODE SELECT follows.
  EXPECT_EQ(f.transport->Sent.size(), 1u);
}

TEST(ExistingVolume, TheSupplementaryDescriptorWinsThenThePrimaryElseZero) {
  const struct {
    // Uses ISO 9660 descriptor types: 1 is primary, 2 is supplementary, and 255 is the set
    // terminator.
    std::map<std::uint32_t, std::pair<std::uint8_t, std::uint32_t>> sectors;  // type, size
    std::uint32_t size;
  } cases[] = {
      {{{16, {1, 1000}}, {17, {2, 1200}}, {18, {255, 0}}}, 1200},
      {{{16, {1, 900}}, {17, {255, 0}}}, 900},
      {{}, 0},
      {{{20, {2, 77}}, {22, {2, 99}}}, 77},
  };
  for (const auto& c : cases) {
    TDeviceFixture f;
    std::vector<std::uint32_t> read;
    f.transport->Replies[kOpRead10] = [&](const TCommandBlock& block) {
      const std::uint32_t n =
          (block.Cdb[2] << 24) | (block.Cdb[3] << 16) | (block.Cdb[4] << 8) | block.Cdb[5];
      read.push_back(n);
      TReply r;
      r.Data.assign(2048, 0);
      if (auto it = c.sectors.find(n); it != c.sectors.end()) {
        r.Data[0] = it->second.first;
        std::memcpy(&r.Data[1], "CD001", 5);
        // Only the little-endian copy of the volume size, at bytes 80 to 83, is filled in.
        for (int i = 0; i < 4; ++i) r.Data[80 + i] = (it->second.second >> (8 * i)) & 0xFF;
      }
      return r;
    };
    EXPECT_EQ(ExistingVolumeSize(f.device), c.size);
    // All sixteen sectors, 16 through 31, must be read in every case, even when a terminator comes
    // at sector 18 or no descriptor is found at all.
    ASSERT_EQ(read.size(), 16u);
    EXPECT_EQ(read.front(), 16u);
    EXPECT_EQ(read.back(), 31u);
  }
}

TEST(CommandLog, LinesFollowTheFormatWithUtcTimeCdbDataSenseAndErrno) {
  TCommandBlock block;
  block.Cdb = {0x2A, 0, 0, 0, 0x10, 0x20, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0};
  block.CdbLength = 10;
  block.Flags = kFlagDataOut | kFlagEventNotify;
  block.HostAdapter = 1;
  block.Target = 0xC;
  block.Lun = 0;
  block.Status = kStatusError;
  std::vector<std::uint8_t> data(65536, 0xAB);
  block.Buffer = data.data();
  block.BufferLength = 65536;
  block.Sense[12] = 0x04;
  block.Sense[13] = 0x08;
  block.SystemError = 5;
  timespec at{};
  // 42 000 000 ns shows as 042 milliseconds after minutes and seconds.
  at.tv_sec = 1700000000 + 7 * 60 + 9;  // 22:20:29 UTC
  at.tv_nsec = 42'000'000;
  // The opcode name is padded to a fixed width. Of the two hex fields in braces, the second is the
  // CDB length (0a); the first tracks the direction, 50 here and 48 for the data-in INQUIRY. Then
  // come adapter:target:lun in hex and the buffer length 65536 as 10000.
  std::string expected = "20:29:042 WRITE (10)             (2a) {50:0a} - 1:c:0 <04> [10000] ";
  // CDB bytes 1 to 15 of the 16-byte array follow, not just the first CdbLength bytes.
  expected += "00 00 00 10 20 00 00 20 00 00 00 00 00 00 00 | ";
  // A large buffer shows only its first 100 bytes, followed by ASC:ASCQ from sense bytes 12 and 13
  // and then errno.
  for (int i = 0; i < 100; ++i) expected += "ab ";
  expected += "04:08, 5\r\n";
  EXPECT_EQ(FormatCommandLogLine(block, at), expected);

  // A short buffer shows its bytes only; a transport without errno adds nothing.
  std::vector<std::uint8_t> small{1, 2, 3};
  block.Buffer = small.data();
  block.BufferLength = 3;
  block.SystemError = -1;
  block.Cdb[0] = 0x99;  // no name
  const std::string line = FormatCommandLogLine(block, at);
  // An opcode without a name leaves the name empty, with no padding.
  EXPECT_NE(line.find("20:29:042  (99) {50:0a}"), std::string::npos) << line;
  EXPECT_NE(line.find("| 01 02 03 04:08\r\n"), std::string::npos) << line;
}

TEST(CommandLog, TheBurnerWritesOneLinePerCommandAfterTheVersionLine) {
  TTempDir dir;
  TBurnerOptions options;
  TScriptedTransport* transport = nullptr;
  options.TransportFactory = [&](std::uint8_t, const std::string&) {
    auto made = std::make_unique<TScriptedTransport>();
    // The burner owns the transport; the pointer stays valid while `burner` is alive, which it
    // still is at the final count.
    transport = made.get();
    return made;
  };
  // 3661 s and 5 ms format as 01:01:005, i.e. minutes, seconds, milliseconds.
  options.Clock = [] { return timespec{3600 + 61, 5'000'000}; };
  tmycd burner(options);
  // One device is expected, matching the one recorder the scripted transport lists.
  ASSERT_EQ(burner.InitializeDevices(1, "", dir / "cmd.log"), 1);
  ASSERT_TRUE(burner.SelectDevice(0));
  const std::vector<std::uint8_t> bytes = test::ReadFile(dir / "cmd.log");
  const std::string log(bytes.begin(), bytes.end());
  EXPECT_EQ(log.rfind(burner.Version() + "\r\n", 0), 0u);
  EXPECT_NE(log.find("\r\n01:01:005 INQUIRY                (12) {48:06} - 2:1:0 <01> [00040] "
                     "00 00 00 40 00 00 00 00 00 00 00 00 00 00 00 | 00 "),
            std::string::npos)
      << log;
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  // One line for the version plus one for each command the transport saw.
  EXPECT_EQ(lines, 1 + transport->Sent.size());
}

}  // namespace
}  // namespace arkwell::disc
