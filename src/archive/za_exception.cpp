/*
 * Maps native error codes to message texts and builds the full exception text. Each row of the
 * message table lists every native code that uses its message, and the row's index is the
 * ErrorCode. ErrorCodeFor searches the rows for a native code, and MessageText turns an index back
 * into its unformatted pattern. FormatText fills the pattern's places and appends the zero-padded
 * native code. The constructor runs the same lookup, so the text and the stored ErrorCode come
 * from one row.
 */
#include "archive/za_exception.h"

#include <array>
#include <cstdio>

namespace arkwell::archive {

namespace {

// One message and all the native codes that use it. ErrorCodeFor stops at the first row that lists
// a code.
struct MessageRow {
  const char* Text;
  std::vector<int> Codes;
};

// Built once, on first use, as a function-local static. The row order is the ErrorCode numbering,
// so inserting a row shifts the index of every row after it.
const std::vector<MessageRow>& MessageTable() {
  static const std::vector<MessageRow> table = {
      {"Unknown error", {0}},
      {"Index out of bounds", {1, 2, 3, 4, 7, 16, 21, 24}},
      {"Invalid compression mode. Mode must be in [0-9] range", {5}},
      {"Unexpected nil pointer", {6}},
      {"Invalid size or check sum of file or unsupported compression format", {8}},
      {"File name is blank. Specify appropriate file name", {9, 10, 29}},
      {"File \"%s\" not found", {11, 12, 15, 18, 30, 31, 38, 42, 53, 54}},
      {"Archive is not open", {13, 14}},
      {"SFXStub property is not specified", {17}},
      {"Cannot create file \"%s\"", {19, 23}},
      {"Cannot create directory \"%s\"", {20}},
      {"Internal error. Update is not started", {22, 25}},
      {"Cannot proceed when update is not ended. Preceding EndUpdate call is required.", {26}},
      {"Cannot delete file \"%s\"", {27}},
      {"In-memory archive can be created only", {28}},
      {"File is open in read-only mode", {32}},
      {"Cannot open file \"%s\"", {33}},
      {"Invalid compressed size, rfs.size = %d, count = %d", {34}},
      {"Invalid archive file.", {35}},
      {"Cannot create output file. Probably file is locked by another process. FileName = '%s'.", {36}},
      {"Archive is open. You should close it beore performing this operation.", {37}},
      {"Unable to create directory", {39}},
      {"Cannot find Zip64 directory end record", {40}},
      {"Cannot compress file '%s'. Zip64 mode is not enabled", {41, 43}},
      {"Cannot open archive file. Opening aborted or invalid file", {44, 45}},
      {"Write to stream error", {46}},
      {"Cannot place SFX stub on volume. Volume size limit is too small", {47}},
      {"Archive is damaged. Open failed", {48, 57}},
      {"MakeSFX is not allowed for splitted or spanned archives. Set SFXStub before archive creation "
       "instead of MakeSFX",
       {49}},
      {"Archive already has SFX stub", {50}},
      {"Multi-volume archive is not allowed for custom stream", {51}},
      {"Multi-spanned archive is not allowed for modification. Use BeginUpdate/EndUpdate methods to "
       "add files several times",
       {52}},
      {"Deflate64 compression method is not supported", {55}},
      {"MakeSFX error", {56}},
      {"Hashed list of file names is invalid", {58, 59}},
      {"Cannot delete folder \"%s\"", {60}},
      {"File name is too long: \r\n\"%s\"", {61}},
      {"Multiple transactions are not supported for multi-volume archives", {62}},
      {"Invalid InitVector index = %d. Index should be >= 0 and < %d", {63, 64}},
      {"Disk is full. There is not enough free space on disk.", {65, 66}},
  };
  return table;
}

// Fills "%s" and "%d" places in order; a missing argument leaves the place empty.
std::string FillPlaces(const std::string& pattern, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  // Arguments are inserted as text, so "%d" takes a string like "%s" does. Example: "rfs.size =
  // %d, count = %d" with args {"10"} gives "rfs.size = 10, count = ", because the second place is
  // used up but gets nothing. A '%' followed by any other character, or standing last, is copied
  // unchanged.
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
      if (next < args.size()) out += args[next];
      ++next;
      // Skips the 's' or 'd' so it is not copied into the output.
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace

// Linear search through every row and its codes. A code found in no row, negative codes included,
// gives 0, the "Unknown error" row. Example: native 33 is found in row 16, "Cannot open file
// \"%s\"".
int EZAException::ErrorCodeFor(int nativeError) {
  const auto& table = MessageTable();
  for (size_t row = 0; row < table.size(); ++row)
    for (int code : table[row].Codes)
      if (code == nativeError) return static_cast<int>(row);
  return 0;
}

const char* EZAException::MessageText(int errorCode) {
  const auto& table = MessageTable();
  // An index outside the table falls back to row 0 instead of throwing.
  if (errorCode < 0 || static_cast<size_t>(errorCode) >= table.size()) return table[0].Text;
  return table[static_cast<size_t>(errorCode)].Text;
}

std::string EZAException::FormatText(int nativeError, const std::vector<std::string>& args,
                                     const std::string& componentName) {
  std::string text;
  if (!componentName.empty()) text = componentName + ": ";
  // Example: component "Zip", native 5 gives "Zip: Invalid compression mode. Mode must be in [0-9]
  // range - Native error: 00005".
  text += FillPlaces(MessageText(ErrorCodeFor(nativeError)), args);
  std::array<char, 16> digits{};
  // %05d pads to five characters, sign included: 33 gives "00033" and -5 gives "-0005". Sixteen
  // bytes hold any int.
  std::snprintf(digits.data(), digits.size(), "%05d", nativeError);
  text += " - Native error: ";
  text += digits.data();
  return text;
}

// The base class is built from the static FormatText before the fields are set. ErrorCodeFor runs
// again here, and both calls give the same row.
EZAException::EZAException(int nativeError, const std::vector<std::string>& args,
                           const std::string& componentName)
    : std::runtime_error(FormatText(nativeError, args, componentName)),
      NativeErrorValue(nativeError),
      ErrorCodeValue(ErrorCodeFor(nativeError)) {}

}  // namespace arkwell::archive
