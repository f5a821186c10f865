#pragma once

#include <cstddef>
#include <cstdint>

namespace arkwell::archive {

// Enumerations and option records of the archive writer. The ordinals are
// part of the interface: the task store keeps levels as integers.

enum class TZACompressionLevel : uint8_t { clNone = 0, clFastest = 1, clNormal = 2, clMax = 3 };
enum class TZAStorePathMode : uint8_t { spNoPath = 0, spRelativePath = 1, spFullPath = 2, spFullPathWithDrive = 3 };
enum class TZAOverwriteMode : uint8_t { omPrompt = 0, omAlways = 1, omNever = 2, omIfNewer = 3, omIfOlder = 4 };
enum class TZAFileShareMode : uint8_t {
  smShareCompat = 0,
  smShareExclusive = 1,
  smShareDenyWrite = 2,
  smShareDenyRead = 3,
  smShareDenyNone = 4
};
enum class TZACryptoAlgorithm : uint8_t { caPkzipClassic = 0, caAES_128 = 1, caAES_192 = 2, caAES_256 = 3 };
enum class TZip64Mode : uint8_t { zmDisabled = 0, zmAuto = 1, zmAlways = 2 };
enum class TZASpanningMode : uint8_t { smNone = 0, smSpanning = 1, smSplitting = 2 };
enum class TZAProcessOperation : uint8_t {
  poAdd = 0,
  poMove = 1,
  poDelete = 2,
  poUpdate = 3,
  poExtract = 4,
  poTest = 5,
  poRename = 6,
  poChangeAttr = 7,
  poChangeComment = 8,
  poMakeSFX = 9,
  poMerge = 10
};
enum class TZAProgressPhase : uint8_t { ppStart = 0, ppProcess = 1, ppEnd = 2 };
enum class TZAAction : uint8_t { fxaRetry = 0, fxaIgnore = 1, fxaAbort = 2 };

enum class TZAVolumeSize : uint8_t { vsAutoDetect = 0, vsCustom = 1 };

struct TZASpanningOptions {
  bool AdvancedNaming = false;
  int64_t FirstVolumeSize = 0;
  TZAVolumeSize VolumeSize = TZAVolumeSize::vsAutoDetect;
  int64_t CustomVolumeSize = 0;
};

struct TZAOptions {
  TZAStorePathMode StorePath = TZAStorePathMode::spRelativePath;
  bool Recurse = true;
  TZAOverwriteMode OverwriteMode = TZAOverwriteMode::omAlways;
  TZAFileShareMode ShareMode = TZAFileShareMode::smShareDenyNone;
  uint32_t SearchAttr = 10431;
  bool CreateDirs = true;
  bool ReplaceReadOnly = true;
  bool SetAttributes = true;
  bool FlushBuffers = true;
  bool OEMFileNames = true;
};

// What the applied transactions of an open archive did.
struct TZAUpdateReport {
  size_t FilesBefore = 0;    // file entries when the archive was opened
  size_t AddedEntries = 0;   // entries new to the archive
  size_t ReplacedFiles = 0;  // file entries written again
  size_t RemovedEntries = 0;
  bool VersionWritten = false;
  // The replaced file entries' data, before and after: plain bytes and
  // bytes as stored (without what encryption adds), for telling how well
  // the old and the new contents compress.
  uint64_t ReplacedOldPlain = 0;
  uint64_t ReplacedOldStored = 0;
  uint64_t ReplacedNewPlain = 0;
  uint64_t ReplacedNewStored = 0;
};

// Windows file attribute bits as they appear in search filters and in the
// external attributes of a stored entry.
namespace za_attr {
inline constexpr uint32_t ReadOnly = 0x01;
inline constexpr uint32_t Hidden = 0x02;
inline constexpr uint32_t System = 0x04;
inline constexpr uint32_t VolumeLabel = 0x08;
inline constexpr uint32_t Directory = 0x10;
inline constexpr uint32_t Archive = 0x20;
inline constexpr uint32_t Normal = 0x80;
// Stored when an item exists but its attributes could not be read, and when
// it could not be found at all.
inline constexpr uint32_t Unreadable = 4;
inline constexpr uint32_t NotFound = 32;
}  // namespace za_attr

// The attribute filter every backup run passes to AddFiles.
inline constexpr uint32_t kBackupSearchAttr = 10431;

}  // namespace arkwell::archive
