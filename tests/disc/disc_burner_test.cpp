/*
 * Exercises the tmycd burner component without hardware. It covers default property values, how
 * the setters clamp or refuse values, and the time-zone offset read through an injected clock. It
 * also covers recorder discovery and selection through a scripted TScsiTransport, the slot
 * display-name format, and how write-done events reach their handler. TBurnerOptions supplies the
 * seams: Clock replaces the time source, TransportFactory the device transport, and PostToOwner
 * the route events take to their handler. Each test builds its own burner, and the only process
 * state a test changes is TZ, which the time-zone test sets back.
 */
#include "disc/disc_burner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <functional>

#include "disc_test_support.h"
#include "text/utf.h"

namespace arkwell::disc {
namespace {

using test::TTempDir;
using text::Utf8ToUtf16;

TEST(DiscBurnerProperties, AFreshComponentHasItsCreationValues) {
  tmycd burner;
  EXPECT_TRUE(burner.BurnProof());
  EXPECT_FALSE(burner.TestWrite());
  EXPECT_FALSE(burner.FinalizeDisc());
  EXPECT_FALSE(burner.ReplaceFile());
  EXPECT_EQ(burner.VolumeID(), "");
  EXPECT_EQ(burner.CacheSize(), 32u);
  EXPECT_EQ(burner.CacheSizeBytes(), 32u * 1048576u);
  EXPECT_TRUE(burner.JolietFileSystem());
  EXPECT_FALSE(burner.ISO9660v1999FS());
  EXPECT_FALSE(burner.UDFBridge());
  EXPECT_EQ(burner.BootImage(), "");
  EXPECT_FALSE(burner.Version().empty());
  EXPECT_FALSE(burner.OnAddFile);
  EXPECT_FALSE(burner.OnWriteDone);
  EXPECT_FALSE(burner.OnEraseDone);
  EXPECT_FALSE(burner.OnVerifyDone);
  EXPECT_FALSE(burner.OnGenerateSmartReferencesDone);
  EXPECT_EQ(burner.BurnState(), 0);
  EXPECT_EQ(burner.TotalSectors(), 0u);
  EXPECT_EQ(burner.WrittenSectors(), 0u);
  EXPECT_EQ(burner.DeviceCount(), 0);
}

// Values below 2 read back as 2 and values above 625 as 625. CacheSizeBytes is the stored value
// times 1048576, e.g. setting 4096 yields 625 and 655360000 bytes.
TEST(DiscBurnerProperties, CacheSizeIsKeptInBytesRaisedToTwoAndLimitedToTheQueue) {
  const struct {
    std::uint32_t set, read;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {32, 32}, {625, 625}, {626, 625}, {4096, 625}};
  for (const auto& c : cases) {
    tmycd burner;
    burner.SetCacheSize(c.set);
    EXPECT_EQ(burner.CacheSize(), c.read) << "set " << c.set;
    EXPECT_EQ(burner.CacheSizeBytes(), c.read * 1048576u) << "set " << c.set;
  }
}

// The limit counts UTF-16 units, not UTF-8 bytes: the Cyrillic title is cut to its first 31
// characters, ending in "декаб".
TEST(DiscBurnerProperties, VolumeIdKeepsAtMost31Characters) {
  tmycd burner;
  burner.SetVolumeID("Резервная копия архива за декабрь 2026");
  EXPECT_EQ(Utf8ToUtf16(burner.VolumeID()).size(), 31u);
  EXPECT_EQ(burner.VolumeID(), "Резервная копия архива за декаб");
  burner.SetVolumeID("BACKUP");
  EXPECT_EQ(burner.VolumeID(), "BACKUP");
  burner.ClearAll();
  EXPECT_EQ(burner.VolumeID(), "BACKUP") << "ClearAll keeps the settings";
}

// truncate gives each file its exact size without writing data; only 2048, 1228800, 1474560 and
// 2949120 bytes are accepted, and ClearAll empties the path each time.
TEST(DiscBurnerProperties, BootImageIsTakenOnlyAtTheFourSizesAndClearAllEmptiesIt) {
  TTempDir dir;
  auto make = [&](const std::string& name, off_t size) {
    const std::string path = dir / name;
    test::WriteFile(path, {});
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
  };
  for (off_t size : {2048, 1228800, 1474560, 2949120}) {
    tmycd burner;
    const std::string path = make("boot" + std::to_string(size), size);
    burner.SetBootImage(path);
    EXPECT_EQ(burner.BootImage(), path) << size;
    burner.ClearAll();
    EXPECT_EQ(burner.BootImage(), "") << size;
  }
  tmycd burner;
  const std::string good = make("good.img", 2048);
  burner.SetBootImage(good);
  // Each refused size, like the missing path and the folder after it, leaves the last accepted
  // image in place.
  for (off_t size : {0, 2000, 2049, 1474561}) {
    burner.SetBootImage(make("bad" + std::to_string(size), size));
    EXPECT_EQ(burner.BootImage(), good) << "a file of " << size << " bytes leaves it unchanged";
  }
  burner.SetBootImage(dir / "missing.img");
  burner.SetBootImage(dir.Path());
  EXPECT_EQ(burner.BootImage(), good);
}

// TimeZoneOffset is the local UTC offset at the clock's moment in 15-minute units, e.g. POSIX
// "MSK-3" means UTC+3, 180 minutes, 12; "XST+9:50" is -590 minutes, -39.3, floored to -40.
TEST(DiscBurnerTimeZone, ClearAllTakesTheOffsetInForceInQuarterHours) {
  const char* saved = std::getenv("TZ");
  const std::string restore = saved != nullptr ? saved : "";
  const timespec winter{1768478400, 0};  // 2026-01-15 12:00 UTC
  const timespec summer{1784116800, 0};  // 2026-07-15 12:00 UTC
  const struct {
    const char* zone;
    timespec when;
    int quarters;
  } cases[] = {
      {"MSK-3", winter, 12},
      {"CET-1CEST,M3.5.0,M10.5.0/3", winter, 4},
      {"CET-1CEST,M3.5.0,M10.5.0/3", summer, 8},
      {"NST+3:30", winter, -14},
      {"UTC0", summer, 0},
      {"XST+9:50", winter, -40},  // -590 minutes: rounded down, not toward zero
  };
  // TZ is set per case and tzset makes the C library reread it before the burner is built.
  for (const auto& c : cases) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    TBurnerOptions options;
    options.Clock = [when = c.when] { return when; };
    tmycd burner(options);
    EXPECT_EQ(burner.TimeZoneOffset(), c.quarters) << c.zone;
  }
  ::setenv("TZ", restore.c_str(), 1);
  ::tzset();
}

// A stand-in for the recorders a transport reaches: answers INQUIRY only.
class TInquiryOnlyTransport : public TScsiTransport {
 public:
  // recorders is how many recorders FindRecorders reports; with inquiry_works false every command
  // fails.
  TInquiryOnlyTransport(int recorders, bool inquiry_works)
      : recorders_(recorders), inquiry_works_(inquiry_works) {}

  // Recorder i gets host adapter i, target 1 and LUN 0, each with the same canned INQUIRY answer.
  std::vector<TDiscoveredRecorder> FindRecorders() override {
    std::vector<TDiscoveredRecorder> found;
    for (int i = 0; i < recorders_; ++i) {
      TDiscoveredRecorder r;
      r.HostAdapter = static_cast<std::uint8_t>(i);
      r.Target = 1;
      r.Lun = 0;
      r.Inquiry = Inquiry();
      found.push_back(r);
    }
    return found;
  }

  // Records each command. INQUIRY (0x12) gets at most BufferLength bytes of the canned answer.
  // Every other command, or every command when inquiry_works is false, fails with sense byte 12 =
  // 0x3A.
  void Execute(TCommandBlock& block) override {
    Executed.push_back(block);
    if (!inquiry_works_ || block.Cdb[0] != 0x12) {
      block.Status = kStatusError;
      block.Sense[12] = 0x3A;  // medium not present
      return;
    }
    const std::vector<std::uint8_t> answer = Inquiry();
    std::copy(answer.begin(),
              answer.begin() + std::min<std::size_t>(answer.size(), block.BufferLength),
              block.Buffer);
    block.Status = kStatusCompleted;
  }

  // 36 bytes with device type 5 in byte 0 and text from byte 8: vendor, product and revision fill
  // 8, 16 and 4 bytes.
  static std::vector<std::uint8_t> Inquiry() {
    std::vector<std::uint8_t> data(36, 0);
    data[0] = 5;
    // Vendor (8), product (16) and revision (4), with control characters.
    const std::string text = "ARKWELL DVD-RW AW-1000\x01 1.0\x07";
    std::copy(text.begin(), text.end(), data.begin() + 8);
    return data;
  }

  std::vector<TCommandBlock> Executed;

 private:
  int recorders_;
  bool inquiry_works_;
};

TEST(DiscBurnerDevices, WithoutATransportTheListIsEmptyAndNothingCanBeSelected) {
  TTempDir dir;
  tmycd burner;
  EXPECT_EQ(burner.InitializeDevices(1, "", dir / "commands.log"), 0);
  EXPECT_EQ(burner.DeviceCount(), 0);
  EXPECT_EQ(burner.DeviceName(0), "");
  EXPECT_FALSE(burner.SelectDevice(0));
  const std::vector<std::uint8_t> log = test::ReadFile(dir / "commands.log");
  EXPECT_EQ(std::string(log.begin(), log.end()), burner.Version() + "\r\n");
}

// The transport offers 27 recorders but only 26 slots fill. In slot 0, "ARKWELL " and "1.0\x07"
// plus "DVD-RW AW-1000\x01 " become space-separated fields, each control character shown as a
// space.
TEST(DiscBurnerDevices, RecordersFillAtMost26SlotsWithTheirDisplayNames) {
  TInquiryOnlyTransport* transport = nullptr;
  std::uint8_t seen_mode = 0;
  std::string seen_name;
  TBurnerOptions options;
  options.TransportFactory = [&](std::uint8_t mode, const std::string& name) {
    seen_mode = mode;
    seen_name = name;
    auto made = std::make_unique<TInquiryOnlyTransport>(27, true);
    transport = made.get();
    return made;
  };
  tmycd burner(options);
  EXPECT_EQ(burner.InitializeDevices(1, "", ""), 1);
  EXPECT_EQ(seen_mode, 1);
  EXPECT_EQ(seen_name, "");
  ASSERT_EQ(burner.DeviceCount(), 26);
  EXPECT_EQ(burner.DeviceName(0), "0:1:0,?: ARKWELL  DVD-RW AW-1000   1.0  ");
  EXPECT_EQ(burner.DeviceName(25).substr(0, 9), "25:1:0,?:");
  EXPECT_EQ(burner.DeviceName(26), "");

  ASSERT_NE(transport, nullptr);
  EXPECT_TRUE(burner.SelectDevice(3));
  // INQUIRY, then the capability probe: page 2Ah with default and current
  // values, seven single features, page 30h.
  ASSERT_EQ(transport->Executed.size(), 11u);
  EXPECT_EQ(transport->Executed[1].Cdb[0], 0x5A);
  EXPECT_EQ(transport->Executed[1].Cdb[2], 0xAA);
  EXPECT_EQ(transport->Executed[2].Cdb[2], 0x2A);
  EXPECT_EQ(transport->Executed[3].Cdb[0], 0x46);
  EXPECT_EQ(transport->Executed[10].Cdb[2], 0x30);
  const TCommandBlock& inquiry = transport->Executed.front();
  EXPECT_EQ(inquiry.Cdb[0], 0x12);
  // The burner asks for 64 bytes, more than the 36 the transport has, and keeps Vendor and Product
  // raw, so the \x01 that the display name turns into a space is still in Product.
  EXPECT_EQ(inquiry.Cdb[4], 64);
  EXPECT_EQ(inquiry.CdbLength, 6);
  EXPECT_EQ(inquiry.Flags, kFlagDataIn | kFlagEventNotify);
  EXPECT_EQ(inquiry.HostAdapter, 3);
  EXPECT_EQ(burner.Device().Vendor, "ARKWELL ");
  EXPECT_EQ(burner.Device().Product, "DVD-RW AW-1000\x01 ");

  // 26 is one past the last filled slot (0 to 25).
  EXPECT_FALSE(burner.SelectDevice(26));
  EXPECT_EQ(burner.Device().HostAdapter, kNoneSelected)
      << "a refused index leaves nothing selected";
}

// The failing INQUIRY refuses the selection, and the selected device keeps that command's sense
// bytes in LastSense.
TEST(DiscBurnerDevices, ARecorderThatDoesNotAnswerInquiryIsNotSelected) {
  TBurnerOptions options;
  options.TransportFactory = [](std::uint8_t, const std::string&) {
    return std::make_unique<TInquiryOnlyTransport>(1, false);
  };
  tmycd burner(options);
  EXPECT_EQ(burner.InitializeDevices(1, "", ""), 1);
  EXPECT_FALSE(burner.SelectDevice(0));
  EXPECT_EQ(burner.Device().LastSense[12], 0x3A);
}

// With device type 5, the vendor (8 bytes), product (16) and revision (4) follow the
// "host:target:lun,letter:" prefix, each preceded by a space plus one trailing space. Other types
// or an empty inquiry leave only those four spaces.
TEST(DisplayName, FollowsTheSlotFormatWithControlCharactersAsSpaces) {
  std::vector<std::uint8_t> inquiry(36, 0);
  inquiry[0] = 5;
  const std::string text = "VENDOR\x01\x02PRODUCT NAME\x1F\x1F\x1F\x1FREV1";
  std::copy(text.begin(), text.end(), inquiry.begin() + 8);
  EXPECT_EQ(FormatDisplayName(1, 0, 0, 'E', inquiry), "1:0:0,E: VENDOR   PRODUCT NAME     REV1 ");
  inquiry[0] = 0;  // a disk, not a CD/DVD device: the texts stay empty
  EXPECT_EQ(FormatDisplayName(1, 0, 0, 'E', inquiry), "1:0:0,E:    ");
  EXPECT_EQ(FormatDisplayName(2, 3, 4, '?', {}), "2:3:4,?:    ");
}

// With no PostToOwner set, NotifyWriteDone calls OnWriteDone at once, passing the burner itself,
// device 0 and the failure flag.
TEST(DiscBurnerEvents, WriteDoneIsRaisedDirectlyWithoutAPostFunction) {
  tmycd burner;
  int calls = 0;
  burner.OnWriteDone = [&](TDiscBurner* sender, std::uint8_t device, bool failed) {
    ++calls;
    EXPECT_EQ(sender, &burner);
    EXPECT_EQ(device, 0);
    EXPECT_TRUE(failed);
  };
  burner.NotifyWriteDone(true);
  EXPECT_EQ(calls, 1);
}

// With PostToOwner set, each notification becomes a queued closure. The second one is run after
// the burner is destroyed and must not reach the handler.
TEST(DiscBurnerEvents, WriteDoneGoesThroughTheOwnersQueueAndNotAfterTheComponentIsGone) {
  std::deque<std::function<void()>> queue;
  TBurnerOptions options;
  options.PostToOwner = [&](std::function<void()> call) { queue.push_back(std::move(call)); };
  std::vector<bool> reported;
  {
    tmycd burner(options);
    burner.OnWriteDone = [&](TDiscBurner*, std::uint8_t, bool failed) {
      reported.push_back(failed);
    };
    burner.NotifyWriteDone(false);
    EXPECT_TRUE(reported.empty()) << "nothing runs until the owner's loop does";
    ASSERT_EQ(queue.size(), 1u);
    queue.front()();
    queue.pop_front();
    EXPECT_EQ(reported, std::vector<bool>{false});
    burner.NotifyWriteDone(true);
  }
  ASSERT_EQ(queue.size(), 1u);
  queue.front()();  // the component was destroyed meanwhile
  EXPECT_EQ(reported, std::vector<bool>{false});
}

}  // namespace
}  // namespace arkwell::disc
