// A small ISO 9660 / Joliet reader written for the tests only, from the format
// description and independent of the library's writers: it reads an image
// back, checks the structural rules on the way, and extracts files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace arkwell::disc::test {

struct TIsoRecord {
  std::vector<std::uint8_t> RawName;
  std::string Name;  // ISO: the bytes as they are; Joliet: UTF-8
  std::uint32_t Extent = 0;
  std::uint32_t DataLength = 0;
  std::uint8_t Flags = 0;
  std::uint8_t Time[7] = {};
  std::uint32_t Offset = 0;  // within the directory extent
  std::uint8_t Length = 0;
};

struct TIsoFile {
  std::uint64_t Size = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Extents;  // sector, bytes
  bool Directory = false;
  std::uint8_t Flags = 0;  // of the last record
};

struct TPathTableRecord {
  std::vector<std::uint8_t> Name;
  std::uint32_t Extent = 0;
  std::uint16_t Parent = 0;
};

class TIsoTestReader {
 public:
  explicit TIsoTestReader(std::vector<std::uint8_t> image);

  const std::vector<std::uint8_t>& Image() const { return image_; }
  // The descriptor at a sector of a given type; -1 when none up to the terminator.
  int FindDescriptor(std::uint8_t type, bool joliet) const;
  std::uint32_t Both32(std::size_t at) const;  // checks both halves agree
  std::uint16_t Both16(std::size_t at) const;

  std::vector<TIsoRecord> ReadDirectory(std::uint32_t extent, std::uint32_t length) const;
  // Every file and directory below the root of the volume at `descriptor_sector`,
  // by path ("/A/B.TXT"); multi-extent files joined.
  std::map<std::string, TIsoFile> Walk(int descriptor_sector, bool joliet) const;
  std::vector<std::uint8_t> Data(const TIsoFile& file) const;
  std::vector<TPathTableRecord> PathTable(std::uint32_t sector, std::uint32_t size,
                                          bool big_endian) const;

  // Rule violations met while reading (records crossing sectors, both-byte
  // halves that disagree, "." or ".." pointing elsewhere...).
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  void WalkInto(std::uint32_t extent, std::uint32_t length, std::uint32_t parent_extent,
                const std::string& prefix, bool joliet, std::map<std::string, TIsoFile>& out,
                int depth) const;

  std::vector<std::uint8_t> image_;
  mutable std::vector<std::string> problems_;
};

std::string Ucs2ToUtf8(const std::vector<std::uint8_t>& bytes);

}  // namespace arkwell::disc::test
