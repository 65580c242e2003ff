// GErrorDeviceNT stands in for a live device and makes every DDI operation of
// its PDEV fail with the engine error 14 (out of memory), while the calls
// that release the PDEV, its surface and an open page or document still reach
// the wrapped device. Only GOSFactory::CreateErrorDevice makes one; nothing in
// the library puts one into a PDEV record or the driver server's tables.
#pragma once

#include "winnt/graphicsdevicent.h"

inline constexpr uint32_t kErrorDeviceError = 14;

class GErrorDeviceNT : public GGraphicsDeviceNT {
 public:
  // Takes over the wrapped device.
  explicit GErrorDeviceNT(GGraphicsDeviceNT* wrapped);
  ~GErrorDeviceNT() override;

  GGraphicsDeviceNT* Wrapped() const { return wrapped_; }
  static void Fail();

  uint32_t GetServerHandle() const override { return wrapped_->GetServerHandle(); }
  int32_t StartJob() override { return 0; }
  uint16_t EnsureDocumentStarted() override { return 3; }
  GPrinterIdentity* NewIdentity() override { return nullptr; }
  void InvalidateCaches(GPrinterIdentity* identity) override { wrapped_->InvalidateCaches(identity); }
  GAttributeComposite* NewDefaultSettings() override { return nullptr; }
  using GGraphicsDeviceNT::NewDefaultSettings;
  GAttributeComposite* CreateJobSettings() override { return nullptr; }
  GAttributeComposite* GetDevmodeSettings() override { return nullptr; }

  int32_t EnablePDEV(DriverPDEV*, const uint8_t*, uint32_t, GDIINFO*, uint32_t, DEVINFO*, const std::u16string&,
                     uint32_t, HSURF*) override;
  int32_t ResetPDEV(GGraphicsDeviceNT*) override;
  void CompletePDEV(HDEV) override {}
  void DisablePDEV() override { wrapped_->DisablePDEV(); }
  HSURF EnableSurface() override { return nullptr; }
  void DisableSurface() override { wrapped_->DisableSurface(); }
  int32_t StartDoc(const char16_t*, uint32_t) override;
  int32_t EndDoc(uint32_t flags) override;
  int32_t StartPage(SURFOBJ*) override;
  int32_t SendPage() override;
  int32_t StartDocOnBitmap(SURFOBJ*, const char16_t*, uint32_t) override;
  int32_t EndDocOnBitmap(SURFOBJ*, uint32_t) override;
  int32_t SendPageOnBitmap(SURFOBJ*) override;
  int32_t StrokePath(PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, uint32_t) override;
  int32_t FillPath(PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, uint32_t, uint32_t) override;
  int32_t StrokeAndFillPath(PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, uint32_t,
                            uint32_t) override;
  int32_t Paint(CLIPOBJ*, BRUSHOBJ*, POINTL*, uint32_t) override;
  int32_t UnsupportedDrawing(DdiCallKind) override;
  int32_t FontManagement(uint32_t, uint32_t, const void*, uint32_t, void*) override;
  int32_t Escape(uint32_t, uint32_t, const void*, uint32_t, void*) override;
  int32_t DrawEscape(uint32_t, CLIPOBJ*, RECTL*, uint32_t, const void*) override;
  int32_t FontManagement(FONTOBJ*, uint32_t, uint32_t, const void*, uint32_t, void*) override;
  int32_t TextOut(STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, uint32_t) override;

 private:
  GGraphicsDeviceNT* wrapped_;
};
