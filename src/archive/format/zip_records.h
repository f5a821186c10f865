/*
 * Declares the fixed-size ZIP records this archiver writes and reads: the local header in front of
 * each entry's data, the central directory header that lists the entry, the end record, and the
 * Zip64 end record with its locator for archives past the 32-bit and 16-bit limits. Each struct
 * holds one record's fields in their on-disk order. Its Encode and Decode turn the struct into, or
 * read it back from, exactly the byte count given by the matching size constant. The signatures,
 * version numbers, flag bits and method codes are the constants that reader and writer test fields
 * against.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace arkwell::archive {

// The fixed parts of the ZIP records this writer emits and reads.

inline constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
inline constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
inline constexpr uint32_t kEndRecordSignature = 0x06054B50;
inline constexpr uint32_t kZip64EndRecordSignature = 0x06064B50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064B50;

// These sizes cover the fixed parts only; the name, extra fields and comment follow each header,
// with their lengths held in NameLength, ExtraLength and CommentLength.
inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr size_t kCentralHeaderSize = 46;
inline constexpr size_t kEndRecordSize = 22;
inline constexpr size_t kZip64EndRecordSize = 56;
inline constexpr size_t kZip64LocatorSize = 20;

inline constexpr uint16_t kVersionOem = 20;
inline constexpr uint16_t kVersionAnsi = 0x0B14;
// Version fields count in tenths, so 45 is version 4.5, the level the ZIP standard requires for
// Zip64 records.
inline constexpr uint16_t kVersionZip64 = 45;

inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagFolder = 0x0002;
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr uint16_t kFlagUtf8 = 0x0800;

inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflated = 8;

// A 32-bit size or offset, or a 16-bit count, that holds all ones says the real value is in the
// Zip64 extra field or in the Zip64 end record.
inline constexpr uint32_t kMarker32 = 0xFFFFFFFF;
inline constexpr uint16_t kMarker16 = 0xFFFF;
inline constexpr uint16_t kZip64ExtraId = 0x0001;
// The Zip64 field a local header carries: its 4-byte head, then the
// uncompressed and the compressed size.
inline constexpr size_t kLocalZip64FieldSize = 4 + 8 + 8;

// The 46 bytes of a central directory header, field for field.
struct TZipCentralHeader {
  uint32_t Signature = kCentralHeaderSignature;
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t DosTime = 0;
  uint16_t DosDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
  uint16_t CommentLength = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  uint32_t LocalHeaderOffset = 0;

  std::array<uint8_t, kCentralHeaderSize> Encode() const;
  // `at` holds 46 bytes.
  static TZipCentralHeader Decode(const uint8_t* at);
};

struct TZipLocalHeader {
  uint32_t Signature = kLocalHeaderSignature;
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t DosTime = 0;
  uint16_t DosDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;

  std::array<uint8_t, kLocalHeaderSize> Encode() const;
  static TZipLocalHeader Decode(const uint8_t* at);
};

struct TZipEndRecord {
  uint32_t Signature = kEndRecordSignature;
  uint16_t DiskNumber = 0;
  uint16_t CentralDirectoryDisk = 0;
  uint16_t EntriesOnDisk = 0;
  uint16_t TotalEntries = 0;
  uint32_t CentralDirectorySize = 0;
  uint32_t CentralDirectoryOffset = 0;
  uint16_t CommentLength = 0;

  std::array<uint8_t, kEndRecordSize> Encode() const;
  static TZipEndRecord Decode(const uint8_t* at);
};

struct TZip64EndRecord {
  uint32_t Signature = kZip64EndRecordSignature;
  // This field counts the bytes after itself: the 56-byte record, less the 4-byte signature and
  // this 8-byte field, gives 44.
  uint64_t RecordSize = 44;
  uint16_t VersionMadeBy = kVersionZip64;
  uint16_t VersionNeeded = kVersionZip64;
  uint32_t DiskNumber = 0;
  uint32_t CentralDirectoryDisk = 0;
  uint64_t EntriesOnDisk = 0;
  uint64_t TotalEntries = 0;
  uint64_t CentralDirectorySize = 0;
  uint64_t CentralDirectoryOffset = 0;

  std::array<uint8_t, kZip64EndRecordSize> Encode() const;
  static TZip64EndRecord Decode(const uint8_t* at);
};

struct TZip64Locator {
  uint32_t Signature = kZip64LocatorSignature;
  uint32_t Zip64EndRecordDisk = 0;
  // This is where the Zip64 end record starts; the locator itself lies directly before the classic
  // end record.
  uint64_t Zip64EndRecordOffset = 0;
  uint32_t TotalDisks = 1;

  std::array<uint8_t, kZip64LocatorSize> Encode() const;
  static TZip64Locator Decode(const uint8_t* at);
};

}  // namespace arkwell::archive
