// DEVMODE buffer: see the note in the header.
#include "settings/devmode.h"

#include <algorithm>
#include <cstring>

#include "core/component.h"
#include "core/zlibcodec.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/classlib/rwpstream.h"
#include "settings/devmodefields.h"
#include "settings/settingsclasses.h"
#include "settings/valueattribute.h"

using namespace DevmodeLayout;

namespace {

uint16_t GetU16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
void PutU16(std::span<uint8_t> b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t GetU32(std::span<const uint8_t> b, size_t at) { return GetU16(b, at) | (uint32_t{GetU16(b, at + 2)} << 16); }
void PutU32(std::span<uint8_t> b, size_t at, uint32_t v) {
  PutU16(b, at, static_cast<uint16_t>(v));
  PutU16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// The private part of `d` when its sizes describe a full private part inside
// the bytes supplied; the private part starts at dmSize.
std::span<const uint8_t> PrivatePart(std::span<const uint8_t> d) {
  if (d.size() < kSizeOffset + 4) return {};
  const size_t size = GetU16(d, kSizeOffset);
  const size_t extra = GetU16(d, kDriverExtraOffset);
  if (size < kDriverExtraOffset + 2 || extra < kPrivateSize || size + extra > d.size()) return {};
  return d.subspan(size, kPrivateSize);
}

// Private offsets relative to the start of the private part.
constexpr size_t P(size_t offset) { return offset - kPublicSize; }

void Dispose(MPersistentComponent* tree) {
  if (tree != nullptr) DeleteIfUnreferenced(tree);
}

}  // namespace

GDevmode::GDevmode(const GDevmodeContext* context) : context_(context), buffer_(kTotalSize, 0) {
  std::span<uint8_t> b(buffer_);
  PutU16(b, kSpecVersionOffset, kSpecVersion);
  PutU16(b, kDriverVersionOffset, kDriverVersion);
  PutU16(b, kSizeOffset, kPublicSize);
  PutU16(b, kDriverExtraOffset, kPrivateSize);
  PutU16(b, kTotalSizeOffset, kTotalSize);
  PutU16(b, kHeaderSizeOffset, kHeaderSize);
  PutU16(b, kFormatMarkOffset, kFormatMark);
  PutU16(b, kRevisionOffset, kRevision);
  PutU16(b, kBlobCapacityOffset, kBlobCapacity);
}

GDevmode::~GDevmode() { Dispose(settings_); }

int32_t GDevmode::SetContext() {
  if (context_ == nullptr) return 1;
  const std::u16string driver = context_->DriverName();
  for (size_t i = 0; i < kDriverNameLength; ++i)
    buffer_[kDriverNameOffset + i] = i < driver.size() ? static_cast<uint8_t>(driver[i]) : 0;
  const std::u16string printer = context_->PrinterName();
  for (size_t i = 0; i < 32; ++i) {
    const char16_t c = i < 31 && i < printer.size() ? printer[i] : 0;
    PutU16(buffer_, i * 2, static_cast<uint16_t>(c));
  }
  return 1;
}

std::u16string GDevmode::DeviceName() const {
  std::u16string name;
  for (size_t i = 0; i < 32; ++i) {
    const char16_t c = static_cast<char16_t>(GetU16(buffer_, i * 2));
    if (c == 0) break;
    name.push_back(c);
  }
  return name;
}

std::string GDevmode::PrivateDriverName() const {
  const char* p = reinterpret_cast<const char*>(buffer_.data() + kDriverNameOffset);
  return std::string(p, strnlen(p, kDriverNameLength));
}

uint32_t GDevmode::ApplicationFlags() const { return GetU32(buffer_, kFlagsOffset); }
void GDevmode::SetApplicationFlags(uint32_t flags) { PutU32(buffer_, kFlagsOffset, flags); }
int16_t GDevmode::TimeBias() const { return static_cast<int16_t>(GetU16(buffer_, kBiasOffset)); }
void GDevmode::SetTimeBias(int16_t minutes) { PutU16(buffer_, kBiasOffset, static_cast<uint16_t>(minutes)); }
uint16_t GDevmode::BlobLength() const { return GetU16(buffer_, kBlobLengthOffset); }

int16_t GDevmode::Kind() {
  if (kind_ < 0) kind_ = context_ != nullptr ? context_->SerialisationKind() : 0;
  return kind_;
}

int32_t GDevmode::IsCompatible(std::span<const uint8_t> d) const {
  std::span<const uint8_t> p = PrivatePart(d);
  if (p.empty()) return 0;
  if (std::memcmp(p.data() + P(kDriverNameOffset), buffer_.data() + kDriverNameOffset, kDriverNameLength) != 0) {
    // Equal up to the first NUL is enough.
    const char* a = reinterpret_cast<const char*>(p.data() + P(kDriverNameOffset));
    const char* b = reinterpret_cast<const char*>(buffer_.data() + kDriverNameOffset);
    if (std::strncmp(a, b, kDriverNameLength) != 0) return 0;
  }
  const int16_t kind = const_cast<GDevmode*>(this)->Kind();
  if (kind != 1) {
    for (size_t at : {kTotalSizeOffset, kHeaderSizeOffset, kFormatMarkOffset, kRevisionOffset, kBlobCapacityOffset})
      if (GetU16(p, P(at)) != GetU16(buffer_, at)) return 0;
  }
  return 1;
}

int32_t GDevmode::IsValidPrivate(std::span<const uint8_t> d) const {
  if (d.size() < kTotalSize) return 0;
  return GetU16(d, kSpecVersionOffset) == kSpecVersion && GetU16(d, kSizeOffset) == kPublicSize &&
         GetU16(d, kDriverExtraOffset) == kPrivateSize && GetU16(d, kTotalSizeOffset) == kTotalSize &&
         GetU16(d, kHeaderSizeOffset) == kHeaderSize && GetU16(d, kFormatMarkOffset) == kFormatMark &&
         GetU16(d, kBlobCapacityOffset) == kBlobCapacity;
}

MPersistentComponent* GDevmode::ReadBlob(std::span<const uint8_t> d, int32_t flags) {
  std::span<const uint8_t> p = PrivatePart(d);
  if (p.empty()) return nullptr;
  const size_t length = GetU16(p, P(kBlobLengthOffset));
  // d's own blob is tested, and never read past its 902 bytes.
  if (length == 0 || length > kBlobCapacity || p[P(kBlobOffset)] == 0) return nullptr;
  std::vector<uint8_t> bytes;
  if (GZlibCodec().Decompress(p.subspan(P(kBlobOffset), length), &bytes) == 0) return nullptr;
  if (bytes.size() > kSerialisedLimit) return nullptr;
  if (Kind() == 1 && (flags & kBlobObjectStream) == 0) return codec_.Restore(bytes, context_, 0);
  RWMemorySource source(bytes);
  RWpistream stream(source);
  stream.SetClassFilter(SettingsClassFilter());
  RWCollectable* object = RWReadObject(stream);
  auto* tree = dynamic_cast<MPersistentComponent*>(object);
  if (stream.fail() || tree == nullptr) {
    if (tree != nullptr) Dispose(tree);
    else delete object;
    return nullptr;
  }
  return tree;
}

uint16_t GDevmode::WriteBlob(std::span<uint8_t> d, const MPersistentComponent* tree) {
  if (tree == nullptr || d.size() < kTotalSize) return 0;
  std::vector<uint8_t> serialised;
  if (Kind() == 1) {
    if (codec_.Save(tree, &serialised, 0) == 0) return 0;
  } else {
    RWVectorSink sink;
    RWpostream stream(sink);
    RWWriteObject(stream, tree);
    if (stream.fail()) return 0;
    serialised = sink.Take();
  }
  if (serialised.size() > kSerialisedLimit) return 0;
  // Scratch first: the blob and its length change together or not at all.
  uint8_t scratch[kBlobCapacity];
  size_t written = 0;
  if (GZlibCodec().Compress(serialised, scratch, &written) == 0 || written == 0 || written > kBlobCapacity) return 0;
  std::copy_n(scratch, written, d.begin() + kBlobOffset);
  std::fill(d.begin() + kBlobOffset + written, d.begin() + kBlobOffset + kBlobCapacity, 0);
  PutU16(d, kBlobLengthOffset, static_cast<uint16_t>(written));
  return static_cast<uint16_t>(written);
}

void GDevmode::ReplaceSettings(MPersistentComponent* tree) {
  if (tree == settings_) return;
  Dispose(settings_);
  settings_ = tree;
}

int32_t GDevmode::StoreSettings(const MPersistentComponent* tree) {
  if (tree != nullptr) ReplaceSettings(tree->DeepCopy());
  if (settings_ == nullptr) return 0;
  // A failed store leaves public and private parts as they were, in step.
  const std::vector<uint8_t> previous(buffer_.begin(), buffer_.begin() + kPublicSize);
  const int32_t mapped = SettingsToPublic(settings_, buffer_);
  if (mapped != 1) return mapped;
  if (WriteBlob(buffer_, settings_) == 0) {
    std::copy(previous.begin(), previous.end(), buffer_.begin());
    return 0;
  }
  PutU16(buffer_, kFormatMarkOffset, kFormatMark);
  PutU16(buffer_, kRevisionOffset, kRevision);
  return 1;
}

MPersistentComponent* GDevmode::ReadOlderForm(std::span<const uint8_t> d) {
  MPersistentComponent* older = ReadBlob(d, kBlobObjectStream);
  if (older == nullptr) return nullptr;
  // Bring the old tree into the model's shape, keeping moved values.
  std::vector<uint8_t> bytes;
  codec_.Save(older, &bytes, 0);
  MPersistentComponent* fresh = codec_.Restore(bytes, context_, 0);
  if (fresh != nullptr) MigrateIds(older, fresh);
  Dispose(older);
  return fresh;
}

int32_t GDevmode::MergeFrom(std::span<const uint8_t> d) {
  if (d.size() < kSizeOffset + 4) return 0;
  MPersistentComponent* tree = nullptr;
  if (IsCompatible(d) != 0) {
    std::span<const uint8_t> p = PrivatePart(d);
    SetApplicationFlags(GetU32(p, P(kFlagsOffset)));
    SetTimeBias(static_cast<int16_t>(GetU16(p, P(kBiasOffset))));
    tree = ReadBlob(d, 0);
    if (tree == nullptr) tree = ReadOlderForm(d);
  }
  if (tree != nullptr) {
    PublicToSettings(d, tree);
    ReplaceSettings(tree);
  } else if (settings_ != nullptr) {
    PublicToSettings(d, settings_);
  }
  StoreSettings(nullptr);
  return 1;
}

size_t GDevmode::CopyOut(std::span<uint8_t> out) const {
  if (context_ != nullptr && (context_->ApplicationFlags() & 0x40100) != 0) {
    if (out.size() < kPublicSize) return 0;
    std::copy_n(buffer_.begin(), kPublicSize, out.begin());
    PutU16(out, kSizeOffset, kPublicSize);
    PutU16(out, kDriverExtraOffset, 0);
    return kPublicSize;
  }
  if (out.size() < kTotalSize) return 0;
  std::copy(buffer_.begin(), buffer_.end(), out.begin());
  out[kDriverNameOffset + kDriverNameLength - 1] = 0;
  return kTotalSize;
}

int32_t GDevmode::SettingsToPublic(MPersistentComponent* tree, std::span<uint8_t> d) {
  return context_ != nullptr ? DevmodeFields::SettingsToPublic(*context_, tree, d) : 1;
}
int32_t GDevmode::PublicToSettings(std::span<const uint8_t> d, MPersistentComponent* tree) {
  return context_ != nullptr ? DevmodeFields::PublicToSettings(*context_, d, tree) : 1;
}

MPersistentComponent* MigrateIds(MPersistentComponent* old, MPersistentComponent* fresh) {
  if (old == nullptr || fresh == nullptr) return fresh;
  MPersistentComponent* from = old->FindById(362);
  MPersistentComponent* to = fresh->FindById(329);
  if (from == nullptr || to == nullptr) return fresh;
  for (int32_t id : {266, 267, 268}) {
    auto* a = dynamic_cast<GValueAttribute*>(from->FindById(id));
    auto* b = dynamic_cast<GValueAttribute*>(to->FindById(id));
    if (a != nullptr && b != nullptr) b->SetValue(a->GetValue());
  }
  return fresh;
}
