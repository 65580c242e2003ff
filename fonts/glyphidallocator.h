// GGlyphIdAllocator: maps the 16-bit character codes of downloaded fonts to
// the ids under which their glyphs go to the printer.
//
// Codes 0-255, 0x2000-0x20FF and 0xFF00-0xFFFF pass through unchanged; every
// other code gets the next free id on first use, kept in a two-level table of
// 256-entry pages allocated on demand (codes 0x0100-0xFEFF). Each generator
// derives its own allocator and moves the next id on in OnNewId.
//
// Ids never wrap: when the next id would be 0 or fall into a pass-through
// range, Map answers kNoId and the allocator reports itself exhausted until
// Clear, so no two codes ever share an id. The generator then starts the
// font afresh (Clear and download again).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

class GGlyphIdAllocator {
 public:
  static constexpr uint16_t kFirstId = 256;
  static constexpr uint16_t kNoId = 0;

  GGlyphIdAllocator() = default;
  virtual ~GGlyphIdAllocator();
  GGlyphIdAllocator(const GGlyphIdAllocator&) = delete;
  GGlyphIdAllocator& operator=(const GGlyphIdAllocator&) = delete;

  // The id of a code; kNoId when a new id is needed and none is left. Codes
  // 0-255 are their own ids in every allocator (derived ones included).
  virtual uint16_t Map(uint16_t code);
  // Map, answering codes 0-255 without the call: text runs are mostly such codes.
  uint16_t MapCode(uint16_t code) { return code <= 0xFF ? code : Map(code); }
  // Forgets every assignment and starts again at kFirstId.
  virtual void Clear();
  // Moves the next id on after an assignment.
  virtual void OnNewId() = 0;

  static bool IsPassThrough(uint16_t code);
  bool IsExhausted() const { return exhausted_; }
  uint16_t NextId() const { return nextId_; }

 protected:
  void SetNextId(uint16_t id) { nextId_ = id; }

 private:
  using Page = std::array<uint16_t, 256>;
  std::unique_ptr<std::array<std::unique_ptr<Page>, 255>> pages_;
  uint16_t nextId_ = kFirstId;
  bool exhausted_ = false;
};
