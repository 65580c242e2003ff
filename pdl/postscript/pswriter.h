// The PostScript generator's text writer: every byte of a PostScript job goes
// through it.
//
// The writer buffers 8192 bytes and hands a full buffer to its sink (the
// generator, which writes it to the port and latches the first port failure).
// On top of the buffer it writes the job's number formats, procedure calls
// (operands, then a one- or two-letter procedure of the generator's procset),
// hexadecimal, ASCII base-85 and binary data (the last protected by the
// tagged binary protocol's quoting), and it keeps the document state the
// structure writers need: the procsets sent and open, the page number, the
// title, and the pending page-device entries and device setup of the job.
//
// Every operation answers 0 when done, kPSNoSink without a sink, kPSBadNumber
// when a number cannot be written, or a sink's code. A sink failure is
// latched by the sink itself, so output calls after it are harmless.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/flavour.h"

inline constexpr int32_t kPSDone = 0;
inline constexpr int32_t kPSNoSink = 5;
inline constexpr int32_t kPSBadNumber = 6;

// A procedure name packed into 32 bits, first character in the lowest byte.
constexpr uint32_t PSToken(std::string_view name) {
  uint32_t token = 0;
  for (size_t i = 0; i < name.size() && i < 4; ++i) token |= static_cast<uint32_t>(static_cast<uint8_t>(name[i])) << (8 * i);
  return token;
}

// A PostScript string literal of outside text: parentheses and backslashes
// escaped, bytes outside printable ASCII as octal escapes, so the text can
// neither end the string early nor break the line; at most `most`
// characters with the parentheses, cut at a whole escape.
std::string PSStringLiteral(std::string_view text, size_t most = 200);

// Where full buffers go. The value getter is part of the protocol but the
// generator never asks it.
class GPSWriterSink {
 public:
  virtual ~GPSWriterSink() = default;
  virtual int32_t GetValue() const = 0;
  virtual void Flush(const uint8_t* buffer, uint32_t length) = 0;
};

// The setpagedevice entries, in the order they are written.
enum class PSEntry : uint8_t {
  kDeferredMediaSelection,
  kHWResolution,
  kPreRenderingEnhance,
  kPageSize,
  kMediaType,
  kManualFeed,
  kMediaPosition,
  kCopies,
  kCollate,
  kDuplex,
  kPostRenderingEnhance,
  kTonerSaving,
  kExtendedPrintArea,
  kCount
};

class GPSWriter {
 public:
  static constexpr uint32_t kCapacity = 8192;
  static constexpr int32_t kProcSetCount = 2;
  static constexpr uint16_t kDefaultFrequency = 1060;
  static constexpr uint16_t kDefaultAngle = 450;

  explicit GPSWriter(GPSWriterSink* sink);
  GPSWriter(const GPSWriter&) = delete;
  GPSWriter& operator=(const GPSWriter&) = delete;
  ~GPSWriter();

  // ---- buffer ----
  // Text no longer than the buffer; flushes first when it does not fit.
  int32_t Append(std::string_view text);
  int32_t AppendString(std::string text) { return Append(text); }
  int32_t AppendBlock(const void* bytes, uint32_t length);
  // Binary-protocol quoting of 0x01 0x03 0x04 0x05 0x11 0x13 0x14 0x1B 0x1C.
  int32_t AppendProtected(const void* bytes, uint32_t length);
  // Protected in binary mode, plain otherwise (pass-through data).
  int32_t AppendData(const void* bytes, uint32_t length);
  int32_t Flush();
  uint32_t Used() const { return used_; }
  // Bytes written since the writer was made, flushed or not.
  uint64_t TotalBytes() const { return flushed_ + used_; }
  // Procedure calls written so far (WriteToken): a mark that changes with
  // every call.
  uint64_t CallCount() const { return calls_; }
  const uint8_t* Buffer() const { return buffer_.get(); }

  // ---- numbers ----
  int32_t WriteInteger(int16_t value);
  int32_t WriteInteger(uint16_t value);
  int32_t WriteReal(GReal value);
  int32_t WriteNumber(int32_t value);
  int32_t WriteRealCompact(GReal value);
  int32_t WriteNumberArray(const int16_t* values, uint32_t count);

  // ---- text ----
  // The codes as a string literal (or "<hex>" when shorter) and the show:
  // XS, YS or XYS with displacements of more than one character, else SH;
  // `bold` is the pseudo-bold offset.
  int32_t WriteShow(const uint8_t* codes, uint32_t count, const int16_t* x, const int16_t* y, int32_t bold);
  // The codes shown with the advances of the width table the last XT or XN
  // made current: "(codes) bold XW".
  int32_t WriteShowByWidths(const uint8_t* codes, uint32_t count, int32_t bold);

  // ---- procedure calls ----
  int32_t WriteToken(uint32_t token, bool lineEnd);
  int32_t Call(uint32_t token) { return WriteToken(token, true); }
  int32_t Operand(uint32_t token) { return token == 0 ? kPSDone : WriteToken(token, false); }
  // Operands followed by Operand(token); the first failure stops the form.
  int32_t Operand(int32_t value, uint32_t token);
  int32_t OperandReal(GReal value, uint32_t token);
  int32_t Operand(int16_t a, int16_t b, uint32_t token);
  int32_t OperandReal(GReal a, GReal b, uint32_t token);
  int32_t Operand(int16_t a, int16_t b, int16_t c, int16_t d, uint32_t token);

  // ---- hexadecimal and binary data ----
  int32_t WriteHexString(const void* bytes, uint32_t length);
  // Hex lines of 78 digits, the line continuing across calls.
  int32_t WriteHexRun(const void* bytes, uint32_t length);
  // Answers the bytes taken (all of them) or a negative sink code.
  int32_t WriteAscii85(const void* bytes, uint32_t length, bool finish);
  int32_t BeginData(bool runLength, bool start);
  int32_t WriteData(const void* bytes, uint32_t length);
  int32_t EndData(bool runLength, bool finish);

  // ---- modes ----
  bool IsBinaryMode() const { return binaryMode_ != 0; }
  void SetBinaryMode(bool on) { binaryMode_ = on ? 1 : 0; }
  bool IsBase85Mode() const { return base85Mode_ != 0; }
  void SetBase85Mode(bool on) { base85Mode_ = on ? 1 : 0; }
  bool InDataBlock() const { return inDataBlock_ != 0; }

  // ---- drawing state kept for the generator ----
  const std::array<uint8_t, 3>& LastColour() const { return lastColour_; }
  void SetLastColour(uint8_t red, uint8_t green, uint8_t blue) { lastColour_ = {red, green, blue}; }
  uint16_t GetRasterOperation() const { return rasterOperation_; }
  void SetRasterOperation(uint16_t rop) { rasterOperation_ = rop; }

  // ---- document structure (pswriterdocument.cpp) ----
  // Procset `index` of the table unless it was sent; index 2 sends procset 0
  // again whatever was sent.
  int32_t WriteProcSet(int32_t index);
  int32_t OpenProcSet(int32_t index);
  // Only the procset on top of the open stack is closed.
  int32_t CloseProcSet(int32_t index);
  bool IsProcSetSent(int32_t index) const;
  bool IsProcSetOpen(int32_t index) const;
  int32_t WritePageSetup();
  int32_t WritePageTrailer();
  int32_t WriteTrailer(bool ctrlD);
  int32_t GetPageNumber() const { return pageNumber_; }
  void SetPageNumber(int32_t page) { pageNumber_ = page; }
  const std::string& GetTitle() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }
  bool IsErrorHandlerSent() const { return errorHandlerSent_ != 0; }
  void SetErrorHandlerSent(bool sent) { errorHandlerSent_ = sent ? 1 : 0; }

  // ---- job settings and device setup (pswriterdevice.cpp) ----
  // Sets an entry and marks it (and the dictionary) pending. The media type
  // takes the text; the others one or two numbers.
  void SetEntry(PSEntry entry, int32_t first, int32_t second = 0);
  void SetMediaTypeEntry(std::string text);
  bool IsEntryPending(PSEntry entry) const { return pending_[static_cast<size_t>(entry)] != 0; }
  int32_t EntryValue(PSEntry entry, int which = 0) const { return values_[static_cast<size_t>(entry)][which]; }
  bool IsPageDevicePending() const { return pageDevicePending_ != 0; }
  // The dictionary goes out with the next setup or page setup, even with no
  // entry pending.
  void MarkPageDevicePending() { pageDevicePending_ = 1; }
  // The pending entries as one guarded setpagedevice dictionary.
  int32_t WriteSetPageDevice();
  int32_t WriteDeviceSetup();
  int32_t WriteColorSetup();
  int32_t WriteColorRendering();
  int32_t WritePageTransform();
  // The level-2 check of the setup, when pending (it is cleared).
  int32_t WriteLevelCheck();

  struct DeviceState {
    uint8_t orientation = 0;  // 0 none, 1 90 degrees, 2 180, 3 270
    int32_t customPaper = 0;
    int32_t booklet = 0;
    int32_t mirror = 0;
    int32_t negative = 0;
    std::string inkSet;
    int32_t inkSetPending = 0;
    std::string spotColour;
    int32_t spotColourPending = 0;
    int32_t cmyk = 1;  // colour model: 1 CMYK, 0 gray
    int32_t errorHandler = 0;
    int32_t levelCheckPending = 0;
    int32_t deviceSetupPending = 0;
    int32_t customScreen = 0;
    uint16_t frequency = kDefaultFrequency;  // tenths
    uint16_t angle = kDefaultAngle;          // tenths
    std::array<std::string, 6> colourRendering;
    int32_t colourRenderingPending = 0;
  };
  DeviceState& Device() { return device_; }
  const DeviceState& Device() const { return device_; }

  // Clears the document, page, device and font state and the procset sets,
  // keeps the buffer and what it holds.
  void Reset();
  // Drops the buffered bytes unwritten.
  void Discard() { used_ = 0; }

 private:
  int32_t NumberFailed();
  // Room for the longest number the forms write, with its blank.
  static constexpr uint32_t kNumberRoom = 48;
  // A number formatted by `put` straight into the buffer when it surely
  // fits; otherwise as whole text (Append) or as a block that may be split
  // at a flush (AppendBlock), as its form always went.
  template <class Put>
  int32_t AppendNumber(bool whole, Put put);
  int32_t FlushIfShort(uint32_t needed);
  int32_t PutA85Group(uint32_t group, int digits, bool allowZ);
  int32_t WriteHexPlain(const void* bytes, uint32_t length);
  // The show with `plain` as the procedure when no displacements go with it.
  int32_t WriteShowAs(const uint8_t* codes, uint32_t count, const int16_t* x, const int16_t* y, int32_t bold,
                      std::string_view plain);

  uint32_t used_ = 0;
  uint64_t flushed_ = 0;
  uint64_t calls_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  GPSWriterSink* sink_;
  int32_t binaryMode_ = 0;
  int32_t base85Mode_ = 0;
  int32_t inDataBlock_ = 0;
  int32_t a85Count_ = 0;
  uint32_t a85Group_ = 0;
  int32_t a85Column_ = 0;
  int32_t hexColumn_ = 0;
  // Characters on the current line of hexadecimal data.
  int32_t dataColumn_ = 0;
  std::array<uint8_t, 3> lastColour_{};
  uint16_t rasterOperation_ = 0;

  // Document state.
  uint32_t procSetsSent_ = 0;
  uint32_t procSetsOpen_ = 0;
  std::vector<int32_t> openStack_;
  int32_t pageNumber_ = 0;
  std::string title_;
  int32_t errorHandlerSent_ = 0;
  // The largest page width and height in points, for the trailer's box.
  std::array<int32_t, 2> boundingBox_{};

  // Device state.
  std::array<int32_t, static_cast<size_t>(PSEntry::kCount)> pending_{};
  std::array<std::array<int32_t, 2>, static_cast<size_t>(PSEntry::kCount)> values_{};
  std::string mediaType_;
  int32_t pageDevicePending_ = 0;
  DeviceState device_;
};
