// arkwell-iso [--no-joliet] [--iso1999] [--udf] [--volume-id ID]
//             [--boot-image FILE] OUT.iso FILE...
// Puts every FILE into the root folder of a fresh disc tree, lays the image
// out and writes it to OUT.iso. Exit status: 0 written, 2 usage error, 1 the
// image could not be written. SOURCE_DATE_EPOCH, when set, is the moment the
// image is laid out (the folders' recording time), so two runs over the same
// files give the same bytes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "disc/disc_burner.h"
#include "image_file_writer.h"
#include "text/utf.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kUsage =
    "usage: arkwell-iso [--no-joliet] [--iso1999] [--udf] [--volume-id ID] "
    "[--boot-image FILE] OUT.iso FILE...\n";

// Joliet is on unless --no-joliet is given. An empty VolumeId or BootImage means the option was
// not given.
struct TOptions {
  bool Joliet = true;
  bool Iso1999 = false;
  bool Udf = false;
  std::string VolumeId;
  std::string BootImage;
  std::string Output;
  std::vector<std::string> Files;
};

// An empty problem prints only the usage text.
int Usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "arkwell-iso: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "arkwell-iso: %s\n", message.c_str());
  return kExitFailed;
}

// 0 when the arguments parse; otherwise the exit status to end with.
int ParseArguments(int argc, char** argv, TOptions& options) {
  bool options_done = false;
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // After "--", anything is an operand. Words without a leading dash and a lone "-" are operands
    // too, so both can name files.
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--no-joliet") {
      options.Joliet = false;
    } else if (arg == "--iso1999") {
      options.Iso1999 = true;
    } else if (arg == "--udf") {
      options.Udf = true;
    } else if (arg == "--volume-id" || arg == "--boot-image") {
      // The value is the next argument, and ++i skips it so it is not parsed as an option.
      if (i + 1 >= argc) return Usage(arg + " needs a value");
      (arg == "--volume-id" ? options.VolumeId : options.BootImage) = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      // -1 tells main that help was printed, which ends with status 0 rather than a usage error.
      return -1;
    } else {
      return Usage("unknown option " + arg);
    }
  }
  // The first operand is the output image and the rest are files. "out.iso" alone is refused.
  if (operands.size() < 2) return Usage("an output image and at least one file are needed");
  // The length is counted in UTF-16 units, so "Ж" counts as one although it is two bytes of UTF-8.
  if (arkwell::text::Utf8ToUtf16(options.VolumeId).size() > arkwell::disc::kMaxVolumeIdLength)
    return Usage("the volume id has more than 31 characters");
  options.Output = operands.front();
  options.Files.assign(operands.begin() + 1, operands.end());
  return 0;
}

// The fixed layout moment SOURCE_DATE_EPOCH names, or the system clock.
arkwell::disc::TBurnerOptions BurnerOptions() {
  arkwell::disc::TBurnerOptions burner_options;
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  // An unset or empty variable keeps the default clock.
  if (epoch == nullptr || *epoch == '\0') return burner_options;
  char* end = nullptr;
  const long long seconds = std::strtoll(epoch, &end, 10);
  // "12x" leaves end on 'x' and "-5" is negative, so both fall back to the default clock instead
  // of stopping the run.
  if (*end != '\0' || seconds < 0) return burner_options;
  // The clock always returns the same second with zero nanoseconds.
  burner_options.Clock = [seconds] { return timespec{static_cast<std::time_t>(seconds), 0}; };
  return burner_options;
}

int Run(const TOptions& options) {
  using namespace arkwell::disc;
  tmycd burner(BurnerOptions());
  burner.SetJolietFileSystem(options.Joliet);
  burner.SetISO9660v1999FS(options.Iso1999);
  burner.SetUDFBridge(options.Udf);
  burner.SetVolumeID(options.VolumeId);
  burner.ClearAll();
  if (!options.BootImage.empty()) {
    burner.SetBootImage(options.BootImage);
    // A refused boot image leaves BootImage() different from the requested path, and that
    // difference is the only refusal signal checked.
    if (burner.BootImage() != options.BootImage)
      return Fail("cannot use boot image " + options.BootImage +
                  ": it must be a file of 2048, 1228800, 1474560 or 2949120 bytes");
  }

  for (const std::string& file : options.Files) {
    // A duplicate name is neither None nor NotAdded but adds no entry. The unchanged count detects
    // it, and result.Entry names the file already present.
    const std::size_t before = burner.Image().Tree().Entries().size();
    const TInsertResult result = burner.InsertFile("\\", file);
    if (result.Outcome == TInsertOutcome::None) return Fail(file + ": no such regular file");
    if (result.Outcome == TInsertOutcome::NotAdded)
      return Fail(file + ": the name has more than 217 characters or the image is full");
    if (burner.Image().Tree().Entries().size() == before)
      return Fail(file + ": the image already holds a file named " +
                  arkwell::text::Utf16ToUtf8(result.Entry->LongName));
  }

  // The layout must be prepared before a stream can be opened. A null stream means the layout does
  // not fit one image.
  burner.PrepareImage();
  std::unique_ptr<TImageStream> stream = burner.OpenImageStream(TSessionPlacement{});
  if (!stream) return Fail("the files do not fit into one image");
  const arkwell::iso::TWriteOutcome outcome = arkwell::iso::WriteImageFile(*stream, options.Output);
  if (outcome.SourceFailed) {
    const auto& entries = burner.Image().Tree().Entries();
    const std::size_t index = stream->CurrentFileIndex();
    // Sectors before DataAreaStart come from the boot image, so its path is the default source.
    // Once the data area is reached, the current file index picks the entry being read.
    std::string source = options.BootImage;
    if (stream->SectorsProduced() >= burner.Image().Layout().DataAreaStart &&
        index < entries.size() && entries[index]->SourcePath)
      source = *entries[index]->SourcePath;
    return Fail("cannot read " + source + " (changed or removed while the image was written)");
  }
  if (!outcome.Ok) return Fail(outcome.Message);
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  const int parsed = ParseArguments(argc, argv, options);
  if (parsed == -1) return kExitOk;
  if (parsed != 0) return parsed;
  // Any std::exception from Run ends with status 1 and its message.
  try {
    return Run(options);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
