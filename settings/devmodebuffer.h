// The 1172-byte DEVMODE buffer: a 220-byte public part and 952 private bytes
// whose 46-byte header is followed by the compressed settings tree (at most
// 902 bytes).
//
// Incoming DEVMODEs come from any application. Their private part is found at
// their dmSize and must lie, whole, inside the bytes supplied; the blob length
// must fit the 902 blob bytes; an object-stream blob may create settings
// classes only, and attributes that carry raw printer commands are replaced by
// the model's defaults, so no application can inject printer commands. Any
// failure reads as "no blob". The blob is compressed into scratch space and
// committed with its length only when it fits, so a failed store never leaves
// a broken blob behind a valid length, nor a public part that no longer
// matches the private one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "settings/compactcodec.h"
#include "settings/devmodecontext.h"

class MPersistentComponent;

namespace DevmodeLayout {
inline constexpr size_t kTotalSize = 1172;
inline constexpr size_t kPublicSize = 220;
inline constexpr size_t kPrivateSize = 952;
inline constexpr size_t kHeaderSize = 46;
inline constexpr size_t kPrivateDataSize = 906;
inline constexpr size_t kBlobCapacity = 902;
inline constexpr uint16_t kSpecVersion = 0x401;
inline constexpr uint16_t kDriverVersion = 24;
inline constexpr uint16_t kFormatMark = 4;
inline constexpr uint16_t kRevision = 50;
inline constexpr size_t kSerialisedLimit = 4096;
// Offsets from the start of the DEVMODE.
inline constexpr size_t kDeviceNameOffset = 0;
inline constexpr size_t kNameCharacters = 32;
inline constexpr size_t kSpecVersionOffset = 64;
inline constexpr size_t kDriverVersionOffset = 66;
inline constexpr size_t kSizeOffset = 68;
inline constexpr size_t kDriverExtraOffset = 70;
inline constexpr size_t kTotalSizeOffset = 220;
inline constexpr size_t kHeaderSizeOffset = 222;
inline constexpr size_t kDriverNameOffset = 224;
inline constexpr size_t kDriverNameLength = 32;
inline constexpr size_t kFlagsOffset = 256;
inline constexpr size_t kBiasOffset = 260;
inline constexpr size_t kFormatMarkOffset = 262;
inline constexpr size_t kRevisionOffset = 264;
inline constexpr size_t kBlobLengthOffset = 266;
inline constexpr size_t kBlobCapacityOffset = 268;
inline constexpr size_t kBlobOffset = 270;

// Little-endian access; callers check the bounds.
inline uint16_t GetU16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline void PutU16(std::span<uint8_t> b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t GetU32(std::span<const uint8_t> b, size_t at) {
  return GetU16(b, at) | (uint32_t{GetU16(b, at + 2)} << 16);
}
inline void PutU32(std::span<uint8_t> b, size_t at, uint32_t v) {
  PutU16(b, at, static_cast<uint16_t>(v));
  PutU16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
// A wide name of at most 31 characters and a terminator.
void PutName(std::span<uint8_t> b, size_t at, const std::u16string& name);
// Direct children of any node, in order (none for leaves and null).
std::vector<MPersistentComponent*> ChildNodes(MPersistentComponent* node);
// The private part of `d` (952 bytes starting at its dmSize) when its sizes
// describe it inside the bytes supplied; empty otherwise.
std::span<const uint8_t> PrivatePart(std::span<const uint8_t> d);
}  // namespace DevmodeLayout

// ReadBlob flags.
inline constexpr int32_t kBlobObjectStream = 1;
inline constexpr int32_t kBlobLzw = 4;

class GDevmodeBuffer {
 public:
  explicit GDevmodeBuffer(const GDevmodeContext* context);
  // Copies the context, the 1172 bytes, a deep copy of the settings and the
  // codec's schemas.
  GDevmodeBuffer(const GDevmodeBuffer& other);
  GDevmodeBuffer& operator=(const GDevmodeBuffer&) = delete;
  virtual ~GDevmodeBuffer();

  // Copies the driver name (low bytes, at most 32, no terminator); answers 1.
  virtual int32_t SetContext();
  // Answers the bytes written (1172), 0 when `out` is too small.
  virtual size_t CopyOut(std::span<uint8_t> out) const;
  int32_t MergeFrom(std::span<const uint8_t> d);
  // The other's public part, private header and blob (not its tree).
  int32_t CopyFrom(const GDevmodeBuffer& other);
  int32_t StoreSettings(const MPersistentComponent* tree);
  virtual int32_t SettingsToPublic(MPersistentComponent* tree, std::span<uint8_t> d) = 0;
  virtual int32_t PublicToSettings(std::span<const uint8_t> d, MPersistentComponent* tree) = 0;
  std::u16string DeviceName() const;
  // Bounded to the 32 bytes of the field.
  std::string PrivateDriverName() const;
  int32_t IsCompatible(std::span<const uint8_t> d) const;

  std::span<uint8_t> Buffer() { return buffer_; }
  std::span<const uint8_t> Buffer() const { return buffer_; }
  MPersistentComponent* Settings() const { return settings_; }
  static constexpr size_t TotalSize() { return DevmodeLayout::kTotalSize; }
  static constexpr size_t PublicSize() { return DevmodeLayout::kPublicSize; }
  static constexpr size_t PrivateHeaderSize() { return DevmodeLayout::kHeaderSize; }
  static constexpr size_t PrivateDataSize() { return DevmodeLayout::kPrivateDataSize; }
  size_t BufferSize() const { return buffer_.size(); }
  bool IsFromPrinter() const { return fromPrinter_; }
  // Values of 323 and 324 in the settings; 0 when missing.
  int16_t ResolutionX() const;
  int16_t ResolutionY() const;

  // The compressed length written into d's blob (with the length field), 0 on
  // failure with d untouched.
  uint16_t WriteBlob(std::span<uint8_t> d, const MPersistentComponent* tree);
  // A new tree from d's blob, or null.
  MPersistentComponent* ReadBlob(std::span<const uint8_t> d, int32_t flags);
  // 220 public bytes out and in; 0 when the buffer given is smaller.
  int32_t CopyPublicOut(std::span<uint8_t> d) const;
  int32_t CopyPublicIn(std::span<const uint8_t> d);

  uint32_t ApplicationFlags() const;
  void SetApplicationFlags(uint32_t flags);
  int16_t TimeBias() const;
  void SetTimeBias(int16_t minutes);
  uint16_t BlobLength() const;

 protected:
  int16_t Kind();
  void ReplaceSettings(MPersistentComponent* tree);
  // d's blob in the older forms (object stream, zlib then LZW), brought into
  // the model's shape with the moved n-up values; null when none reads.
  MPersistentComponent* ReadOlderForm(std::span<const uint8_t> d);
  // Attributes that carry raw printer commands take the model's defaults.
  void DropPrinterCommands(MPersistentComponent* tree) const;

  const GDevmodeContext* context_;
  std::vector<uint8_t> buffer_;
  bool fromPrinter_ = false;
  int16_t kind_ = -1;
  GCompactCodec codec_;
  MPersistentComponent* settings_ = nullptr;
};

// Copies n-up values that moved from group 362 to group 329; answers `fresh`.
MPersistentComponent* MigrateIds(MPersistentComponent* old, MPersistentComponent* fresh);
