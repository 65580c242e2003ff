// The 1172-byte DEVMODE: a 220-byte public part and 952 private bytes whose
// 46-byte header is followed by the compressed settings tree (at most 902
// bytes).
//
// Incoming DEVMODEs come from any application: their sizes, the private
// header and the blob length are checked against the bytes supplied before
// anything is read, and an object-stream blob may create settings classes
// only; any failure reads as "no blob". The blob is compressed into scratch
// space and committed together with its length only when it fits, so a
// failed store never leaves a broken blob behind a valid length.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/compactcodec.h"
#include "settings/devmodecontext.h"

class MPersistentComponent;

namespace DevmodeLayout {
inline constexpr size_t kTotalSize = 1172;
inline constexpr size_t kPublicSize = 220;
inline constexpr size_t kPrivateSize = 952;
inline constexpr size_t kHeaderSize = 46;
inline constexpr size_t kBlobCapacity = 902;
inline constexpr uint16_t kSpecVersion = 0x401;
inline constexpr uint16_t kDriverVersion = 24;
inline constexpr uint16_t kFormatMark = 4;
inline constexpr uint16_t kRevision = 50;
inline constexpr size_t kSerialisedLimit = 4096;
// Offsets from the start of the DEVMODE.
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
}  // namespace DevmodeLayout

// ReadBlob flags.
inline constexpr int32_t kBlobObjectStream = 1;

class GDevmode {
 public:
  explicit GDevmode(const GDevmodeContext* context);
  virtual ~GDevmode();
  GDevmode(const GDevmode&) = delete;
  GDevmode& operator=(const GDevmode&) = delete;

  // Copies the driver name (low bytes, at most 32, no terminator) and the
  // printer name (at most 31 characters and a terminator); answers 1.
  int32_t SetContext();
  std::u16string DeviceName() const;
  // Bounded to the 32 bytes of the field.
  std::string PrivateDriverName() const;

  std::span<uint8_t> Buffer() { return buffer_; }
  std::span<const uint8_t> Buffer() const { return buffer_; }
  MPersistentComponent* Settings() const { return settings_; }

  uint32_t ApplicationFlags() const;
  void SetApplicationFlags(uint32_t flags);
  int16_t TimeBias() const;
  void SetTimeBias(int16_t minutes);
  uint16_t BlobLength() const;

  // The checks of an incoming DEVMODE held in `d` (all its bytes).
  int32_t IsCompatible(std::span<const uint8_t> d) const;
  int32_t IsValidPrivate(std::span<const uint8_t> d) const;
  // A new tree from d's blob, or null.
  MPersistentComponent* ReadBlob(std::span<const uint8_t> d, int32_t flags);
  // The compressed length written into d's blob (with the length field), 0 on
  // failure with d untouched.
  uint16_t WriteBlob(std::span<uint8_t> d, const MPersistentComponent* tree);
  int32_t StoreSettings(const MPersistentComponent* tree);
  int32_t MergeFrom(std::span<const uint8_t> d);
  // Answers the bytes written (220 or 1172), 0 when `out` is too small.
  size_t CopyOut(std::span<uint8_t> out) const;

  // Mapping between the tree and the public fields; the base maps nothing.
  virtual int32_t SettingsToPublic(MPersistentComponent* tree, std::span<uint8_t> d);
  virtual int32_t PublicToSettings(std::span<const uint8_t> d, MPersistentComponent* tree);

 protected:
  int16_t Kind();
  void ReplaceSettings(MPersistentComponent* tree);
  MPersistentComponent* ReadOlderForm(std::span<const uint8_t> d);

  const GDevmodeContext* context_;
  std::vector<uint8_t> buffer_;
  int16_t kind_ = -1;
  GCompactCodec codec_;
  MPersistentComponent* settings_ = nullptr;
};

// Copies n-up values that moved from group 362 to group 329; answers `fresh`.
MPersistentComponent* MigrateIds(MPersistentComponent* old, MPersistentComponent* fresh);
