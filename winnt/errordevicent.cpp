/*
 * Refused calls go through Fail, which records the engine error, and then return the failure value
 * of their entry: -1 for stroking, filling and text, 0 for the rest. EndDoc and SendPage are the
 * exceptions here: they run on the wrapped device first and pass its answer back, although the
 * error is set all the same. A caller therefore has to look at the answer, not just at the last
 * error, to tell whether the page or document was ended.
 */
#include "winnt/errordevicent.h"

#include "platform/engine/engprinter.h"

GErrorDeviceNT::GErrorDeviceNT(GGraphicsDeviceNT* wrapped)
    : GGraphicsDeviceNT(0, u"Error Device Name", u"Error Model Name", u"Error Port Name", nullptr),
      wrapped_(wrapped) {}

// The wrapped device is owned and ends with this object, so nobody else may delete it.
GErrorDeviceNT::~GErrorDeviceNT() { delete wrapped_; }

void GErrorDeviceNT::Fail() { EngSetLastError(kErrorDeviceError); }

int32_t GErrorDeviceNT::EnablePDEV(DriverPDEV*, const uint8_t*, uint32_t, GDIINFO*, uint32_t, DEVINFO*,
                                   const std::u16string&, uint32_t, HSURF*) {
  Fail();
  return 0;
}

int32_t GErrorDeviceNT::ResetPDEV(GGraphicsDeviceNT*) {
  Fail();
  return 0;
}

int32_t GErrorDeviceNT::StartDoc(const char16_t*, uint32_t) {
  Fail();
  return 0;
}

// The error is set after the forwarded call, so it stays the last error even if the wrapped device
// recorded one of its own.
int32_t GErrorDeviceNT::EndDoc(uint32_t flags) {
  const int32_t answer = wrapped_->EndDoc(flags);
  Fail();
  return answer;
}

int32_t GErrorDeviceNT::StartPage(SURFOBJ*) {
  Fail();
  return 0;
}

int32_t GErrorDeviceNT::SendPage() {
  const int32_t answer = wrapped_->SendPage();
  Fail();
  return answer;
}

int32_t GErrorDeviceNT::StartDocOnBitmap(SURFOBJ*, const char16_t*, uint32_t) {
  Fail();
  return 0;
}

int32_t GErrorDeviceNT::EndDocOnBitmap(SURFOBJ*, uint32_t) {
  Fail();
  return 0;
}

int32_t GErrorDeviceNT::SendPageOnBitmap(SURFOBJ*) {
  Fail();
  return 0;
}

// The answer is -1 and not 0, because 0 would ask the engine to draw the call itself instead of
// failing it.
int32_t GErrorDeviceNT::StrokePath(PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, uint32_t) {
  Fail();
  return -1;
}

int32_t GErrorDeviceNT::FillPath(PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, uint32_t, uint32_t) {
  Fail();
  return -1;
}

int32_t GErrorDeviceNT::StrokeAndFillPath(PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, uint32_t,
                                          uint32_t) {
  Fail();
  return -1;
}

int32_t GErrorDeviceNT::Paint(CLIPOBJ*, BRUSHOBJ*, POINTL*, uint32_t) {
  Fail();
  return 0;
}

int32_t GErrorDeviceNT::UnsupportedDrawing(DdiCallKind) {
  Fail();
  return 0;
}

int32_t GErrorDeviceNT::FontManagement(uint32_t, uint32_t, const void*, uint32_t, void*) {
  Fail();
  return 0;
}

int32_t GErrorDeviceNT::Escape(uint32_t, uint32_t, const void*, uint32_t, void*) {
  Fail();
  return 0;
}

int32_t GErrorDeviceNT::FontManagement(FONTOBJ*, uint32_t, uint32_t, const void*, uint32_t, void*) {
  Fail();
  return 0;
}

int32_t GErrorDeviceNT::DrawEscape(uint32_t, CLIPOBJ*, RECTL*, uint32_t, const void*) {
  Fail();
  return 0;
}

int32_t GErrorDeviceNT::TextOut(STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, uint32_t) {
  Fail();
  return -1;
}
