// Fonts that a generator has sent to the printer during a job.
//
// GDownloadedFont records one printer-resident font: its name and id on the
// printer, the printer memory it holds (reserved from and released to the
// owning generator's budget), the characters sent with it and when it was
// last used. GDownloadedFontRef is a counted reference to a record, held by
// a font body and by the generator's GDownloadedFontList; the last reference
// destroys the record. When printer memory runs short the generator evicts
// the least recently used evictable font with EvictOne.
//
// Each generator derives its own record, reference and list classes; the
// list's Find, which matches a font, is theirs.
//
// A record is reachable from a font body as well as from its generator's list,
// and the engine may end the body's font on another thread than the one that
// drops the list: the reference count is atomic, so the last reference,
// whichever thread holds it, destroys the record once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "fonts/fontinfo.h"
#include "fonts/sparsebitset.h"

class GPDL;
class GTextString;

class GDownloadedFont {
 public:
  // States: nothing to delete on the printer; on the printer and evictable.
  static constexpr int32_t kNotOnPrinter = 1;
  static constexpr int32_t kEvictable = 2;
  static constexpr int32_t kEvictableToo = 3;

  explicit GDownloadedFont(GPDL* owner);
  GDownloadedFont(const GDownloadedFont&) = delete;
  GDownloadedFont& operator=(const GDownloadedFont&) = delete;

  virtual ~GDownloadedFont();
  virtual void ClearFresh() { fresh_ = 0; }
  virtual void SetState(int32_t state) { state_ = state; }
  // Adds to the size and reserves the bytes from the owner's budget; a full
  // budget does not stop it (what then happens is the generator's choice).
  virtual void AddSize(uint32_t bytes);
  virtual void SetValueC(int32_t value) { valueC_ = value; }
  // Gives the font's printer memory back and deletes it on the printer.
  virtual void Release();
  virtual void SetId(int16_t id) { id_ = id; }
  virtual void AddToCounter(int16_t n) { counter_ = static_cast<int16_t>(counter_ + n); }
  virtual void SetUseStamp(uint32_t stamp) { useStamp_ = stamp; }
  virtual void SetValueD(int32_t value) { valueD_ = value; }
  virtual void AddCharacter(uint32_t code) { characters_.Set(code); }
  virtual void RemoveCharacter(uint32_t code) { characters_.Reset(code); }
  virtual int32_t State() const { return state_; }
  virtual uint32_t Size() const { return size_; }
  virtual int32_t IsFresh() const { return fresh_; }
  virtual int32_t ValueC() const { return valueC_; }
  virtual uint32_t UseStamp() const { return useStamp_; }
  virtual int16_t Id() const { return id_; }
  virtual int16_t Counter() const { return counter_; }
  virtual int32_t ValueD() const { return valueD_; }
  virtual int32_t HasCharacter(uint32_t code) const { return characters_.Test(code); }
  // Walks the sent characters; stops at the first call that answers 0.
  virtual int32_t ForEachCharacter(const GSparseBitSet::Visit& visit, void* user) const {
    return characters_.ForEach(visit, user);
  }

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  GPDL* Owner() const { return owner_; }
  // The characters sent, for lookups over a whole run (see GSparseBitSet::Cursor).
  const GSparseBitSet& Characters() const { return characters_; }
  // Whether every one of the codes (the first `count` characters of a text)
  // was sent: the question each run asks first, answered in one pass.
  bool HoldsAll(const uint16_t* codes, uint32_t count) const;
  bool HoldsAll(const GTextString& text, uint32_t count = UINT32_MAX) const;
  int16_t References() const { return references_.load(std::memory_order_acquire); }

 private:
  friend class GDownloadedFontRef;

  GPDL* owner_;
  std::string name_;
  int32_t valueC_ = 0;
  int32_t fresh_ = 1;
  int16_t id_ = -1;
  int16_t counter_ = 0;
  uint32_t size_ = 0;
  uint32_t useStamp_ = 0;
  int32_t state_ = 0;
  int32_t valueD_ = 0;
  GSparseBitSet characters_;
  std::atomic<int16_t> references_{0};
};

class GDownloadedFontRef {
 public:
  // Adds one reference to the record.
  explicit GDownloadedFontRef(GDownloadedFont* font);
  GDownloadedFontRef(const GDownloadedFontRef&) = delete;
  GDownloadedFontRef& operator=(const GDownloadedFontRef&) = delete;

  // Drops the reference; the last one destroys the record.
  virtual ~GDownloadedFontRef();
  virtual int32_t State() const { return font_->State(); }
  virtual uint32_t Size() const { return font_->Size(); }
  virtual int32_t ValueC() const { return font_->ValueC(); }
  virtual int16_t Id() const { return font_->Id(); }
  virtual int16_t Counter() const { return font_->Counter(); }
  virtual uint32_t UseStamp() const { return font_->UseStamp(); }
  virtual int32_t ValueD() const { return font_->ValueD(); }
  virtual int32_t HasCharacter(uint32_t code) const { return font_->HasCharacter(code); }
  virtual int32_t ForEachCharacter(const GSparseBitSet::Visit& visit, void* user) const {
    return font_->ForEachCharacter(visit, user);
  }
  virtual int32_t IsFresh() const { return font_->IsFresh(); }
  virtual void ClearFresh() { font_->ClearFresh(); }
  // A reference of the generator's own kind to the same record.
  virtual GDownloadedFontRef* NewReference() const = 0;
  virtual void SetState(int32_t state) { font_->SetState(state); }
  virtual void AddSize(uint32_t bytes) { font_->AddSize(bytes); }
  virtual void SetValueC(int32_t value) { font_->SetValueC(value); }
  virtual void Release() { font_->Release(); }
  virtual void SetId(int16_t id) { font_->SetId(id); }
  virtual void AddToCounter(int16_t n) { font_->AddToCounter(n); }
  virtual void SetUseStamp(uint32_t stamp) { font_->SetUseStamp(stamp); }
  virtual void SetValueD(int32_t value) { font_->SetValueD(value); }
  virtual void AddCharacter(uint32_t code) { font_->AddCharacter(code); }
  virtual void RemoveCharacter(uint32_t code) { font_->RemoveCharacter(code); }

  const std::string& Name() const { return font_->Name(); }
  void SetName(const std::string& name) { font_->SetName(name); }
  GDownloadedFont* Font() const { return font_; }
  bool HoldsAll(const uint16_t* codes, uint32_t count) const { return font_->HoldsAll(codes, count); }
  bool HoldsAll(const GTextString& text, uint32_t count = UINT32_MAX) const { return font_->HoldsAll(text, count); }

 private:
  GDownloadedFont* font_;
};

class GDownloadedFontList {
 public:
  struct Node {
    std::unique_ptr<GDownloadedFontRef> font;
    GFontInfo description;
    GFontExtra extra;
    Node* next = nullptr;
  };

  GDownloadedFontList() = default;
  GDownloadedFontList(const GDownloadedFontList&) = delete;
  GDownloadedFontList& operator=(const GDownloadedFontList&) = delete;

  // Clears each font's fresh flag and drops the list's references.
  virtual ~GDownloadedFontList();
  virtual uint32_t TotalSize() const;
  // The node whose font serves the description; the generator's own match.
  virtual Node* Find(const GFontInfo& description, const GFontExtra& extra) = 0;
  // Appends a node with copies of the description and extra block; takes the reference.
  virtual void Add(const GFontInfo& description, const GFontExtra& extra, GDownloadedFontRef* font);
  // Releases the evictable font (state 2 or 3, size not 0) used least
  // recently, the one nearer the head on equal stamps; answers the bytes
  // freed, 0 when none could be evicted. The node stays. `spare` (the font
  // whose characters room is being made for) is never chosen: evicting it
  // would only send its header again at once.
  virtual uint32_t EvictOne(const GDownloadedFont* spare = nullptr);
  // Releases every font in list order; the nodes stay.
  virtual void ReleaseAll();

  Node* Head() const { return head_; }

 private:
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
};
