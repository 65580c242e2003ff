// The kernel's TrueType font pool: one shared reader per face the engine
// shows, so every engine font of a face (any size or rotation) reads through
// one set of caches. A face is its family name, italic bit and weight, and
// the identity of the font file it came from: two files that share a family
// name (say two versions of a font) never share a reader.
#pragma once

#include <cstdint>
#include <string>

#include "fonts/ttflpool.h"

struct FONTOBJ;

class GTTFontKeyNT : public GTTFontPoolEntry {
 public:
  GTTFontKeyNT(GTTFontFileImp* reader, FONTOBJ* font);
  bool Matches(FONTOBJ* font) const;

  const std::u16string& FamilyName() const { return familyName_; }
  uint32_t Italic() const { return italic_; }
  uint16_t Weight() const { return weight_; }

 private:
  std::u16string familyName_;
  uint32_t italic_ = 0;
  uint16_t weight_ = 0;
  uintptr_t file_ = 0;  // the engine's font file identity
};

class GTTFontPoolNT : public GTTFontPool {
 public:
  // Makes the process's pool unless one exists; answers the pool.
  static GTTFontPool* CreateInstance();

  GTTFontFile* FindOrCreate(void* engineFont) override;
  static bool Matches(const GTTFontKeyNT& key, FONTOBJ* font) { return key.Matches(font); }
};
