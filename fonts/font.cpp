/*
 * Implements a light font handle that passes its work to a reference-counted body shared with
 * other handles. Constructors add a reference and DropBody gives it back, both on destruction and
 * before a restore replaces the body. Characters can be marked first with MarkCharacters and then
 * prepared together by SendMarkedCharacters, or a text can be prepared directly. Storing writes a
 * device handle with the body's number and stamp, and restoring looks the body up again through
 * the device's font database.
 */
#include "fonts/font.h"

#include "fonts/datablock.h"
#include "fonts/downloadedfont.h"
#include "fonts/fontdevice.h"
#include "fonts/ftdtabse.h"
#include "fonts/textstring.h"

GFont::GFont(GFontImp* body, GDevice* device) : body_(body), device_(device) {
  if (body_ != nullptr) body_->AddBodyReference();
}

GFont::GFont(const GFont& other) : MPersistentComponent(other), body_(other.body_), device_(other.device_) {
  if (body_ != nullptr) body_->AddBodyReference();
}

GFont::~GFont() { DropBody(); }

void GFont::DropBody() {
  if (body_ == nullptr) return;
  // The answer is taken as the count before the drop, so 1 or less means no other handle is left.
  // Otherwise the body lives on for the others without this call's engine font.
  if (body_->DropBodyReference() <= 1) {
    delete body_;
  } else {
    body_->SetEngineFont(nullptr);
  }
  // Cleared so that the destructor cannot drop the same reference again after a restore that finds
  // no body.
  body_ = nullptr;
}

void GFont::Orientation(GAngle& angle) const {
  if (body_) {
    body_->Orientation(angle);
  } else {
    // The caller's angle is overwritten even without a body, so no earlier value remains in it.
    angle = GAngle();
  }
}

void GFont::ThirdAngle(GAngle& angle) const {
  if (body_) {
    body_->ThirdAngle(angle);
  } else {
    angle = GAngle();
  }
}

void GFont::Escapement(GAngle& angle) const {
  if (body_) {
    body_->Escapement(angle);
  } else {
    angle = GAngle();
  }
}

int32_t GFont::TextWidths(const GTextString& text, GShortArray& widths) {
  return body_ ? body_->TextWidths(text, widths) : 0;
}

int32_t GFont::RangeWidths(uint16_t first, uint16_t last, GShortArray& widths) {
  return body_ ? body_->RangeWidths(first, last, widths) : 0;
}

void GFont::SetValueA(uint16_t value) {
  if (body_) body_->SetValueA(value);
}

void GFont::SetValueB(int32_t value) {
  if (body_) body_->SetValueB(value);
}

uint32_t GFont::GlyphBitmap(uint16_t, int32_t, int16_t*, std::unique_ptr<GDataBlock>& block) {
  // Any block the caller passed in is freed, so a result of 0 comes with no stale bitmap.
  block.reset();
  return 0;
}

void GFont::SetEngineFont(void* engineFont) {
  if (body_) body_->SetEngineFont(engineFont);
}

GDownloadedFontRef* GFont::DownloadedFont() const { return body_ ? body_->DownloadedFont() : nullptr; }

void GFont::SetDownloadedFont(GDownloadedFontRef* font) {
  if (body_) {
    body_->SetDownloadedFont(font);
  } else {
    // Ownership passes to this call either way, so without a body the reference is deleted here
    // instead of leaking.
    delete font;
  }
}

GDownloadedFontRef* GFont::DetachDownloadedFont() { return body_ ? body_->DetachDownloadedFont() : nullptr; }

int32_t GFont::CodeMode() const {
  if (body_ == nullptr) return kCharacterCodeMode;
  // Either sign is enough: the glyph-index charset, or the glyph-code bit among the extra values.
  const bool glyphs = body_->Charset() == kEncodingGlyphIndex ||
                      (body_->ExtraValue(GFontExtra::kKindIndex) & GFontExtra::kKindGlyphCodes) != 0;
  return glyphs ? kGlyphCodeMode : kCharacterCodeMode;
}

int32_t GFont::MarkCharacters(const GTextString& text) {
  if (body_ == nullptr) return 0;
  // Marks gather in the shared body, so they add up over calls and over all handles of that body;
  // a repeated character still counts in the answer.
  for (uint32_t i = 0; i < text.Length(); ++i) body_->SentCharacters().Set(text.CharAt(i));
  return text.Length();
}

int32_t GFont::SendMarkedCharacters() {
  if (body_ == nullptr) return 0;
  GFontImp* body = body_;
  const int32_t charset = body->Charset();
  // The charset is read once and used for the whole walk. A failing character ends it with 0, and
  // Ready is then not asked.
  int32_t result = body->SentCharacters().ForEach(
      [body, charset](uint32_t code, void*) { return body->PrepareCharacter(static_cast<uint16_t>(code), charset); },
      nullptr);
  return result != 0 ? body->Ready() : 0;
}

int32_t GFont::PrepareText(const GTextString& text, int32_t flags) {
  if (body_ == nullptr) return 0;
  // Tested before Ready, so a font that needs no preparation succeeds even when its body is not
  // ready.
  if ((body_->Flags() & GFontExtra::kPreparesNothing) != 0) return 1;
  if (body_->Ready() != 1) return 0;
  return body_->PrepareText(text, flags);
}

int32_t GFont::PrepareCodeRange(int32_t flags, int32_t charset) {
  if (body_ == nullptr) return 0;
  if ((body_->Flags() & GFontExtra::kPreparesNothing) != 0) return 1;
  if (body_->Ready() != 1) return 0;
  return body_->PrepareCodeRange(flags, charset);
}

// Only the handle changes; the body is untouched. Later saves use the new device's server handle
// and font database.
GDevice* GFont::SetDevice(GDevice* device) {
  GDevice* previous = device_;
  device_ = device;
  return previous;
}

void GFont::SetUnitsPerEm(int16_t units) {
  if (body_) body_->SetUnitsPerEm(units);
}

// ---- stored form -------------------------------------------------------------------------

void GFont::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  // Number and stamp stay 0 without a body, so the stored form keeps the same layout.
  uint32_t number = 0;
  uint32_t stamp = 0;
  if (body_ != nullptr) {
    number = body_->Number();
    stamp = body_->Stamp();
    body_->MarkForSaving();
    if (GFontDatabase* database = FontDatabaseOf(device_)) database->Add(body_);
  }
  // Four 32-bit fields make up the 16 bytes binaryStoreSize adds; restoreGuts reads them in this
  // order.
  stream << static_cast<uint32_t>(kVersion) << ServerHandleOf(device_) << number << stamp;
}

void GFont::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  uint32_t version = 0;
  stream >> version;
  if (stream.fail()) return;
  if (version != static_cast<uint32_t>(kVersion)) {
    stream.setFail();  // the fields that follow cannot be read in step
    return;
  }
  uint32_t handle = 0;
  uint32_t number = 0;
  uint32_t stamp = 0;
  stream >> handle >> number >> stamp;
  if (stream.fail()) return;
  // Dropped only after every field was read, so a failed stream leaves the handle its old body and
  // device.
  DropBody();
  device_ = DeviceOfServerHandle(handle);
  GFontDatabase* database = FontDatabaseOf(device_);
  if (database != nullptr) body_ = database->Find(number, stamp);
}

bool GFont::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || !other->IsKindOf(kClassId) || !MPersistentComponent::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GFont*>(other);
  // One shared body, or none on both sides, is equal at once. The devices are not compared.
  if (body_ == that->body_) return true;
  return body_ != nullptr && that->body_ != nullptr && body_->IsDeepEqual(that->body_);
}
