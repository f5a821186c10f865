/*
 * Builds the transport the burner uses: the one MakeSgIoTransport returns, plus emulated recorders
 * described by two environment variables. ParseEmulatedRecorders turns the recorder list into
 * specs and reports each rejected entry. CombineTransports puts the emulated recorders on an
 * adapter number after the real ones and wraps both parts in TSystemTransport, which routes every
 * command block by its host adapter. Messages are only ever appended to problems, and the list is
 * never cleared.
 */
#include "disc/transport/recorder_transports.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "disc/emulated/emulated_transport.h"
#include "disc/transport/sg_io_transport.h"

namespace arkwell::disc {

namespace {

constexpr std::uint32_t kMaxWriteKiBs =
    4u * 1024 * 1024;  // 4 GiB/s: beyond any limit worth setting

// Joins the profile names with ", " for the error message about an unknown type.
std::string KnownProfiles() {
  std::string names;
  for (TEmulatedProfile p :
       {TEmulatedProfile::CdR, TEmulatedProfile::CdRw, TEmulatedProfile::DvdR,
        TEmulatedProfile::DvdRwSequential, TEmulatedProfile::DvdRwRestricted,
        TEmulatedProfile::DvdPlusR, TEmulatedProfile::DvdPlusRDl, TEmulatedProfile::DvdPlusRw,
        TEmulatedProfile::DvdRam, TEmulatedProfile::BdR, TEmulatedProfile::BdRe}) {
    if (!names.empty()) names += ", ";
    names += EmulatedProfileName(p);
  }
  return names;
}

std::uint32_t ParseWriteKiBs(const char* text, std::vector<std::string>& problems) {
  // An unset or empty variable means no limit, returned as 0.
  if (text == nullptr || *text == '\0') return 0;
  const std::string_view value(text);
  std::uint64_t number = 0;
  const bool digits =
      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Ten digits at most keeps strtoull within range (9999999999 fits), and the range check then
  // rejects anything above 4194304. For example, "8192" gives 8192, while "0", "12k" and "5000000"
  // each give 0 with a problem noted.
  if (digits && value.size() <= 10) number = std::strtoull(text, nullptr, 10);
  if (!digits || number == 0 || number > kMaxWriteKiBs) {
    problems.push_back(std::string(" -> ") + kEmulatedWriteKiBsVariable + ": неверное значение \"" +
                       std::string(value) +
                       "\" (нужно целое число КиБ/с больше нуля); скорость записи не ограничена");
    return 0;
  }
  return static_cast<std::uint32_t>(number);
}

// Routes each command to the part that owns the address's adapter.
class TSystemTransport : public TScsiTransport {
 public:
  TSystemTransport(std::unique_ptr<TScsiTransport> real, std::unique_ptr<TScsiTransport> emulated,
                   std::uint8_t emulatedAdapter)
      : Real(std::move(real)), Emulated(std::move(emulated)), EmulatedAdapter(emulatedAdapter) {}

  std::vector<TDiscoveredRecorder> FindRecorders() override {
    std::vector<TDiscoveredRecorder> all;
    if (Real) all = Real->FindRecorders();
    if (Emulated) {
      std::vector<TDiscoveredRecorder> more = Emulated->FindRecorders();
      all.insert(all.end(), more.begin(), more.end());
    }
    return all;
  }

  void Execute(TCommandBlock& block) override {
    // Blocks for the emulated adapter go to the emulated part; all other blocks go to the real
    // part, and so does every block when there is no emulated part.
    TScsiTransport* part =
        Emulated && block.HostAdapter == EmulatedAdapter ? Emulated.get() : Real.get();
    // With no part to take it, the block fails with error status, no target status and empty
    // sense.
    if (part == nullptr) {
      block.Status = kStatusError;
      block.TargetStatus = 0;
      block.Sense.fill(0);
      return;
    }
    part->Execute(block);
  }

 private:
  std::unique_ptr<TScsiTransport> Real;
  std::unique_ptr<TScsiTransport> Emulated;
  std::uint8_t EmulatedAdapter;
};

}  // namespace

std::vector<TEmulatedRecorderSpec> ParseEmulatedRecorders(const char* recorders_env,
                                                          const char* write_kibs_env,
                                                          std::vector<std::string>& problems) {
  std::vector<TEmulatedRecorderSpec> specs;
  if (recorders_env == nullptr || *recorders_env == '\0') return specs;
  const std::uint32_t writeKiBs = ParseWriteKiBs(write_kibs_env, problems);
  const std::string_view all(recorders_env);
  std::size_t at = 0;
  // Running while at <= size lets the entry after the last ';' be parsed, and empty entries from
  // ";;" or a trailing ';' are skipped.
  while (at <= all.size()) {
    const std::size_t end = std::min(all.find(';', at), all.size());
    const std::string_view entry = all.substr(at, end - at);
    at = end + 1;
    if (entry.empty()) continue;
    const std::string prefix =
        std::string(" -> ") + kEmulatedRecordersVariable + ": \"" + std::string(entry) + "\" ";
    // Splits at the first colon, so the path may itself contain colons: "X:/tmp/a:b" gives the
    // type "X" and the path "/tmp/a:b".
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos) {
      problems.push_back(prefix + "не в виде ТИП:ПУТЬ; привод не добавлен");
      continue;
    }
    const std::string name(entry.substr(0, colon));
    const std::string path(entry.substr(colon + 1));
    const std::optional<TEmulatedProfile> profile = ParseEmulatedProfile(name);
    if (!profile) {
      problems.push_back(prefix + "- неизвестный тип диска \"" + name +
                         "\" (допустимы: " + KnownProfiles() + "); привод не добавлен");
      continue;
    }
    if (path.empty()) {
      problems.push_back(prefix + "- не указан файл носителя; привод не добавлен");
      continue;
    }
    // Two recorders may not share a medium file. Paths are compared as written, so two spellings
    // of the same file both pass.
    const bool duplicate =
        std::any_of(specs.begin(), specs.end(),
                    [&](const TEmulatedRecorderSpec& s) { return s.MediumPath == path; });
    if (duplicate) {
      problems.push_back(prefix +
                         "- этот файл носителя уже занят другим приводом; привод не добавлен");
      continue;
    }
    // Every accepted recorder gets the same write limit from the second variable.
    specs.push_back(TEmulatedRecorderSpec{*profile, path, writeKiBs});
  }
  return specs;
}

std::unique_ptr<TScsiTransport> CombineTransports(std::unique_ptr<TScsiTransport> real,
                                                  std::vector<TEmulatedRecorderSpec> emulated,
                                                  std::vector<std::string>& problems) {
  // The emulated recorders sit on an adapter of their own after the real ones.
  int adapter = 0;
  if (real) {
    for (const TDiscoveredRecorder& r : real->FindRecorders()) {
      adapter = std::max(adapter, r.HostAdapter + 1);
    }
  }
  adapter = std::min(adapter, 0xFE);
  std::unique_ptr<TEmulatedTransport> transport;
  if (!emulated.empty()) {
    transport = std::make_unique<TEmulatedTransport>(std::move(emulated),
                                                     static_cast<std::uint8_t>(adapter));
    for (std::size_t i = 0; i < transport->Count(); ++i) {
      const TEmulatedRecorder& r = transport->Recorder(i);
      // A recorder whose medium could not be set up stays in the transport, and its problem is
      // reported.
      if (!r.Problem().empty()) {
        problems.push_back(std::string(" -> Эмулируемый привод ") +
                           EmulatedProfileName(r.Spec().Profile) + ":" + r.Spec().MediumPath +
                           " без диска: " + r.Problem());
      }
    }
  }
  // Returned even when both parts are null, in which case every command fails with error status.
  return std::make_unique<TSystemTransport>(std::move(real), std::move(transport),
                                            static_cast<std::uint8_t>(adapter));
}

std::unique_ptr<TScsiTransport> MakeSystemTransport(std::vector<std::string>& problems) {
  // The real transport comes first because CombineTransports needs its recorders' adapters.
  std::unique_ptr<TScsiTransport> real = MakeSgIoTransport(problems);
  std::vector<TEmulatedRecorderSpec> emulated = ParseEmulatedRecorders(
      std::getenv(kEmulatedRecordersVariable), std::getenv(kEmulatedWriteKiBsVariable), problems);
  return CombineTransports(std::move(real), std::move(emulated), problems);
}

}  // namespace arkwell::disc
