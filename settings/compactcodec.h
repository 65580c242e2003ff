// Compact tagged form of settings trees.
//
// Settings must fit in tight places (the DEVMODE's 902-byte blob, 248-byte
// pool chunks), so trees are written as one-byte-tagged records instead of the
// general object stream, and read back against a schema of the model's
// defaults: unknown nodes are dropped, missing ones filled in. Mode 0 (DEVMODE)
// writes 16-bit versions and ids, mode 1 (pools) 32-bit ones.
//
// The input is outside data: every length is checked against the bytes left,
// an unknown composite is skipped by its own length (its siblings survive), and
// only an unknown tag, whose length cannot be known, ends its parent. Schemas
// are kept per model, keyed by the context's schema key and generation, so one
// codec can serve printers of different models.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/component.h"

class GCompactCodec;
class RWvistream;
class RWvostream;

// What the codec needs of a driver context to build its schema.
class GCompactSchemaSource {
 public:
  virtual ~GCompactSchemaSource();
  // Identifies the model (for example its model root); equal keys share a schema.
  virtual const void* SchemaKey() const = 0;
  // Changes whenever the key's model is replaced, so a new model that happens
  // to live at a freed model's address never meets the old schema.
  virtual uint64_t SchemaGeneration() const { return 0; }
  // A new default settings tree (group 360), owned by the caller; null when none.
  virtual MPersistentComponent* NewDefaultSettings() const = 0;
  // A node of the device configuration (not owned); null when missing.
  virtual MPersistentComponent* FindConfigurationNode(int32_t id) const = 0;
  // A codec that keeps this context's schemas for the codecs that serve it
  // (each DEVMODE object has its own); null when none.
  virtual GCompactCodec* SchemaCache() const { return nullptr; }
};

class GCompactCodec {
 public:
  static constexpr uint8_t kSignatureByte = 0x73;
  static constexpr size_t kSignatureLength = 20;
  // Largest composite length field; bigger composites fail the save.
  static constexpr uint32_t kMaxCompositeLength = 0xFFFF;
  // Schemas kept at once (the oldest goes first).
  static constexpr size_t kMaxSchemas = 8;

  GCompactCodec();
  ~GCompactCodec();
  // A copy shares the schemas built so far: they are never changed once
  // built, and their reference counts are atomic.
  GCompactCodec(const GCompactCodec& other);
  GCompactCodec& operator=(const GCompactCodec&) = delete;

  // 1 when every node was written, else 0. Whatever is written can be
  // restored: a node without a record form only cuts the rest of its own
  // composite short (0, the tree is written without it), which callers take
  // as the partial success it is. Nothing is written for a bad mode, a null
  // tree, a root that is not a composite or list, or a composite too long for
  // its length field: an empty output means the save failed.
  int32_t Save(const MPersistentComponent* tree, std::vector<uint8_t>* out, int32_t mode);
  int32_t Save(const MPersistentComponent* tree, RWvostream& stream, int32_t mode);
  // The restored tree (owned by the caller, count -1) or null.
  MPersistentComponent* Restore(std::span<const uint8_t> bytes, const GCompactSchemaSource* context,
                                int32_t mode);
  // Reads every remaining byte of the stream.
  MPersistentComponent* Restore(RWvistream& stream, const GCompactSchemaSource* context, int32_t mode);

  int32_t GetShortFields() const { return shortFields_; }
  // The schema for a context, built on first use (not owned).
  MPersistentComponent* SchemaFor(const GCompactSchemaSource* context);

 private:
  int32_t shortFields_ = 1;
  using SchemaId = std::pair<const void*, uint64_t>;
  std::vector<std::pair<SchemaId, GCountedPtr>> schemas_;
};
