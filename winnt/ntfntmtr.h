// Device font lists and the process-wide font-state registry.
//
// Each device keeps the font objects that text output made for the engine
// fonts of its job (up to 20 per engine font, one per text mode), so an engine
// font is not turned into a font object on every text call. The engine
// announces the end of an engine font without naming a device, so the
// registry remembers which device holds which font objects and makes each
// such device drop them.
//
// Locking: the registry has one lock; each list has its own, because the
// registry's removal reaches a device's list from any engine thread while the
// device may be inside a text call. The only nesting is registry lock, then
// list lock: a list never calls the registry while it holds its own lock.
// Font objects are released outside the list lock.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/engine/engmem.h"

class GLock;

inline constexpr int32_t kFontsPerEngineFont = 20;
inline constexpr int32_t kFontBuckets = 64;

// The font key of an engine font: its unique number shifted left by 5 bits.
constexpr uint32_t FontKeyOf(uint32_t engineFontUnique) { return engineFontUnique << 5; }
// The bucket of a key in the font and state maps.
constexpr int32_t FontBucketOf(uint32_t key) { return static_cast<int32_t>((key >> 3) % kFontBuckets); }

// What a font list needs of a font object.
class GDeviceFontObject {
 public:
  virtual ~GDeviceFontObject();
  virtual void SetFontNumber(uint16_t number) = 0;
  virtual void SetEngineFont(const void* engineFont) = 0;
};

// A counted handle on a font object; the object goes with its last handle.
using GDeviceFontHandle = std::shared_ptr<GDeviceFontObject>;

// The device behind a font list: the registry asks it to drop the object it
// holds under a font key and index (it removes font key + index from its list
// with RemoveStored).
class GFontListOwner {
 public:
  virtual ~GFontListOwner();
  virtual void RemoveFont(uint32_t fontKey, int32_t index) = 0;
};

// A keyed store of counted font objects with a font-number counter.
class GFontRegistry {
 public:
  explicit GFontRegistry(GFontListOwner* owner);
  virtual ~GFontRegistry();
  GFontRegistry(const GFontRegistry&) = delete;
  GFontRegistry& operator=(const GFontRegistry&) = delete;

  GFontListOwner* Owner() const { return owner_; }
  uint16_t NextFontNumber() const { return fontNumber_; }
  void AdvanceFontNumber() { ++fontNumber_; }
  void ResetFontNumber() { fontNumber_ = 1; }
  int32_t Count() const;

 protected:
  struct Entry {
    uint32_t key;
    GDeviceFontHandle font;
  };

  // Each under the list lock. Store answers the object it replaced.
  GDeviceFontHandle Store(uint32_t key, GDeviceFontHandle font);
  GDeviceFontHandle Find(uint32_t key) const;
  GDeviceFontHandle Extract(uint32_t key);
  // Drops every entry; the objects are released outside the list lock.
  void ReleaseAll() noexcept;

 private:
  std::vector<Entry> buckets_[kFontBuckets];
  GFontListOwner* owner_;
  uint16_t fontNumber_ = 1;
  HSEMAPHORE lock_;
};

// The font list of one device.
class GFontListNT : public GFontRegistry {
 public:
  explicit GFontListNT(GFontListOwner* owner);
  ~GFontListNT() override;

  void Add(uint32_t fontKey, GDeviceFontHandle font, int32_t index);
  GDeviceFontHandle Get(uint32_t fontKey, int32_t index) const;
  int32_t Contains(uint32_t fontKey, int32_t index) const;
  int32_t Remove(uint32_t fontKey, int32_t index);
  GDeviceFontHandle Take(uint32_t fontKey, int32_t index);
  // Removes the object under font key + index without telling the registry.
  int32_t RemoveStored(uint32_t objectKey);
  void ClearAll();
  // Moves this list's fonts that the other list lacks to it, then clears.
  void TransferTo(GFontListNT* other);
};

// The process-wide registry of which owner holds which font objects.
class GFontStateRegistryNT {
 public:
  using PairList = std::vector<std::pair<uint32_t, int32_t>>;

  // The instance, made on first use; registered with the exit list.
  static GFontStateRegistryNT* Instance();
  // The instance if it exists.
  static GFontStateRegistryNT* Existing();

  int32_t RemoveFont(uint32_t fontKey);
  void RemoveOwner(GFontListOwner* owner);
  int32_t IsSet(uint32_t fontKey, int32_t index, GFontListOwner* owner);
  void ListMissing(GFontListOwner* a, GFontListOwner* b, PairList* pairs);
  void Set(uint32_t fontKey, int32_t index, GFontListOwner* owner);
  int32_t Clear(uint32_t fontKey, int32_t index, GFontListOwner* owner);
  int32_t KeyCount();

 private:
  struct OwnerEntry {
    GFontListOwner* owner;
    uint32_t flags[kFontsPerEngineFont];
  };
  struct StateEntry {
    uint32_t key;
    std::vector<OwnerEntry> owners;
  };

  GFontStateRegistryNT();
  ~GFontStateRegistryNT();
  static void Destroy();
  StateEntry* FindKey(uint32_t key);
  static OwnerEntry* FindOwner(StateEntry* entry, GFontListOwner* owner);

  std::vector<StateEntry> buckets_[kFontBuckets];
  int32_t count_ = 0;
  GLock* lock_ = nullptr;
};
