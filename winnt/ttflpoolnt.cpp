#include "winnt/ttflpoolnt.h"

#include <new>

#include "core/osfactry.h"
#include "platform/engine/engobj.h"
#include "winnt/ttffilent.h"

namespace {
constexpr const char* kPoolSource = ".\\winnt\\ttflplnt";
constexpr int32_t kAcquireLine = 225;
constexpr int32_t kReleaseLine = 257;
}  // namespace

GTTFontKeyNT::GTTFontKeyNT(GTTFontFileImp* reader, FONTOBJ* font) : GTTFontPoolEntry(reader) {
  if (const IFIMETRICS* metrics = FONTOBJ_pifi(font)) {
    familyName_ = metrics->familyName;
    italic_ = metrics->fsSelection & 1u;
    weight_ = metrics->usWinWeight;
  }
  file_ = font != nullptr ? font->iFile : 0;
}

bool GTTFontKeyNT::Matches(FONTOBJ* font) const {
  const IFIMETRICS* metrics = FONTOBJ_pifi(font);
  if (metrics == nullptr) return false;
  return font->iFile == file_ && metrics->familyName == familyName_ && (metrics->fsSelection & 1u) == italic_ &&
         metrics->usWinWeight == weight_;
}

GTTFontPool* GTTFontPoolNT::CreateInstance() {
  if (GTTFontPool* pool = GTTFontPool::Instance()) return pool;
  return new (std::nothrow) GTTFontPoolNT;
}

GTTFontFile* GTTFontPoolNT::FindOrCreate(void* engineFont) {
  auto* font = static_cast<FONTOBJ*>(engineFont);
  GLockHolder hold(PoolLock(), kPoolSource, kAcquireLine, kReleaseLine);
  for (const auto& entry : Entries()) {
    if (static_cast<const GTTFontKeyNT*>(entry.get())->Matches(font)) return CreateHandle(entry->Reader());
  }
  // Out of memory is not "no such font": a null answer would print the text
  // another way and call the job good.
  auto* reader = new GTTFontFileNT(NextNumber());
  try {
    Entries().push_back(std::make_unique<GTTFontKeyNT>(reader, font));
  } catch (...) {
    delete reader;  // nothing refers to it yet
    throw;
  }
  // Without a handle nothing would ever release the new reader: its entry
  // goes with it.
  GTTFontFile* handle = nullptr;
  try {
    handle = CreateHandle(reader);
  } catch (...) {
    Entries().pop_back();
    delete reader;
    throw;
  }
  if (handle == nullptr) {
    Entries().pop_back();
    delete reader;
  }
  return handle;
}
