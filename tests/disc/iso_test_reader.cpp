/*
 * Parses a whole image kept in memory. FindDescriptor finds a volume descriptor's sector, Walk
 * takes that volume's root record, and WalkInto descends through ReadDirectory to build a
 * path-to-file map, which Data turns back into file bytes. PathTable separately decodes L or M
 * path tables for comparison with the tree. The const methods record every rule violation they
 * meet in the mutable problems_, which keeps accumulating across calls until the caller inspects
 * Problems().
 */
#include "iso_test_reader.h"

#include <cstring>

namespace arkwell::disc::test {

namespace {

// The logical block size; every extent and offset here is counted in these sectors.
constexpr std::uint32_t kSector = 2048;

std::uint32_t Le32(const std::uint8_t* p) {
  // The top byte is widened to 32 bits before the shift, because shifting a promoted int byte of
  // 0x80 or more left by 24 would overflow a signed int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t Be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

}  // namespace

// Reads big-endian UCS-2 code units and emits 1 to 3 UTF-8 bytes each; a trailing odd byte is
// dropped. Example: "о" (0x043E) gives 0xC0|0x10 = 0xD0, then 0x80|0x3E = 0xBE.
std::string Ucs2ToUtf8(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned c = (bytes[i] << 8) | bytes[i + 1];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TIsoTestReader::TIsoTestReader(std::vector<std::uint8_t> image) : image_(std::move(image)) {}

// An ISO both-byte field is 8 bytes: little-endian, then the same value big-endian. The
// little-endian half is returned; a mismatch is logged. An out-of-range offset yields 0 and a
// problem instead of a read past the end.
std::uint32_t TIsoTestReader::Both32(std::size_t at) const {
  if (at + 8 > image_.size()) {
    problems_.push_back("both-byte field beyond the image");
    return 0;
  }
  const std::uint32_t le = Le32(&image_[at]);
  if (le != Be32(&image_[at + 4]))
    problems_.push_back("both-byte halves differ at " + std::to_string(at));
  return le;
}

std::uint16_t TIsoTestReader::Both16(std::size_t at) const {
  const std::uint16_t le = static_cast<std::uint16_t>(image_[at] | (image_[at + 1] << 8));
  const std::uint16_t be = static_cast<std::uint16_t>((image_[at + 2] << 8) | image_[at + 3]);
  if (le != be) problems_.push_back("both-byte 16-bit halves differ at " + std::to_string(at));
  return le;
}

int TIsoTestReader::FindDescriptor(std::uint8_t type, bool joliet) const {
  // Descriptors start at sector 16, after the system area. The scan ends at the first sector
  // without the "CD001" identifier, or at the terminator (type 255).
  for (std::uint32_t sector = 16; (sector + 1) * kSector <= image_.size(); ++sector) {
    const std::uint8_t* d = &image_[sector * kSector];
    if (std::memcmp(d + 1, "CD001", 5) != 0) return -1;
    if (d[0] == 255) return -1;
    // Bytes 88 to 90 of a supplementary descriptor hold the Joliet escape sequences "%/@", "%/C"
    // and "%/E" (UCS-2 levels 1 to 3).
    const bool escape =
        d[88] == 0x25 && d[89] == 0x2F && (d[90] == 0x40 || d[90] == 0x43 || d[90] == 0x45);
    // Only for type 2 must the presence of the escape match the joliet flag; for any other type
    // the flag is ignored.
    if (d[0] == type && (type != 2 || escape == joliet)) return static_cast<int>(sector);
  }
  return -1;
}

std::vector<TIsoRecord> TIsoTestReader::ReadDirectory(std::uint32_t extent,
                                                      std::uint32_t length) const {
  std::vector<TIsoRecord> records;
  const std::size_t base = static_cast<std::size_t>(extent) * kSector;
  if (length % kSector != 0) problems_.push_back("directory length not a whole number of sectors");
  if (base + length > image_.size()) {
    problems_.push_back("directory beyond the image");
    return records;
  }
  std::uint32_t at = 0;
  while (at < length) {
    const std::uint8_t record_length = image_[base + at];
    if (record_length == 0) {  // the rest of this sector is unused
      // A zero length byte ends the records of this sector. Example: at = 2000 jumps to 2048, the
      // start of the next sector.
      at = (at / kSector + 1) * kSector;
      continue;
    }
    if (at % kSector + record_length > kSector)
      problems_.push_back("record crosses a sector boundary");
    const std::uint8_t* r = &image_[base + at];
    TIsoRecord rec;
    rec.Offset = at;
    rec.Length = record_length;
    // Record layout: extent at 2, data length at 10, 7-byte time at 18, flags at 25, volume
    // sequence number at 28, name length at 32, name from 33.
    rec.Extent = Both32(base + at + 2);
    rec.DataLength = Both32(base + at + 10);
    std::memcpy(rec.Time, r + 18, 7);
    rec.Flags = r[25];
    if (Both16(base + at + 28) != 1) problems_.push_back("volume sequence number not 1");
    const std::uint8_t name_length = r[32];
    // A record is 33 bytes plus the name, padded to an even length. The one-byte "." name gives 33
    // + 1 = 34 with no pad.
    const std::uint32_t expected = 33 + name_length + (name_length % 2 == 0 ? 1 : 0);
    if (record_length != expected) problems_.push_back("record length does not match its name");
    rec.RawName.assign(r + 33, r + 33 + name_length);
    records.push_back(std::move(rec));
    at += record_length;
  }
  return records;
}

void TIsoTestReader::WalkInto(std::uint32_t extent, std::uint32_t length,
                              std::uint32_t parent_extent, const std::string& prefix, bool joliet,
                              std::map<std::string, TIsoFile>& out, int depth) const {
  if (depth > 64) {
    problems_.push_back("directory loop");
    return;
  }
  const std::vector<TIsoRecord> records = ReadDirectory(extent, length);
  // "." and ".." are stored as the single name bytes 0 and 1 and must be the first two records.
  if (records.size() < 2 || records[0].RawName != std::vector<std::uint8_t>{0} ||
      records[1].RawName != std::vector<std::uint8_t>{1}) {
    problems_.push_back("directory does not start with . and ..");
    return;
  }
  if (records[0].Extent != extent || records[0].DataLength != length)
    problems_.push_back("\".\" does not describe its directory");
  // For the root, Walk passes the root's own extent as the parent, so the root's ".." must point
  // to itself.
  if (records[1].Extent != parent_extent)
    problems_.push_back("\"..\" does not point to the parent");
  for (std::size_t i = 2; i < records.size(); ++i) {
    const TIsoRecord& rec = records[i];
    std::string name =
        joliet ? Ucs2ToUtf8(rec.RawName) : std::string(rec.RawName.begin(), rec.RawName.end());
    const std::string path = prefix + "/" + name;
    // Records with the same name land on one entry, so the extents of a multi-extent file are
    // appended in order and their lengths summed into Size.
    TIsoFile& file = out[path];
    file.Directory = (rec.Flags & 0x02) != 0;
    file.Flags = rec.Flags;
    file.Size += rec.DataLength;
    file.Extents.emplace_back(rec.Extent, rec.DataLength);
    // The depth bound stops the recursion when records point back to an ancestor.
    if (file.Directory) WalkInto(rec.Extent, rec.DataLength, extent, path, joliet, out, depth + 1);
  }
}

std::map<std::string, TIsoFile> TIsoTestReader::Walk(int descriptor_sector, bool joliet) const {
  std::map<std::string, TIsoFile> out;
  if (descriptor_sector < 0) {
    problems_.push_back("no such volume");
    return out;
  }
  // The root directory record sits at byte 156 of a volume descriptor.
  const std::size_t root = static_cast<std::size_t>(descriptor_sector) * kSector + 156;
  const std::uint32_t extent = Both32(root + 2);
  const std::uint32_t length = Both32(root + 10);
  WalkInto(extent, length, extent, "", joliet, out, 0);
  return out;
}

std::vector<std::uint8_t> TIsoTestReader::Data(const TIsoFile& file) const {
  std::vector<std::uint8_t> data;
  for (const auto& [sector, bytes] : file.Extents) {
    const std::size_t at = static_cast<std::size_t>(sector) * kSector;
    // Zero-length extents are skipped, so an empty file's extent 0 is never read.
    if (bytes == 0) continue;
    if (at + bytes > image_.size()) {
      problems_.push_back("file data beyond the image");
      return {};
    }
    data.insert(data.end(), image_.begin() + at, image_.begin() + at + bytes);
  }
  return data;
}

std::vector<TPathTableRecord> TIsoTestReader::PathTable(std::uint32_t sector, std::uint32_t size,
                                                        bool big_endian) const {
  std::vector<TPathTableRecord> records;
  const std::size_t base = static_cast<std::size_t>(sector) * kSector;
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t* r = &image_[base + at];
    TPathTableRecord rec;
    const std::uint8_t name_length = r[0];
    // A path table record holds the name length, an extended attribute length byte, a 4-byte
    // extent, a 2-byte parent number and then the name. The two table flavours differ only in byte
    // order.
    rec.Extent = big_endian ? Be32(r + 2) : Le32(r + 2);
    rec.Parent = big_endian ? static_cast<std::uint16_t>((r[6] << 8) | r[7])
                            : static_cast<std::uint16_t>(r[6] | (r[7] << 8));
    rec.Name.assign(r + 8, r + 8 + name_length);
    records.push_back(std::move(rec));
    // Names are padded to an even length: a 1-byte name "A" makes 8 + 1 + 1 = 10 bytes.
    at += 8 + name_length + (name_length % 2);
  }
  return records;
}

}  // namespace arkwell::disc::test
