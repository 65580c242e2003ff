// DEVMODE buffer: see the note in the header.
#include "settings/devmodebuffer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/childvector.h"
#include "core/component.h"
#include "core/composite.h"
#include "core/lzwcodec.h"
#include "core/zlibcodec.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/classlib/rwpstream.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/settingsclasses.h"
#include "settings/valueattribute.h"

using namespace DevmodeLayout;

namespace DevmodeLayout {

void PutName(std::span<uint8_t> b, size_t at, const std::u16string& name) {
  for (size_t i = 0; i < kNameCharacters; ++i) {
    const char16_t c = i + 1 < kNameCharacters && i < name.size() ? name[i] : 0;
    PutU16(b, at + i * 2, static_cast<uint16_t>(c));
  }
}

std::vector<MPersistentComponent*> ChildNodes(MPersistentComponent* node) {
  std::vector<MPersistentComponent*> out;
  // Read in place, in one block.
  if (const GChildVector* list = PlainChildren(node)) {
    const GChildRange children = list->Items();
    out.reserve(children.size());
    for (const GCountedPtr& child : children)
      if (child.Get() != nullptr) out.push_back(child.Get());
    return out;
  }
  std::unique_ptr<MComponentIterator> it(node != nullptr ? node->CreateIterator() : nullptr);
  while (it != nullptr && it->Advance())
    if (it->Current() != nullptr) out.push_back(it->Current());
  return out;
}

std::span<const uint8_t> PrivatePart(std::span<const uint8_t> d) {
  if (d.size() < kDriverExtraOffset + 2) return {};
  const size_t size = GetU16(d, kSizeOffset);
  const size_t extra = GetU16(d, kDriverExtraOffset);
  if (size < kDriverExtraOffset + 2 || extra < kPrivateSize || size + extra > d.size()) return {};
  return d.subspan(size, kPrivateSize);
}

}  // namespace DevmodeLayout

namespace {

// Private offsets relative to the start of the private part.
constexpr size_t P(size_t offset) { return offset - kPublicSize; }

void DisposeTree(MPersistentComponent* tree) {
  if (tree != nullptr) DeleteIfUnreferenced(tree);
}

// The job settings tree is group 360.
constexpr int32_t kJobSettingsRoot = 360;

// Raw PJL (240), PJL header and trailer lines (985), raw PCL XL (986) and
// dated template segments (596).
constexpr int32_t kPrinterCommandIds[] = {240, 985, 986, 596};

bool IsPrinterCommand(int32_t id) {
  return std::find(std::begin(kPrinterCommandIds), std::end(kPrinterCommandIds), id) != std::end(kPrinterCommandIds);
}

// Whether FindById finds any printer command id under `node` (asked of a node
// whose search the walk below cannot follow).
bool AnsweredByItsSearch(MPersistentComponent* node) {
  return std::any_of(std::begin(kPrinterCommandIds), std::end(kPrinterCommandIds),
                     [node](int32_t id) { return node->FindById(id) != nullptr; });
}

// The same for a node whose search runs through `children`, in FindById's
// order: one walk instead of one whole walk per id for the usual tree that
// holds none.
bool ChildrenHoldPrinterCommand(const GChildVector& children) {
  for (size_t i = 0; i < children.Size(); ++i) {
    MPersistentComponent* child = children.At(i);
    if (IsPrinterCommand(child->GetId())) return true;
    const GChildVector* below = nullptr;
    const GIdSearch search = child->IdSearch(&below);
    if (search == GIdSearch::kSelf) continue;
    if (search == GIdSearch::kChildren && below != nullptr ? ChildrenHoldPrinterCommand(*below)
                                                           : AnsweredByItsSearch(child))
      return true;
  }
  return false;
}

bool HoldsPrinterCommand(MPersistentComponent* tree) {
  const GChildVector* children = nullptr;
  if (tree->IdSearch(&children) == GIdSearch::kChildren && children != nullptr)
    return ChildrenHoldPrinterCommand(*children);
  return AnsweredByItsSearch(tree);
}

void ScrubChildren(MPersistentComponent* node, MPersistentComponent* defaults) {
  // The list is copied first: replacing and removing change it.
  for (MPersistentComponent* child : ChildNodes(node)) {
    if (IsPrinterCommand(child->GetId())) {
      MPersistentComponent* model = defaults != nullptr ? defaults->FindById(child->GetId()) : nullptr;
      if (model != nullptr) {
        node->Replace(child, model);
      } else if (MPersistentComponent* removed = node->Remove(child)) {
        DisposeTree(removed);
      }
    } else {
      ScrubChildren(child, defaults);
    }
  }
}

bool IsJobSettingsRoot(const MPersistentComponent* tree) {
  return tree->isA() == kAttributeCompositeClassId && tree->GetId() == kJobSettingsRoot;
}

}  // namespace

GDevmodeBuffer::GDevmodeBuffer(const GDevmodeContext* context) : context_(context), buffer_(kTotalSize, 0) {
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

GDevmodeBuffer::GDevmodeBuffer(const GDevmodeBuffer& other)
    : context_(other.context_),
      buffer_(other.buffer_),
      fromPrinter_(other.fromPrinter_),
      kind_(other.kind_),
      codec_(other.codec_) {
  if (other.settings_ != nullptr) settings_ = other.settings_->DeepCopy();
}

GDevmodeBuffer::~GDevmodeBuffer() { DisposeTree(settings_); }

int32_t GDevmodeBuffer::SetContext() {
  if (context_ == nullptr) return 1;
  const std::u16string driver = context_->DriverName();
  for (size_t i = 0; i < kDriverNameLength; ++i)
    buffer_[kDriverNameOffset + i] = i < driver.size() ? static_cast<uint8_t>(driver[i]) : 0;
  return 1;
}

std::u16string GDevmodeBuffer::DeviceName() const {
  std::u16string name;
  for (size_t i = 0; i < kNameCharacters; ++i) {
    const char16_t c = static_cast<char16_t>(GetU16(buffer_, kDeviceNameOffset + i * 2));
    if (c == 0) break;
    name.push_back(c);
  }
  return name;
}

std::string GDevmodeBuffer::PrivateDriverName() const {
  const char* p = reinterpret_cast<const char*>(buffer_.data() + kDriverNameOffset);
  return std::string(p, strnlen(p, kDriverNameLength));
}

uint32_t GDevmodeBuffer::ApplicationFlags() const { return GetU32(buffer_, kFlagsOffset); }
void GDevmodeBuffer::SetApplicationFlags(uint32_t flags) { PutU32(buffer_, kFlagsOffset, flags); }
int16_t GDevmodeBuffer::TimeBias() const { return static_cast<int16_t>(GetU16(buffer_, kBiasOffset)); }
void GDevmodeBuffer::SetTimeBias(int16_t minutes) { PutU16(buffer_, kBiasOffset, static_cast<uint16_t>(minutes)); }
uint16_t GDevmodeBuffer::BlobLength() const { return GetU16(buffer_, kBlobLengthOffset); }
int16_t GDevmodeBuffer::ResolutionX() const { return FindValueOr(settings_, AttributeId::ResolutionX, 0); }
int16_t GDevmodeBuffer::ResolutionY() const { return FindValueOr(settings_, AttributeId::ResolutionY, 0); }

int16_t GDevmodeBuffer::Kind() {
  if (kind_ < 0) kind_ = context_ != nullptr ? context_->SerialisationKind() : 0;
  return kind_;
}

int32_t GDevmodeBuffer::IsCompatible(std::span<const uint8_t> d) const {
  std::span<const uint8_t> p = PrivatePart(d);
  if (p.empty()) return 0;
  // Equal up to the first NUL or 31 bytes: every copy handed out ends the
  // field with a NUL, so a name of 32 characters or more comes back cut to
  // 31 and must still name this driver, or its settings would be dropped.
  const char* a = reinterpret_cast<const char*>(p.data() + P(kDriverNameOffset));
  const char* b = reinterpret_cast<const char*>(buffer_.data() + kDriverNameOffset);
  if (std::strncmp(a, b, kDriverNameLength - 1) != 0) return 0;
  // A compact blob survives layout differences that an object stream does not.
  if (const_cast<GDevmodeBuffer*>(this)->Kind() != 1) {
    for (size_t at : {kTotalSizeOffset, kHeaderSizeOffset, kFormatMarkOffset, kRevisionOffset, kBlobCapacityOffset})
      if (GetU16(p, P(at)) != GetU16(buffer_, at)) return 0;
  }
  return 1;
}

void GDevmodeBuffer::DropPrinterCommands(MPersistentComponent* tree) const {
  if (!HoldsPrinterCommand(tree)) return;
  MPersistentComponent* defaults = context_ != nullptr ? context_->NewDefaultSettings() : nullptr;
  ScrubChildren(tree, defaults);
  DisposeTree(defaults);
}

MPersistentComponent* GDevmodeBuffer::ReadBlob(std::span<const uint8_t> d, int32_t flags) {
  // d's own blob is tested, and never read past its 902 bytes.
  std::span<const uint8_t> p = PrivatePart(d);
  if (p.empty() || GetU16(p, P(kBlobCapacityOffset)) == 0) return nullptr;
  const size_t length = GetU16(p, P(kBlobLengthOffset));
  if (length == 0 || length > kBlobCapacity || p[P(kBlobOffset)] == 0) return nullptr;
  const std::span<const uint8_t> blob = p.subspan(P(kBlobOffset), length);
  std::vector<uint8_t> bytes;
  if ((flags & kBlobLzw) != 0) {
    bytes.assign(kSerialisedLimit, 0);
    RWBufferSink sink(bytes.data(), bytes.size());
    GBitInputStream input(blob);
    GLzwCodec lzw;
    if (lzw.Decode(input, sink) != 1) return nullptr;
    bytes.resize(static_cast<size_t>(sink.Position()));
  } else {
    if (GZlibCodec().Decompress(blob, &bytes) == 0 || bytes.size() > kSerialisedLimit) return nullptr;
  }
  MPersistentComponent* tree = nullptr;
  if (Kind() == 1 && (flags & kBlobObjectStream) == 0) {
    tree = codec_.Restore(bytes, context_, 0);
  } else {
    RWMemorySource source(bytes);
    RWpistream stream(source);
    stream.SetClassFilter(SettingsClassFilter());
    tree = RWReadObjectAs<MPersistentComponent>(stream);
    if (stream.fail() && tree != nullptr) {
      DisposeTree(tree);
      tree = nullptr;
    }
  }
  // Only the job settings root stands for the job: a leaf or another group
  // taken as the root would replace the job's settings with a fragment.
  if (tree != nullptr && !IsJobSettingsRoot(tree)) {
    DisposeTree(tree);
    return nullptr;
  }
  if (tree != nullptr) DropPrinterCommands(tree);
  return tree;
}

uint16_t GDevmodeBuffer::WriteBlob(std::span<uint8_t> d, const MPersistentComponent* tree) {
  if (tree == nullptr || d.size() < kTotalSize) return 0;
  std::vector<uint8_t> serialised;
  if (Kind() == 1) {
    // A node without a compact form only shortens its group; the blob is
    // still written. Nothing written means a failed save.
    codec_.Save(tree, &serialised, 0);
    if (serialised.empty()) return 0;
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

void GDevmodeBuffer::ReplaceSettings(MPersistentComponent* tree) {
  if (tree == settings_) return;
  DisposeTree(settings_);
  settings_ = tree;
}

int32_t GDevmodeBuffer::StoreSettings(const MPersistentComponent* tree) {
  if (tree != nullptr) ReplaceSettings(tree->DeepCopy());
  if (settings_ == nullptr) return 0;
  // A failed store leaves public and private parts as they were, in step.
  const std::vector<uint8_t> previous(buffer_.begin(), buffer_.begin() + kPublicSize);
  const int32_t mapped = SettingsToPublic(settings_, buffer_);
  if (mapped != 1) {
    std::copy(previous.begin(), previous.end(), buffer_.begin());
    return mapped;
  }
  if (WriteBlob(buffer_, settings_) == 0) {
    std::copy(previous.begin(), previous.end(), buffer_.begin());
    return 0;
  }
  PutU16(buffer_, kFormatMarkOffset, kFormatMark);
  PutU16(buffer_, kRevisionOffset, kRevision);
  return 1;
}

MPersistentComponent* GDevmodeBuffer::ReadOlderForm(std::span<const uint8_t> d) {
  MPersistentComponent* older = ReadBlob(d, kBlobObjectStream);
  if (older == nullptr) older = ReadBlob(d, kBlobObjectStream | kBlobLzw);
  if (older == nullptr) return nullptr;
  // Bring the old tree into the model's shape, keeping moved values.
  // Nodes without a compact form (colour controls) only shorten their group;
  // the restore fills them from the defaults.
  std::vector<uint8_t> bytes;
  MPersistentComponent* fresh = nullptr;
  codec_.Save(older, &bytes, 0);
  if (!bytes.empty() && bytes.size() <= kSerialisedLimit) fresh = codec_.Restore(bytes, context_, 0);
  if (fresh != nullptr) MigrateIds(older, fresh);
  DisposeTree(older);
  return fresh;
}

int32_t GDevmodeBuffer::MergeFrom(std::span<const uint8_t> d) {
  if (d.size() < kDriverExtraOffset + 2) return 0;
  MPersistentComponent* tree = nullptr;
  if (IsCompatible(d) != 0) {
    std::span<const uint8_t> p = PrivatePart(d);
    SetApplicationFlags(GetU32(p, P(kFlagsOffset)));
    SetTimeBias(static_cast<int16_t>(GetU16(p, P(kBiasOffset))));
    tree = ReadBlob(d, 0);
    // The incoming DEVMODE's blob in the older forms, not our own.
    if (tree == nullptr) tree = ReadOlderForm(d);
  }
  if (tree != nullptr) {
    try {
      PublicToSettings(d, tree);
    } catch (...) {
      DisposeTree(tree);  // memory ran out before the tree was kept
      throw;
    }
    ReplaceSettings(tree);
  } else if (settings_ != nullptr) {
    PublicToSettings(d, settings_);
  }
  StoreSettings(nullptr);
  return 1;
}

int32_t GDevmodeBuffer::CopyFrom(const GDevmodeBuffer& other) {
  if (other.buffer_.size() < kTotalSize) return 0;
  std::copy_n(other.buffer_.begin(), kTotalSize, buffer_.begin());
  buffer_[kDriverNameOffset + kDriverNameLength - 1] = 0;
  return 1;
}

size_t GDevmodeBuffer::CopyOut(std::span<uint8_t> out) const {
  if (out.size() < kTotalSize) return 0;
  std::copy(buffer_.begin(), buffer_.end(), out.begin());
  out[kDriverNameOffset + kDriverNameLength - 1] = 0;
  return kTotalSize;
}

int32_t GDevmodeBuffer::CopyPublicOut(std::span<uint8_t> d) const {
  if (d.size() < kPublicSize) return 0;
  std::copy_n(buffer_.begin(), kPublicSize, d.begin());
  return 1;
}

int32_t GDevmodeBuffer::CopyPublicIn(std::span<const uint8_t> d) {
  if (d.size() < kPublicSize) return 0;
  std::copy_n(d.begin(), kPublicSize, buffer_.begin());
  // Our own sizes stay: the private part is ours.
  PutU16(buffer_, kSizeOffset, kPublicSize);
  PutU16(buffer_, kDriverExtraOffset, kPrivateSize);
  return 1;
}

MPersistentComponent* MigrateIds(MPersistentComponent* old, MPersistentComponent* fresh) {
  if (old == nullptr || fresh == nullptr) return fresh;
  MPersistentComponent* from = old->FindById(AttributeId::PrintingGroup);
  MPersistentComponent* to = fresh->FindById(AttributeId::NupGroup);
  if (from == nullptr || to == nullptr) return fresh;
  for (int32_t id : {266, 267, 268}) {
    auto* a = dynamic_cast<GValueAttribute*>(from->FindById(id));
    auto* b = dynamic_cast<GValueAttribute*>(to->FindById(id));
    if (a != nullptr && b != nullptr) b->SetValue(a->GetValue());
  }
  return fresh;
}
